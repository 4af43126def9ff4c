// The log view as assistive technology reads it: the editable multi-line text of Qt's plain
// text view, whose line breaks read as line breaks at every offset, line by line as shown.

#include "platform/TMemo.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {

// Shows a memo on screen and queries Qt for its accessible interface, then checks role, state,
// text, edits and character places through that interface alone. The tests put a log in with
// showGrowingText and compare offsets, in which each CR LF counts as one character. Edits go the
// other way, from the interface into the memo, and are read back with toPlainText. The memo is
// exposed before any test runs, because places are compared in screen coordinates.
class TMemoAccessibleTest : public ::testing::Test {
protected:
    TMemoAccessibleTest()
        : memo(nullptr) {
        memo.resize(231, 120);
        memo.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&memo));
    }

    // Qt keeps the interface in its cache and owns it, so the tests query it anew when needed and
    // never delete it.
    QAccessibleInterface* accessible() { return QAccessible::queryAccessibleInterface(&memo); }
    QAccessibleTextInterface* text() { return accessible()->textInterface(); }

    TMemo memo;
};

TEST_F(TMemoAccessibleTest, IsEditableMultiLineTextLikeQtsPlainTextView) {
    QAccessibleInterface* iface = accessible();
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    const QAccessible::State state = iface->state();
    EXPECT_TRUE(state.editable);
    EXPECT_FALSE(state.readOnly);
    EXPECT_TRUE(state.multiLine);
    EXPECT_TRUE(state.selectableText);
    EXPECT_TRUE(state.focusable);
    EXPECT_NE(iface->editableTextInterface(), nullptr);
    EXPECT_EQ(iface->rect(), QRect(memo.mapToGlobal(QPoint(0, 0)), memo.size()));

    memo.setReadOnly(true);
    // state() returns a snapshot, so the one taken above still says editable; the change shows
    // only in a new call.
    EXPECT_TRUE(accessible()->state().readOnly);
    EXPECT_FALSE(accessible()->state().editable);
}

TEST_F(TMemoAccessibleTest, LinesAndTheValueReadWithLineBreaks) {
    std::string log = "Card 0 ready.\r\n\r\nIRQ request aborted.\r\n\r\n";
    memo.showGrowingText(log);
    // toPlainText would turn these separators into "\n" and hide them; the raw text proves that
    // the reads below have something to convert.
    ASSERT_TRUE(memo.document()->toRawText().contains(QChar::LineSeparator))
        << "the view keeps the breaks as line separators, which is what is read past here";

    // The 41 bytes of the log read as 37 characters: 13, two breaks, 20, two breaks.
    EXPECT_EQ(accessible()->text(QAccessible::Value), "Card 0 ready.\n\nIRQ request aborted.\n\n");
    EXPECT_EQ(text()->text(13, 15), "\n\n");
    // Lines as Qt's text views give them, without their break: the first, the empty one after
    // it, the next message.
    int start = 0;
    int end = 0;
    // Offsets 0 to 12 hold the first line and 13 its break; 14 is the empty line's own break, so
    // that line is the range 14 to 14, and the next message spans 15 to 35.
    EXPECT_EQ(text()->textAtOffset(2, QAccessible::LineBoundary, &start, &end), "Card 0 ready.");
    EXPECT_EQ(std::pair(start, end), std::pair(0, 13));
    EXPECT_EQ(text()->textAfterOffset(2, QAccessible::LineBoundary, &start, &end), "");
    EXPECT_EQ(std::pair(start, end), std::pair(14, 14));
    EXPECT_EQ(text()->textAfterOffset(14, QAccessible::LineBoundary, &start, &end),
              "IRQ request aborted.");
    EXPECT_EQ(std::pair(start, end), std::pair(15, 35));
    EXPECT_EQ(text()->textBeforeOffset(16, QAccessible::LineBoundary, &start, &end), "");
    EXPECT_EQ(std::pair(start, end), std::pair(14, 14));
    // No line precedes the first, which reads as an empty range at 0.
    EXPECT_EQ(text()->textBeforeOffset(2, QAccessible::LineBoundary, &start, &end), "");
    EXPECT_EQ(std::pair(start, end), std::pair(0, 0));
    EXPECT_EQ(text()->textAtOffset(16, QAccessible::WordBoundary, &start, &end), "IRQ");
    // The caret stands at the end, as the view puts it.
    EXPECT_EQ(text()->cursorPosition(), text()->characterCount());
}

TEST_F(TMemoAccessibleTest, TextWrittenThroughTheInterfaceIsAnEditTheNextShowReplaces) {
    std::string log = "Watchdog timing started...\r\n\r\n";
    memo.showGrowingText(log);
    accessible()->editableTextInterface()->insertText(0, "typed ");
    EXPECT_TRUE(memo.toPlainText().startsWith("typed Watchdog"));
    // The log is the same as before, yet the view must be set again, since the insertion changed
    // it.
    memo.showGrowingText(log);
    EXPECT_EQ(text()->text(0, text()->characterCount()), "Watchdog timing started...\n\n");

    memo.setReadOnly(true);
    // Would take away "Watchdog" if a read-only view let edits through.
    accessible()->editableTextInterface()->deleteText(0, 8);
    EXPECT_EQ(memo.toPlainText(), "Watchdog timing started...\n\n");
}

TEST_F(TMemoAccessibleTest, CharacterPlacesMatchTheCaretsPlaces) {
    std::string log = "Card 0 ready.\r\nSecond line\r\n";
    memo.showGrowingText(log);
    const QRect first = text()->characterRect(0);
    // The first line takes offsets 0 to 12 and its break 13, so 14 is the "S" of the second line.
    const QRect secondLine = text()->characterRect(14);
    EXPECT_TRUE(QRect(memo.mapToGlobal(QPoint(0, 0)), memo.size()).contains(first));
    EXPECT_GT(secondLine.top(), first.top());
    // The way back from a point to an offset must agree with the way from the offset to its
    // rectangle.
    EXPECT_EQ(text()->offsetAtPoint(secondLine.center()), 14);
}

} // namespace
