// The log view: a growing text is handed over by its appended part only, anything else whole;
// CR LF shows as one line break; the caret stays at the end, in view.

#include "platform/TMemo.h"
#include "support/TestNames.h"

#include <QAccessible>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

class TMemoTest : public ::testing::Test {
protected:
    TMemoTest()
        : memo(nullptr)
        , changes(memo.document(), &QTextDocument::contentsChange) {
        memo.resize(231, 120);
    }

    // The changes the view's document went through since the last call: position, removed,
    // added.
    QList<QList<QVariant>> takeChanges() {
        QList<QList<QVariant>> taken(changes.begin(), changes.end());
        changes.clear();
        return taken;
    }

    bool caretAtEndInView() {
        return memo.textCursor().atEnd() && memo.viewport()->rect().contains(memo.cursorRect());
    }

    TMemo memo;
    QSignalSpy changes;
};

TEST_F(TMemoTest, AGrownTextAddsOnlyItsNewPartAtTheEnd) {
    std::string log = "Card 0 ready.\r\n\r\n";
    memo.showGrowingText(log);
    takeChanges();

    log += "IRQ request aborted.\r\n\r\n";
    memo.showGrowingText(log);

    EXPECT_EQ(memo.toPlainText(), "Card 0 ready.\n\nIRQ request aborted.\n\n");
    const auto made = takeChanges();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0][0].toInt(), 15); // at the old end
    EXPECT_EQ(made[0][1].toInt(), 0);  // nothing removed
}

TEST_F(TMemoTest, TheSameTextUnchangedLeavesTheViewAlone) {
    std::string log = "Aborting IRQ detection...\r\n\r\n";
    memo.showGrowingText(log);
    takeChanges();
    memo.showGrowingText(log);
    EXPECT_TRUE(takeChanges().isEmpty());
}

// Cases where the view must take the text whole: it replaces everything from the start.
TEST_F(TMemoTest, AnotherOrShorterTextReplacesTheWholeView) {
    std::string first = "first card\r\n\r\n";
    std::string second = "other card\r\n\r\n"; // as long, another card's log
    memo.showGrowingText(first);
    takeChanges();

    memo.showGrowingText(second);
    auto made = takeChanges();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(made.front()[0].toInt(), 0);
    EXPECT_GT(made.front()[1].toInt(), 0);
    EXPECT_EQ(memo.toPlainText(), "other card\n\n");

    second = "short";
    memo.showGrowingText(second);
    EXPECT_EQ(memo.toPlainText(), "short");
}

// A log rebuilt where an old one was, as when the card table is filled anew, is another log
// even at the same address.
TEST_F(TMemoTest, ALongerTextInTheSameStringThatDoesNotGrowTheShownOneIsShownWhole) {
    std::string log = "Card 0 ready.\r\n\r\n";
    memo.showGrowingText(log);
    log = "Card 1 ready.\r\n\r\nIRQ request aborted.\r\n\r\n";
    memo.showGrowingText(log);
    EXPECT_EQ(memo.toPlainText(), "Card 1 ready.\n\nIRQ request aborted.\n\n");
}

// The same log in another string, as after a copy of the card table, still grows the view.
TEST_F(TMemoTest, AGrownCopyOfTheShownTextAddsOnlyItsNewPart) {
    const std::string log = std::string(400, 'x') + "\r\n\r\n";
    memo.showGrowingText(log);
    takeChanges();

    const std::string grown = log + "IRQ request aborted.\r\n\r\n";
    memo.showGrowingText(grown);
    const auto made = takeChanges();
    ASSERT_EQ(made.size(), 1);
    EXPECT_GT(made[0][0].toInt(), 400); // at the old end
    EXPECT_EQ(made[0][1].toInt(), 0);   // nothing removed
    EXPECT_EQ(memo.toPlainText(), QString(400, 'x') + "\n\nIRQ request aborted.\n\n");
}

