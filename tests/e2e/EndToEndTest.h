#pragma once
// What the end-to-end tests share: a private X display, a directory of the test's own for
// the rack file, the trace and sockets, the real program started there, and a patient wait.

#include "ProgramUnderTest.h"
#include "harness/XvfbDisplay.h"
#include "support/DriverTrace.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class EndToEndTest : public ::testing::Test {
protected:
    // The title of the program's main window.
    static inline const std::string windowTitle = "NORVAX Sample";

    void SetUp() override;
    // Leaves the rack files and recordings of the test's directory for the schema check.
    ~EndToEndTest() override;

    // A file in the test's directory, and one written there; both give its path.
    std::string filePath(const std::string& name) const;
    std::string writeFile(const std::string& name, const std::string& content) const;

    // norvax-sample on the test's display, with the variables added to its environment.
    std::unique_ptr<ProgramUnderTest> startProgram(QProcessEnvironment variables) const;

    // The trace file for NORVAX_SIM_TRACE, and the calls it holds so far.
    std::string tracePath() const { return filePath("trace.txt"); }
    std::vector<TracedCall> trace() const { return readDriverTrace(tracePath()); }

    // Checks condition every 20 ms for up to bound; whether it came true.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds bound = std::chrono::minutes(1));

    XvfbDisplay display_;
    QTemporaryDir files_;
};
