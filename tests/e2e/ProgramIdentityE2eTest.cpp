// The program as the desktop and a shell see it: its window's icon and class, which docks and
// task switchers match to its desktop entry, and its --help and --version, which need no
// display.

#include "EndToEndTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <algorithm>
#include <optional>
#include <set>

namespace {

// Two ways to run the program: runProgram waits for its end and collects its exit status and both
// streams, startProgram leaves it running so that its window can be examined.
class ProgramIdentityTest : public EndToEndTest {
protected:
    struct Run {
        // Stays -1 when the program had to be killed or crashed, so no exit status that a test
        // expects can match it.
        int exitCode = -1;
        std::string output;
        std::string errors;
    };

    // The program run to its end with arguments; on the test's display, or on none. Its
    // XDG_RUNTIME_DIR is a private folder of the test's, or runtimeDirectory (empty: unset).
    Run runProgram(const QStringList& arguments, bool onDisplay,
                   const std::optional<QString>& runtimeDirectory = std::nullopt) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The session that runs the tests must not decide the platform, so its three variables go
        // first; without onDisplay the program is then told of no display at all.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           runtimeDirectory.value_or(files_.path()));
        // No value keeps the test's own folder, an empty string takes the variable out, and other
        // text is passed on unchecked, which lets a test name a path that is no folder.
        if (runtimeDirectory && runtimeDirectory->isEmpty())
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (onDisplay)
            environment.insert(QStringLiteral("DISPLAY"), display_.name());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(NORVAX_SAMPLE_PROGRAM), arguments);
        Run run;
        if (!process.waitForFinished(60000)) {
            // kill() does not wait for the end; the second wait does, so that process is not
            // destroyed while its program still runs.
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the program did not end";
            return run;
        }
        // Qt gives a meaningful exit code only after a normal exit, so a crash is told as -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = process.readAllStandardOutput().toStdString();
        run.errors = process.readAllStandardError().toStdString();
        return run;
    }

    // Hides the base class's startProgram and takes the program's path instead of variables, so
    // that a copy in another place can be started. The runtime folder is set here because the base
    // class's version, which sets it too, is bypassed.
    std::unique_ptr<ProgramUnderTest> startProgram(const QString& program) const {
        QProcessEnvironment variables;
        variables.insert("XDG_RUNTIME_DIR", files_.path());
        return std::make_unique<ProgramUnderTest>(program, display_.name(), variables);
    }

    // Takes only a square image of exactly this size. The result points into icons, so the caller
    // must keep that vector alive and unchanged while using it.
    static const ProgramUnderTest::Icon*
    iconOfSize(const std::vector<ProgramUnderTest::Icon>& icons, int size) {
        const auto found = std::find_if(icons.begin(), icons.end(), [size](const auto& icon) {
            return icon.width == size && icon.height == size;
        });
        return found == icons.end() ? nullptr : &*found;
    }
};

TEST_F(ProgramIdentityTest, TheWindowHasTheIconAndTheClassOfItsDesktopEntry) {
    auto program = startProgram(QStringLiteral(NORVAX_SAMPLE_PROGRAM));
    ASSERT_TRUE(program->waitForWindow(windowTitle)) << program->standardError().toStdString();
    const std::vector<ProgramUnderTest::Icon> icons = program->windowIcons();
    for (const int size : {16, 32, 48, 128}) {
        const ProgramUnderTest::Icon* icon = iconOfSize(icons, size);
        ASSERT_NE(icon, nullptr) << "no " << size << " px icon among " << icons.size();
        ASSERT_EQ(icon->pixels.size(), static_cast<std::size_t>(size * size));
        // The card's green board, opaque, somewhere in the middle.
        std::set<uint32_t> colours(icon->pixels.begin(), icon->pixels.end());
        EXPECT_GT(colours.size(), 3u) << size << " px: a drawing, not a blank";
        // The index is row times width plus column: for 16 px it is 8 * 16 + 8 = 136, the pixel at
        // the middle. The top byte of an ARGB value is its alpha, and 0xFF is fully opaque.
        EXPECT_EQ(icon->pixels[size / 2 * size + size / 2] >> 24, 0xFFu) << size;
    }
    // A desktop entry has the layout of an INI file, so QSettings can read it; the group name
    // becomes the first part of the key.
    QSettings entry(QStringLiteral(NORVAX_DESKTOP_ENTRY), QSettings::IniFormat);
    const std::string wmClass =
        entry.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString().toStdString();
    // A missing file or key also reads as an empty string, so this stops the test before the
    // comparison.
    ASSERT_FALSE(wmClass.empty());
    // Compares the instance part of WM_CLASS, the first of the pair.
    EXPECT_EQ(program->windowClass().first, wmClass);
    program->requestClose();
    EXPECT_EQ(program->waitForExit(), 0);
}

