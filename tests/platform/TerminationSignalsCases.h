#pragma once
// The cases of the termination requests that hold on every platform (TerminationSignalsTest.cpp),
// instantiated by each platform's own file over the requests it sends.

#include "support/TerminationRequests.h"

#include <gtest/gtest.h>
#include <string>

// Installing is for good, so each case runs in a child process of its own, which starts anew
// rather than fork a process with Qt's threads running.
class TerminationSignalTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

inline std::string terminationCaseName(const ::testing::TestParamInfo<int>& info) {
    return terminationRequestName(info.param);
}

// Ends the child with 0 when the check holds, else says why and ends with 1.
[[noreturn]] void endChild(bool holds, const char* why);
