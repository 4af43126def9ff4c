/*
 * Handles the command line on both sides of QApplication's construction. QtArguments copies the
 * argv pointers, looks for anything that is not one of Qt's options and, on finding it, appends
 * the offscreen platform. handleCommandLine then reads what the application has left of them: it
 * returns 2 for a refusal, lets the parser end the process for help or version, or returns nothing
 * so that the program goes on.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

bool onlyTellsAboutTheProgram(const char* argument) {
    for (const char* option : {"-h", "--help", "-help", "--help-all", "-v", "--version"}) {
        if (std::strcmp(argument, option) == 0)
            return true;
    }
    return false;
}

// Qt's own options, which QApplication takes before the program sees the rest: -name or
// --name, with a value after it or after '='.
bool isQtOption(const char* argument, bool& takesValue) {
    static const char* const valued[] = {"platform",        "platformpluginpath",
                                         "platformtheme",   "plugin",
                                         "qwindowgeometry", "geometry",
                                         "qwindowtitle",    "title",
                                         "qwindowicon",     "icon",
                                         "display",         "name",
                                         "visual",          "style",
                                         "stylesheet",      "session",
                                         "qmljsdebugger"};
    static const char* const flags[] = {"reverse", "widgetcount", "nograb",
                                        "dograb",  "sync",        "testability"};
    std::string name = argument;
    // Two dashes are tested first, since the test for one would match them too and leave a dash in
    // the name.
    if (name.rfind("--", 0) == 0)
        name.erase(0, 2);
    else if (name.rfind('-', 0) == 0)
        name.erase(0, 1);
    else
        return false;
    // With -style=fusion the name is cut to style and no value is awaited; with -style, npos keeps
    // the whole name and the next argument is its value.
    const std::size_t equals = name.find('=');
    const bool valueAttached = equals != std::string::npos;
    name = name.substr(0, equals);
    for (const char* option : valued) {
        if (name == option) {
            takesValue = !valueAttached;
            return true;
        }
    }
    for (const char* option : flags) {
        if (name == option) {
            takesValue = false;
            return true;
        }
    }
    return false;
}

// Writable arrays, since values_ holds char* and a string literal is const; static storage keeps
// the pointers valid.
char offscreenOption[] = "-platform";
char offscreenPlatform[] = "offscreen";

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Demonstrates and tests NORVAX I/O cards through their driver library: "
                       "counts interrupts, follows change-of-state inputs and drives watchdogs.\n"
                       "Without the cards it runs on the simulated card rack; NORVAX_SIM_RACK, "
                       "NORVAX_SIM_CONTROL and NORVAX_SIM_TRACE choose its rack, its control "
                       "channel and its trace (norvax-sample(1), norvax-bench(1))."));
    parser.addHelpOption();
    parser.addVersionOption();
}

} // namespace

QtArguments::QtArguments(int argc, char** argv) {
    // An argument that is neither Qt's nor the program's ends it with a usage line, before any
    // window: that needs no display either.
    bool tellOnly = false;
    bool valueNext = false;
    for (int i = 0; i < argc; ++i) {
        values_.push_back(argv[i]);
        // An option's value is not judged: after -platform the next word is skipped, and exchange
        // clears the flag so that the one after it is judged again.
        if (i == 0 || std::exchange(valueNext, false))
            continue;
        tellOnly = tellOnly || onlyTellsAboutTheProgram(argv[i]) || !isQtOption(argv[i], valueNext);
    }
    if (tellOnly) {
        values_.push_back(offscreenOption);
        values_.push_back(offscreenPlatform);
    }
    // Counted before the null is added, as argc leaves out the null that ends argv.
    count_ = static_cast<int>(values_.size());
    values_.push_back(nullptr);
}

std::optional<int> handleCommandLine(const QApplication& application) {
    QCommandLineParser parser;
    describe(parser);
    // process would print an error and exit with its own code; parse only reports it, so that 2
    // can be returned.
    if (!parser.parse(application.arguments())) {
        std::fprintf(stderr, "norvax-sample: %s (try --help)\n",
                     parser.errorText().toLocal8Bit().constData());
        return 2;
    }
    // Tested before process, so --help with a stray word is refused.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "norvax-sample: takes no argument, given \"%s\" (try --help)\n",
                     parser.positionalArguments().constFirst().toLocal8Bit().constData());
        return 2;
    }
    // Prints the help (with Qt's own options for --help-all) or the version and ends the
    // process when one was asked for.
    parser.process(application);
    return std::nullopt;
}
