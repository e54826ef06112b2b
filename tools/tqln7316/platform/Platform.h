// What differs between the platforms the tool runs on, each side in a file
// of its own (PlatformPosix.cpp, PlatformWindows.cpp), so that the commands
// read the same on both.
#pragma once

#include <string>

namespace tqln::tool {

// The folder that holds the running program; empty when the system won't
// say.
std::string ProgramDirectory();

// The plug-in traced when --plugin names none. On Windows, TQLN7316.dll
// beside the program, as the ZIP lays them out. Elsewhere the installed
// lib/libTQLN7316.so beside the program's bin/, else the library built with
// the tool.
std::string DefaultPluginPath();

// A table root directory as the user typed it, in the form the host lays
// into the data block and the tool prints. On Windows: backslashes for
// slashes, and no separator at the end, since the plug-in appends
// "\ZEV\TQLN7316NNN.bin" itself ("C:\" becomes "C:", whose tables are then
// C:\ZEV\...). Elsewhere the text is left as it is.
std::string HostTableRoot(const std::string& typed);

// True where the file system takes two names that differ only in case for
// one name (Windows), so that paths are compared with case ignored.
bool FileNamesIgnoreCase();

// True when standard error is a terminal (or a Windows console) that a
// progress bar can redraw.
bool ErrorStreamIsTerminal();

}  // namespace tqln::tool