TEST_F(ProgramIdentityTest, TakesTheIconInstalledUnderItsPrefix) {
    // An install of the program whose icon is a plain red square.
    QDir prefix(files_.path());
    ASSERT_TRUE(prefix.mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(prefix.mkpath(QStringLiteral("share/icons/hicolor/scalable/apps")));
    const QString program = prefix.filePath(QStringLiteral("bin/norvax-sample"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(NORVAX_SAMPLE_PROGRAM), program));
    // Starting the copy needs the execute right; its owner gets that and reading, nothing more.
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    writeFile("share/icons/hicolor/scalable/apps/" NORVAX_APPLICATION_ID ".svg",
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
              "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>");
    auto installed = startProgram(program);
    ASSERT_TRUE(installed->waitForWindow(windowTitle)) << installed->standardError().toStdString();
    const std::vector<ProgramUnderTest::Icon> icons = installed->windowIcons();
    const ProgramUnderTest::Icon* icon = iconOfSize(icons, 32);
    ASSERT_NE(icon, nullptr);
    // Each pixel must be 0xFFFF0000, which is alpha FF, red FF, green 00 and blue 00. Any other
    // picture, or a square with blended edges, fails.
    EXPECT_TRUE(std::all_of(icon->pixels.begin(), icon->pixels.end(), [](uint32_t pixel) {
        return pixel == 0xFFFF0000u;
    })) << "not the installed red square";
    installed->requestClose();
    EXPECT_EQ(installed->waitForExit(), 0);
}

TEST_F(ProgramIdentityTest, TellsItsVersionAndHelpWithoutADisplay) {
    for (const char* option : {"--version", "-v"}) {
        const Run run = runProgram({QString::fromLatin1(option)}, false);
        EXPECT_EQ(run.exitCode, 0) << option << ": " << run.errors;
        // Compared as a whole, so a further line before or after the version fails as well.
        EXPECT_EQ(run.output, "norvax-sample " NORVAX_VERSION "\n") << option;
    }
    const Run help = runProgram({QStringLiteral("--help")}, false);
    EXPECT_EQ(help.exitCode, 0) << help.errors;
    for (const char* told : {"--help-all", "--version", "NORVAX_SIM_RACK"})
        EXPECT_NE(help.output.find(told), std::string::npos) << told << " in:\n" << help.output;
    // Qt's own options stay, and are told of.
    const Run all = runProgram({QStringLiteral("--help-all")}, false);
    EXPECT_EQ(all.exitCode, 0) << all.errors;
    EXPECT_NE(all.output.find("--platform"), std::string::npos) << all.output;
}

// Without XDG_RUNTIME_DIR Qt uses a folder of its own: the program says nothing of it. Of a
// runtime folder that is no folder, Qt's warning still comes through.
TEST_F(ProgramIdentityTest, SaysNothingOfAMissingRuntimeFolderButWarnsOfABadOne) {
    for (const bool onDisplay : {false, true}) {
        // QString() is a value that is present but empty, so runProgram unsets the variable;
        // leaving the argument out would set the test's own folder instead.
        const Run unset = runProgram({QStringLiteral("--version")}, onDisplay, QString());
        EXPECT_EQ(unset.exitCode, 0) << unset.errors;
        EXPECT_EQ(unset.output, "norvax-sample " NORVAX_VERSION "\n");
        EXPECT_EQ(unset.errors, "") << "on a display: " << onDisplay;
    }
    QFile notAFolder(files_.filePath(QStringLiteral("not-a-folder")));
    // Opening for writing creates an empty ordinary file: the path exists, but as something other
    // than a directory.
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    const Run bad = runProgram({QStringLiteral("--version")}, true, notAFolder.fileName());
    EXPECT_EQ(bad.exitCode, 0) << bad.errors;
    EXPECT_NE(bad.errors.find("QStandardPaths: runtime directory '" +
                              notAFolder.fileName().toStdString() + "' is not a directory"),
              std::string::npos)
        << bad.errors;
}

TEST_F(ProgramIdentityTest, RefusesWhatItDoesNotTakeWithExitStatus2) {
    // With a display or without one: the refusal comes before any window.
    for (const bool onDisplay : {true, false}) {
        // An unknown option, a stray file name, and an unknown option behind one of Qt's own with
        // its value; the last shows that taking Qt's options out does not hide what follows them.
        for (const QStringList& arguments :
             {QStringList{QStringLiteral("--verbose")}, QStringList{QStringLiteral("rack.json")},
              QStringList{QStringLiteral("-style"), QStringLiteral("Fusion"),
                          QStringLiteral("--bogus")}}) {
            SCOPED_TRACE(arguments.join(' ').toStdString() + (onDisplay ? "" : ", no display"));
            const Run run = runProgram(arguments, onDisplay);
            EXPECT_EQ(run.exitCode, 2);
            // rfind from position 0 can match only at the very start, so nothing may be written to
            // standard error before the program's own message.
            EXPECT_EQ(run.errors.rfind("norvax-sample: ", 0), 0u) << run.errors;
            EXPECT_NE(run.errors.find("(try --help)\n"), std::string::npos) << run.errors;
            EXPECT_EQ(run.output, "");
        }
    }
    // Qt's own options, with their values, are Qt's and no fault.
    const Run styled = runProgram({QStringLiteral("-style"), QStringLiteral("Fusion"),
                                   QStringLiteral("-reverse"), QStringLiteral("--version")},
                                  false);
    EXPECT_EQ(styled.exitCode, 0) << styled.errors;
    EXPECT_EQ(styled.output, "norvax-sample " NORVAX_VERSION "\n");
}

} // namespace
