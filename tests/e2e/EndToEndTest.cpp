/*
 * Gives each test its files and waits: every path lies in the test's own temporary directory,
 * which SetUp requires to exist, and startProgram ties a new program to the test's display and to
 * that directory.
 */
#include "EndToEndTest.h"

#include "SchemaSamples.h"

#include <QElapsedTimer>
#include <QThread>
#include <fstream>

void EndToEndTest::SetUp() {
    ASSERT_TRUE(files_.isValid());
}

EndToEndTest::~EndToEndTest() {
    racktest::keepFilesOf(files_.path().toStdString());
}

std::string EndToEndTest::filePath(const std::string& name) const {
    return files_.filePath(QString::fromStdString(name)).toStdString();
}

std::string EndToEndTest::writeFile(const std::string& name, const std::string& content) const {
    const std::string path = filePath(name);
    std::ofstream(path) << content;
    return path;
}

std::unique_ptr<ProgramUnderTest> EndToEndTest::startProgram(QProcessEnvironment variables) const {
    // Qt warns on standard error without one, and tests check that stream.
    variables.insert("XDG_RUNTIME_DIR", files_.path());
    return std::make_unique<ProgramUnderTest>(NORVAX_SAMPLE_PROGRAM, display_.name(), variables);
}

bool EndToEndTest::waitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds bound) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        // The condition is checked before the clock, so it runs at least once even with a bound of
        // zero, and one slow check can overrun the bound.
        if (waited.elapsed() > bound.count())
            return false;
        QThread::msleep(20);
    }
    return true;
}
