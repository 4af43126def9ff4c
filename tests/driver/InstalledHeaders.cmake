# Installs the Development component into a fresh folder and compiles every header installed
# under include/norvax/ on its own there, as C99 and as C++, with warnings as errors: the
# headers as another program's build sees them.
#   cmake -DBUILD_DIR=... -DSTAGE_DIR=... -DC_COMPILER=... -DCXX_COMPILER=... -P InstalledHeaders.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${STAGE_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component Development
                        --prefix "${STAGE_DIR}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(status)
    message(FATAL_ERROR "cmake --install --component Development failed: ${errors}")
endif()

file(GLOB headers RELATIVE "${STAGE_DIR}/include" "${STAGE_DIR}/include/norvax/*.h")
foreach(required IN ITEMS norvax/NORVAX.h norvax/LastError.h norvax/Ports.h)
    if(NOT required IN_LIST headers)
        message(FATAL_ERROR "${required} is not installed (installed: ${headers})")
    endif()
endforeach()

set(failures "")
foreach(header IN LISTS headers)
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
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
