# The Qt DLLs and plugins that the program and its tests load, beside them in the build's bin
# folder, where Windows finds a program's DLLs and Qt its plugins, as in the installed folder.
# What Qt's DLLs themselves need of the compiler's run-time lies in Qt's bin folder when Qt was
# cross-built here (scripts/build-qt-windows.sh); with Qt's own kit, windeployqt copies them.
get_filename_component(NORVAX_QT_PREFIX "${QT6_INSTALL_PREFIX}" ABSOLUTE)
set(NORVAX_QT_PROGRAM_DLLS)
foreach(name Qt6Core Qt6Gui Qt6Widgets libstdc++-6 libgcc_s_seh-1 libwinpthread-1)
    if(EXISTS ${NORVAX_QT_PREFIX}/bin/${name}.dll)
        list(APPEND NORVAX_QT_PROGRAM_DLLS ${NORVAX_QT_PREFIX}/bin/${name}.dll)
    endif()
endforeach()
# The platforms: windows for the desktop, offscreen for the tests; and the Windows style,
# which later kits name otherwise.
set(NORVAX_QT_PROGRAM_PLUGINS)
foreach(plugin platforms/qwindows styles/qwindowsvistastyle)
    if(EXISTS ${NORVAX_QT_PREFIX}/plugins/${plugin}.dll)
        list(APPEND NORVAX_QT_PROGRAM_PLUGINS ${plugin})
    endif()
endforeach()
set(testPlugins)
foreach(plugin platforms/qoffscreen platforms/qminimal)
    if(EXISTS ${NORVAX_QT_PREFIX}/plugins/${plugin}.dll)
        list(APPEND testPlugins ${plugin})
    endif()
endforeach()

set(copies)
set(testDlls)
if(EXISTS ${NORVAX_QT_PREFIX}/bin/Qt6Test.dll)
    set(testDlls ${NORVAX_QT_PREFIX}/bin/Qt6Test.dll)
endif()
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
