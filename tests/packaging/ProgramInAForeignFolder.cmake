# Starts the built program from a folder that holds a library of the same name as one it binds,
# not a library at all: the program must not look there, and starts as from anywhere else.
#   cmake -DPROGRAM=... -DFOLDER=... -DVERSION=... -P ProgramInAForeignFolder.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
foreach(name IN ITEMS libQt6Core.so.6 libstdc++.so.6 libc.so.6)
    file(WRITE "${FOLDER}/${name}" "not a library\n")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH --unset=DISPLAY
                        "${PROGRAM}" --version
                WORKING_DIRECTORY "${FOLDER}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output STREQUAL "norvax-sample ${VERSION}\n")
    message(FATAL_ERROR "${PROGRAM} --version in ${FOLDER}: status ${status}, '${output}' "
                        "${errors}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
