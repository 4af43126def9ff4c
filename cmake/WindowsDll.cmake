# NORVAX.dll as the maker's is: that name (no "lib" prefix), the driver's functions exported
# under their plain names from driver/NORVAX.def and nothing else, and an import library
# NORVAX.lib beside it for the programs that link it.
set(defSource ${PROJECT_SOURCE_DIR}/driver/NORVAX.def)
set(defFile ${CMAKE_BINARY_DIR}/NORVAX.def)
file(READ ${defSource} definitions)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    string(REGEX REPLACE "@[0-9]+" "" definitions "${definitions}")
endif()
file(GENERATE OUTPUT ${defFile} CONTENT "${definitions}")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${defSource})

set_target_properties(NORVAX PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
target_sources(NORVAX PRIVATE ${defFile})
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The export table without the __stdcall suffixes. The linker's import library would then
    # lack them too, and callers, who refer to GetNumCards@0, could not link: dlltool makes it
    # from the decorated names instead, each bound to the plain name the DLL exports.
    target_link_options(NORVAX PRIVATE -Wl,--kill-at)
    if(NOT CMAKE_DLLTOOL)
        find_program(CMAKE_DLLTOOL ${NORVAX_MINGW_TARGET}-dlltool REQUIRED)
    endif()
    add_custom_command(TARGET NORVAX POST_BUILD
                       COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${defFile}
                               --dllname NORVAX.dll --output-lib $<TARGET_LINKER_FILE:NORVAX>
                       VERBATIM)
endif()