TEST_F(TMemoTest, TypedTextDisappearsAtTheNextShow) {
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    std::string log = "Watchdog timing started...\r\n\r\n";
    memo.showGrowingText(log);
    QTest::keyClicks(&memo, "typed");
    ASSERT_TRUE(memo.toPlainText().contains("typed"));

    memo.showGrowingText(log); // unchanged, but the view was edited
    EXPECT_EQ(memo.toPlainText(), "Watchdog timing started...\n\n");

    QTest::keyClicks(&memo, "again");
    log += "Petting watchdog, pet 1 of 3...\r\n\r\n";
    memo.showGrowingText(log); // grown, and the view was edited
    EXPECT_EQ(memo.toPlainText(),
              "Watchdog timing started...\n\nPetting watchdog, pet 1 of 3...\n\n");
}

struct BreakCase {
    const char* name;
    std::string before; // shown first ("" for none)
    std::string after;  // then shown grown from it
    QString shown;
    friend void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }
};

class TMemoBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(TMemoBreaks, CarriageReturnAndLineFeedMakeOneBreak) {
    TMemo memo(nullptr);
    std::string text = GetParam().before;
    memo.showGrowingText(text);
    text = GetParam().after;
    memo.showGrowingText(text);
    EXPECT_EQ(memo.toPlainText(), GetParam().shown);
    EXPECT_FALSE(memo.toPlainText().contains(QChar('\r')));
    // Assistive technology reads the same breaks, offset for offset.
    QAccessibleTextInterface* accessible =
        QAccessible::queryAccessibleInterface(&memo)->textInterface();
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->characterCount(), GetParam().shown.size());
    EXPECT_EQ(accessible->text(0, accessible->characterCount()), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TMemoBreaks,
    ::testing::Values(BreakCase{"Whole", "", "a\r\nb\r\n\r\nc", "a\nb\n\nc"},
                      BreakCase{"Appended", "a\r\n", "a\r\nb\r\n\r\n", "a\nb\n\n"},
                      BreakCase{"SplitBetweenReturnAndFeed", "a\r", "a\r\nb", "a\nb"},
                      BreakCase{"Latin1", "", "Temp 25\xB0", QString::fromUtf8("Temp 25\u00B0")},
                      // Past a few hundred characters the view starts a paragraph of its own.
                      BreakCase{"WholePastAParagraph", "", std::string(300, 'x') + "\r\nb\r\n\r\nc",
                                QString(300, 'x') + "\nb\n\nc"},
                      BreakCase{"AppendedPastAParagraph", std::string(300, 'x') + "\r\n",
                                std::string(300, 'x') + "\r\nb\r\n\r\nc",
                                QString(300, 'x') + "\nb\n\nc"}),
    testnames::byName);

TEST_F(TMemoTest, TheCaretStaysAtTheEndScrolledIntoView) {
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    std::string log;
    for (int i = 0; i < 100; ++i)
        log += "Petting watchdog, pet " + std::to_string(i) + " of 3...\r\n\r\n";
    memo.showGrowingText(log);
    ASSERT_GT(memo.verticalScrollBar()->maximum(), 0) << "the text must not fit the view";
    EXPECT_TRUE(caretAtEndInView());

    // The user clicks into the text: the next show brings the caret back to the end.
    QTextCursor start = memo.textCursor();
    start.movePosition(QTextCursor::Start);
    memo.setTextCursor(start);
    ASSERT_FALSE(caretAtEndInView());
    memo.showGrowingText(log);
    EXPECT_TRUE(caretAtEndInView());

    log += "Waiting for timeout...\r\n\r\n";
    memo.showGrowingText(log);
    EXPECT_TRUE(caretAtEndInView());
}

TEST_F(TMemoTest, APlainTextIsShownWholeAndTheNextLogReplacesIt) {
    std::string log = "log\r\n\r\n";
    memo.showGrowingText(log);
    memo.showPlainText("No cards found.");
    EXPECT_EQ(memo.toPlainText(), "No cards found.");
    memo.showGrowingText(log);
    EXPECT_EQ(memo.toPlainText(), "log\n\n");
}

TEST_F(TMemoTest, ScrollsVerticallyOnlyAndWrapsAtItsWidth) {
    EXPECT_EQ(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_FALSE(memo.isReadOnly());
}

} // namespace
