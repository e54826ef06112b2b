# Cross-builds the Windows x64 DLL with Debian's mingw-w64 toolchain.
#
# The win32 thread model is chosen explicitly: the library needs no thread
# runtime (its one lock is a slim reader/writer lock from kernel32), and this
# variant can't pull in winpthread behind our back.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TQLN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TQLN_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TQLN_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${TQLN_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${TQLN_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TQLN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs of the build (and their tests) run under wine, with a
# prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
