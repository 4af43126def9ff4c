# Where Wine falls short of Windows, the test stays and shows it: under Wine a case of a test
# program named here runs as a ctest test of its own, WineShortfall.<case>, expected to fail
# (labelled wine-shortfall), and the windows-qt test preset leaves it out of the plain run.
# Should Wine come up to Windows there, the test fails and says so.
function(norvax_wine_shortfall target case)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        return()
    endif()
    add_test(NAME WineShortfall.${case} COMMAND ${target} --gtest_filter=${case})
    set_tests_properties(WineShortfall.${case} PROPERTIES WILL_FAIL TRUE LABELS wine-shortfall
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()
