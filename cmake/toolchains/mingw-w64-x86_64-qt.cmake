# 64-bit Windows (x64) with the program: the Qt that scripts/build-qt-windows.sh cross-builds
# from Debian's source into its cache, or the one NORVAX_QT_WINDOWS names.
set(NORVAX_MINGW_TARGET x86_64-w64-mingw32)
set(NORVAX_MINGW_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW-w64.cmake)

if(DEFINED ENV{NORVAX_QT_WINDOWS})
    set(NORVAX_QT_WINDOWS $ENV{NORVAX_QT_WINDOWS})
else()
    execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/build-qt-windows.sh --where
                    OUTPUT_VARIABLE NORVAX_QT_WINDOWS OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE found)
    if(NOT found EQUAL 0)
        message(FATAL_ERROR "No Qt for Windows: scripts/setup-windows.sh windows-qt builds it")
    endif()
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${NORVAX_QT_WINDOWS})
# Qt's tools (moc, rcc, uic) are the build machine's, of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
