# The program's icon on Windows: an .ico drawn from the scalable image at the sizes the
# desktop, the taskbar and the Start menu ask for, built into the executable as IDI_ICON1.
# Drawing it needs rsvg-convert and icotool (librsvg2-bin, icoutils); without them, as with
# Qt's own kit on Windows, the program shows the system's default icon.
target_sources(norvax-sample PRIVATE ProgramIconWindows.cpp)
find_program(NORVAX_RSVG_CONVERT rsvg-convert)
find_program(NORVAX_ICOTOOL icotool)
if(NOT NORVAX_RSVG_CONVERT OR NOT NORVAX_ICOTOOL)
    message(STATUS "norvax-sample.exe gets no icon of its own: rsvg-convert or icotool missing")
    return()
endif()

set(svg ${PROJECT_SOURCE_DIR}/packaging/${NORVAX_APPLICATION_ID}.svg)
set(ico ${CMAKE_CURRENT_BINARY_DIR}/${NORVAX_APPLICATION_ID}.ico)
set(pngs)
set(drawCommands)
foreach(size 16 24 32 48 64 256)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icon-${size}.png)
    list(APPEND pngs ${png})
    list(APPEND drawCommands COMMAND ${NORVAX_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg})
endforeach()
add_custom_command(OUTPUT ${ico} ${drawCommands}
                   COMMAND ${NORVAX_ICOTOOL} -c -o ${ico} ${pngs}
                   DEPENDS ${svg} VERBATIM)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/norvax-sample.rc
     CONTENT "IDI_ICON1 ICON \"${ico}\"\n")
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/norvax-sample.rc
                            PROPERTIES OBJECT_DEPENDS ${ico})
target_sources(norvax-sample PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/norvax-sample.rc ${ico})
