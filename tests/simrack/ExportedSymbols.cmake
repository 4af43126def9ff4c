# Compares what the built library exports (nm -D --defined-only) with the functions that the
# driver headers declare: each of them, in the version node, and nothing else.
#   cmake -DNM=... -DLIBRARY=... -DVERSION_NODE=... -DHEADERS="a.h;b.h" -P ExportedSymbols.cmake
cmake_minimum_required(VERSION 3.25)

set(declared "")
foreach(header IN LISTS HEADERS)
    file(READ "${header}" text)
    string(REGEX MATCHALL "NORVAX_EXPORT[^;(]*NORVAX_CALL[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*[ \t]*\\("
           declarations "${text}")
    foreach(declaration IN LISTS declarations)
        string(REGEX REPLACE ".*NORVAX_CALL[ \t\r\n]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" name
               "${declaration}")
        list(APPEND declared "${name}")
    endforeach()
endforeach()
list(SORT declared)
if(NOT declared)
    message(FATAL_ERROR "no exported function found in ${HEADERS}")
endif()

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(status)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

set(exported "")
set(unexpected "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    if(line STREQUAL "")
        continue()
    endif()
    if(line MATCHES "^[0-9a-fA-F]+ A ${VERSION_NODE}$")
        continue() # the version node itself
    endif()
    if(line MATCHES "^[0-9a-fA-F]+ T ([A-Za-z_][A-Za-z0-9_]*)@@${VERSION_NODE}$")
        list(APPEND exported "${CMAKE_MATCH_1}")
    else()
        list(APPEND unexpected "${line}")
    endif()
endforeach()
list(SORT exported)

set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(undeclared ${exported})
list(REMOVE_ITEM undeclared ${declared})
list(APPEND unexpected ${undeclared})
if(missing OR unexpected)
    list(LENGTH unexpected unexpectedCount)
    list(JOIN missing "\n  " missingText)
    list(JOIN unexpected "\n  " unexpectedText)
    message(FATAL_ERROR "${LIBRARY}:\ndeclared but not exported in ${VERSION_NODE}:\n  "
                        "${missingText}\nexported but not a driver function of the headers "
                        "(${unexpectedCount}):\n  ${unexpectedText}")
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY} exports the ${count} driver functions and nothing else")
