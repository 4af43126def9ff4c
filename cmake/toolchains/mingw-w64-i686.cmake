# 32-bit Windows (x86), where the driver's functions are __stdcall.
set(NORVAX_MINGW_TARGET i686-w64-mingw32)
set(NORVAX_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW-w64.cmake)
