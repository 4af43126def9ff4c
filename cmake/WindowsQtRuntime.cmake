# The Qt DLLs and plugins that the program and its tests load, beside them in the build's bin
# folder, where Windows finds a program's DLLs and Qt its plugins, as in the installed folder.
# What Qt's DLLs themselves need of the compiler's run-time lies in Qt's bin folder when Qt was
# cross-built here (scripts/build-qt-windows.sh); with Qt's own kit, windeployqt copies them.
get_filename_component(NORVAX_QT_PREFIX "${QT6_INSTALL_PREFIX}" ABSOLUTE)

# Into out, those of the names whose FOLDER/NAME.dll the kit has, each as FOLDER/NAME.dll when
# full is given and as the name itself otherwise.
function(norvax_qt_files_present out folder full)
    set(present)
    foreach(name ${ARGN})
        if(EXISTS ${NORVAX_QT_PREFIX}/${folder}/${name}.dll)
            if(full)
                list(APPEND present ${NORVAX_QT_PREFIX}/${folder}/${name}.dll)
            else()
                list(APPEND present ${name})
            endif()
        endif()
    endforeach()
    set(${out} ${present} PARENT_SCOPE)
endfunction()

norvax_qt_files_present(NORVAX_QT_PROGRAM_DLLS bin TRUE
                        Qt6Core Qt6Gui Qt6Widgets libstdc++-6 libgcc_s_seh-1 libwinpthread-1)
# The platforms: windows for the desktop, offscreen for the tests; and the Windows style,
# which later kits name otherwise.
norvax_qt_files_present(NORVAX_QT_PROGRAM_PLUGINS plugins FALSE
                        platforms/qwindows styles/qwindowsvistastyle)
norvax_qt_files_present(testPlugins plugins FALSE platforms/qoffscreen platforms/qminimal)

set(copies)
norvax_qt_files_present(testDlls bin TRUE Qt6Test)
foreach(dll ${NORVAX_QT_PROGRAM_DLLS} ${testDlls})
    get_filename_component(name ${dll} NAME)
    list(APPEND copies ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
    add_custom_command(OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}
                       COMMAND ${CMAKE_COMMAND} -E copy ${dll} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/
                       DEPENDS ${dll} VERBATIM)
endforeach()
foreach(plugin ${NORVAX_QT_PROGRAM_PLUGINS} ${testPlugins})
    get_filename_component(folder ${plugin} DIRECTORY)
    set(copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${plugin}.dll)
    list(APPEND copies ${copy})
    add_custom_command(OUTPUT ${copy}
                       COMMAND ${CMAKE_COMMAND} -E make_directory
                               ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}
                       COMMAND ${CMAKE_COMMAND} -E copy ${NORVAX_QT_PREFIX}/plugins/${plugin}.dll ${copy}
                       DEPENDS ${NORVAX_QT_PREFIX}/plugins/${plugin}.dll VERBATIM)
endforeach()
add_custom_target(norvax_qt_runtime ALL DEPENDS ${copies})
