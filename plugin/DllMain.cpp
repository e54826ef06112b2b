// The DLL's entry routine. Loading and unloading the plug-in do nothing: the
// table set is loaded by the first scatter call that needs it, and all state
// is statically initialised, so there is nothing to set up or tear down here.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
