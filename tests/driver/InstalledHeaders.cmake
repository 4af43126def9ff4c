# Installs the Development component into a fresh folder and compiles every header installed
# under include/norvax/ on its own there, as C99 and as C++, with warnings as errors: the
# headers as another program's build sees them. Each has an include guard, which any C
# compiler keeps (#pragma once is not C), and the version macros are the project's version.
#   cmake -DBUILD_DIR=... -DSTAGE_DIR=... -DC_COMPILER=... -DCXX_COMPILER=...
#         -DPROJECT_VERSION=... -P InstalledHeaders.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${STAGE_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component Development
                        --prefix "${STAGE_DIR}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(status)
    message(FATAL_ERROR "cmake --install --component Development failed: ${errors}")
endif()

file(GLOB headers RELATIVE "${STAGE_DIR}/include" "${STAGE_DIR}/include/norvax/*.h")
foreach(required IN ITEMS norvax/NORVAX.h norvax/NORVAXVersion.h norvax/LastError.h norvax/Ports.h
                          norvax/DeviceKinds.h)
    if(NOT required IN_LIST headers)
        message(FATAL_ERROR "${required} is not installed (installed: ${headers})")
    endif()
endforeach()

set(failures "")
foreach(header IN LISTS headers)
    file(STRINGS "${STAGE_DIR}/include/${header}" directives REGEX "^[ \t]*#")
    list(GET directives 0 first)
    list(GET directives 1 second)
    set(guarded OFF)
    if(first MATCHES "^#ifndef ([A-Z0-9_]+)$")
        set(guard "${CMAKE_MATCH_1}")
        if(second STREQUAL "#define ${guard}" AND NOT directives MATCHES "#[ \t]*pragma[ \t]+once")
            set(guarded ON)
        endif()
    endif()
    if(NOT guarded)
        string(APPEND failures "${header}: no include guard (#ifndef X, #define X) first\n")
    endif()
    string(MAKE_C_IDENTIFIER "${header}" name)
    # Included twice: the second inclusion must be harmless.
    set(unit "#include <${header}>\n#include <${header}>\nint main(void) { return 0; }\n")
    file(WRITE "${STAGE_DIR}/check/${name}.c" "${unit}")
    file(WRITE "${STAGE_DIR}/check/${name}.cpp" "${unit}")
    foreach(language IN ITEMS c99 c++14 c++20)
        if(language STREQUAL "c99")
            set(compiler "${C_COMPILER}")
            set(source "${STAGE_DIR}/check/${name}.c")
        else()
            set(compiler "${CXX_COMPILER}")
            set(source "${STAGE_DIR}/check/${name}.cpp")
        endif()
        execute_process(COMMAND "${compiler}" -std=${language} -pedantic-errors -Wall -Wextra
                                -Werror -fsyntax-only -I "${STAGE_DIR}/include" "${source}"
                        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(status)
            string(APPEND failures "${header} as ${language}:\n${output}\n")
        else()
            message(STATUS "${header} builds as ${language}")
        endif()
    endforeach()
endforeach()
# The version macros, as C and as C++ see them.
string(REPLACE "." ";" versionParts "${PROJECT_VERSION}.0.0")
list(GET versionParts 0 major)
list(GET versionParts 1 minor)
list(GET versionParts 2 patch)
file(WRITE "${STAGE_DIR}/check/version.c"
     "#include <norvax/NORVAX.h>\n"
     "#if NORVAX_VERSION_MAJOR != ${major} || NORVAX_VERSION_MINOR != ${minor} || "
     "NORVAX_VERSION_PATCH != ${patch}\n"
     "#error the version macros are not ${major}.${minor}.${patch}\n#endif\n"
     "int main(void) { return 0; }\n")
execute_process(COMMAND "${C_COMPILER}" -std=c99 -fsyntax-only -I "${STAGE_DIR}/include"
                        "${STAGE_DIR}/check/version.c"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status)
    string(APPEND failures "version macros:\n${output}\n")
endif()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
