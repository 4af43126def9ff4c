# For a cross build: the header-only libraries that Debian installs for this machine
# (nlohmann-json, CLI11) serve any target, but their packages name /usr/include, whose C
# library headers are this machine's. Each gets a folder of its own that holds only its headers.
function(norvax_host_header_library target folder)
    set(root ${CMAKE_BINARY_DIR}/host-headers/${folder})
    if(NOT EXISTS /usr/include/${folder})
        message(FATAL_ERROR "/usr/include/${folder} not found: install ${target}'s Debian package")
    endif()
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK /usr/include/${folder} ${root}/${folder} SYMBOLIC)
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root})
endfunction()

norvax_host_header_library(nlohmann_json::nlohmann_json nlohmann)
norvax_host_header_library(CLI11::CLI11 CLI)
