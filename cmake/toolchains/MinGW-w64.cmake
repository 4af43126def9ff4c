# Cross-building for Windows with Debian's MinGW-w64 compilers, POSIX thread model (std::thread
# and std::mutex need it), for the target named by NORVAX_MINGW_TARGET (set by the file that
# includes this one). Programs run under Wine, in a prefix inside the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${NORVAX_MINGW_PROCESSOR})

set(CMAKE_C_COMPILER ${NORVAX_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORVAX_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${NORVAX_MINGW_TARGET}-windres)

# Libraries, headers and packages of the target only; programs of the build machine. The
# header-only libraries come from the build machine all the same (cmake/HostHeaderLibraries.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${NORVAX_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own run-time (libgcc, libstdc++, winpthreads) is linked in, so that NORVAX.dll
# and the programs need no DLL beside them that a user's machine lacks.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh ${CMAKE_BINARY_DIR}/wine)
