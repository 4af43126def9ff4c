# Installs the program and its library into a fresh folder, then runs the installed program
# there without LD_LIBRARY_PATH: it must bind the library installed beside it, not the build's
# and not none.
#   cmake -DBUILD_DIR=... -DSTAGE_DIR=... -DVERSION=... -P ProgramUnderPrefix.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${STAGE_DIR}")
foreach(component IN ITEMS Runtime Library)
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component ${component}
                            --prefix "${STAGE_DIR}"
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
    if(status)
        message(FATAL_ERROR "cmake --install --component ${component} failed: ${errors}")
    endif()
endforeach()

set(program "${STAGE_DIR}/bin/norvax-sample")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH --unset=DISPLAY
                        "${program}" --version
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output STREQUAL "norvax-sample ${VERSION}\n")
    message(FATAL_ERROR "${program} --version: status ${status}, '${output}' ${errors}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH ldd "${program}"
                RESULT_VARIABLE status OUTPUT_VARIABLE bindings)
string(REGEX MATCH "libNORVAX\\.so\\.1 => ([^ ]+)" bound "${bindings}")
file(REAL_PATH "${CMAKE_MATCH_1}" boundPath)
file(GLOB installed "${STAGE_DIR}/lib*/libNORVAX.so.1" "${STAGE_DIR}/lib*/*/libNORVAX.so.1")
if(NOT installed)
    message(FATAL_ERROR "no libNORVAX.so.1 installed under ${STAGE_DIR}")
endif()
file(REAL_PATH "${installed}" installedPath)
if(NOT boundPath STREQUAL installedPath)
    message(FATAL_ERROR "${program} binds libNORVAX.so.1 at '${boundPath}', not the one installed "
                        "beside it, ${installedPath}")
endif()
