# Checks NORVAX.dll's export table as objdump -p shows it: exactly the functions that
# driver/NORVAX.h declares, each under its plain name (no __stdcall "@N" suffix, no leading
# underscore), and a program linked with NORVAX.lib imports them from NORVAX.dll by those
# names.
#   cmake -DOBJDUMP=... -DHEADER=.../NORVAX.h -DDLL=.../NORVAX.dll -DPROGRAM=.../irq-count.exe
#         -P ExportTable.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${HEADER}" header)
string(REGEX MATCHALL "NORVAX_CALL [A-Za-z_][A-Za-z0-9_]*\\(" declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "NORVAX_CALL ([A-Za-z0-9_]+)\\(" "\\1" name "${declaration}")
    list(APPEND declared ${name})
endforeach()
list(SORT declared)
list(LENGTH declared declaredCount)
if(declaredCount LESS 10)
    message(FATAL_ERROR "found only ${declaredCount} functions in ${HEADER}: ${declared}")
endif()

# The names of one table that objdump -p prints: lines "[   N] NAME" after the table's head,
# up to the next empty line.
function(table_names file head result)
    execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
    if(status)
        message(FATAL_ERROR "${OBJDUMP} -p ${file} failed")
    endif()
    string(FIND "${dump}" "${head}" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "${file}: no '${head}' in objdump -p's output")
    endif()
    string(SUBSTRING "${dump}" ${start} -1 dump)
    string(FIND "${dump}" "\n\n" end)
    string(SUBSTRING "${dump}" 0 ${end} dump)
    string(REPLACE "\n" ";" lines "${dump}")
    set(names "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] +([^ \t]+)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+([^ \t]+)$")
            list(APPEND names "${CMAKE_MATCH_1}") # an import: hint, then the name
        endif()
    endforeach()
    list(SORT names)
    set(${result} "${names}" PARENT_SCOPE)
endfunction()

table_names("${DLL}" "[Ordinal/Name Pointer] Table" exported)
if(NOT exported STREQUAL declared)
    message(FATAL_ERROR "NORVAX.dll exports\n  ${exported}\nwhere NORVAX.h declares\n  ${declared}")
endif()
foreach(name IN LISTS exported)
    if(name MATCHES "[@?]|^_")
        message(FATAL_ERROR "NORVAX.dll exports a decorated name: ${name}")
    endif()
endforeach()

# A program's imports from NORVAX.dll: the DLL's own name, then every function it calls.
table_names("${PROGRAM}" "DLL Name: NORVAX.dll" imported)
if(NOT imported)
    message(FATAL_ERROR "${PROGRAM} imports nothing from NORVAX.dll")
endif()
foreach(name IN LISTS imported)
    if(NOT name IN_LIST exported)
        message(FATAL_ERROR "${PROGRAM} imports ${name} from NORVAX.dll, which does not export it")
    endif()
endforeach()
list(LENGTH exported count)
message(STATUS "NORVAX.dll exports ${count} plain names; ${PROGRAM} imports: ${imported}")
