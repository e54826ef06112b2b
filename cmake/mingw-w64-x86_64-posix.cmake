# Cross-builds the Windows companion tool with Debian's mingw-w64, in its
# posix thread model: the tool traces and builds tables on std::thread, which
# GCC's win32 thread model lacks. The plug-in is never built with this file
# (its tree is the `windows` preset's, in the win32 model); the tool is
# linked statically, winpthread included, so it needs no DLL beside it.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

set(CMAKE_C_COMPILER ${TQLN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TQLN_MINGW_TRIPLET}-g++-posix)
