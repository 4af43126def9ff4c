#pragma once
// The program's command line: --help and --version besides Qt's own options (-platform,
// -style, ...), which QApplication takes first. The program takes no other argument.

#include <QApplication>

#include <optional>
#include <vector>

// argv as QApplication is to get it. Asked for help or the version, or given an argument it
// refuses, the program shows no window, so it needs no display: the offscreen platform is
// chosen then.
class QtArguments {
public:
    QtArguments(int argc, char** argv);
    int& count() { return count_; }
    char** values() { return values_.data(); }

private:
    std::vector<char*> values_;
    int count_ = 0;
};

// Reads the arguments that Qt left; the exit code when the program is to end here: 0 once
// the help or the version is printed, 2 for an argument it does not take.
std::optional<int> handleCommandLine(const QApplication& application);
