/*
 * Maps the offsets of assistive technology onto positions in the view's document. Most calls go
 * through cursorOver, which clamps the offsets, and text read out by range passes through
 * withLineBreaks. Selection and caret calls hand such a cursor to the view, while the editing
 * calls change the document directly through it. TMemo sees those edits as the user's own, so its
 * next showGrowingText replaces them.
 */
#include "platform/TMemoAccessible.h"

#include "platform/AccessibleTextAttributes.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QRect>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

// Swaps characters in place and never adds or drops one, since callers match the result against
// document offsets.
QString withLineBreaks(QString text) {
    for (QChar& c : text)
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u'\n';
    return text;
}

} // namespace

TMemoAccessible::TMemoAccessible(QPlainTextEdit* memo)
    : QAccessibleWidget(memo, QAccessible::EditableText) {}

QPlainTextEdit* TMemoAccessible::memo() const {
    return static_cast<QPlainTextEdit*>(widget());
}

QAccessible::State TMemoAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectableText = true;
    state.multiLine = true;
    state.readOnly = memo()->isReadOnly();
    state.editable = !memo()->isReadOnly();
    return state;
}

QString TMemoAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return memo()->toPlainText(); // the document turns every separator into "\n" here
    return QAccessibleWidget::text(t);
}

void TMemoAccessible::setText(QAccessible::Text t, const QString& text) {
    if (t != QAccessible::Value) {
        QAccessibleWidget::setText(t, text);
        return;
    }
    // A view's read-only setting stops the user's typing but not calls from code, so it has to be
    // tested here, as in the editing methods below.
    if (!memo()->isReadOnly())
        memo()->setPlainText(text);
}

// Each interface is a separate base class with its own address, so the pointer must be cast to the
// right one before it becomes void*.
void* TMemoAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QTextCursor TMemoAccessible::cursorOver(int startOffset, int endOffset) const {
    const int count = characterCount();
    QTextCursor cursor(memo()->document());
    // Clamping comes first because QTextCursor refuses a position outside the document and would
    // stay where it was. Of 10 characters, 8 to 50 becomes 8 to 10. The start becomes the anchor
    // and the end the caret, so a start behind the end selects backwards.
    cursor.setPosition(std::clamp(startOffset, 0, count));
    cursor.setPosition(std::clamp(endOffset, 0, count), QTextCursor::KeepAnchor);
    return cursor;
}

void TMemoAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
    const QTextCursor cursor = memo()->textCursor();
    if (selectionIndex == 0 && cursor.hasSelection()) {
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
}

int TMemoAccessible::selectionCount() const {
    return memo()->textCursor().hasSelection() ? 1 : 0;
}

// The view holds a single selection, so adding one replaces the one there.
void TMemoAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void TMemoAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = memo()->textCursor();
    // Drops the anchor to the caret, which stays in place; the view changes only once it is given
    // the cursor back.
    cursor.clearSelection();
    memo()->setTextCursor(cursor);
}

void TMemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        memo()->setTextCursor(cursorOver(startOffset, endOffset));
}

int TMemoAccessible::cursorPosition() const {
    return memo()->textCursor().position();
}

void TMemoAccessible::setCursorPosition(int position) {
    // Equal offsets make a cursor without a selection, so moving the caret also ends the
    // selection.
    memo()->setTextCursor(cursorOver(position, position));
}

QString TMemoAccessible::text(int startOffset, int endOffset) const {
    return withLineBreaks(cursorOver(startOffset, endOffset).selectedText());
}

QString TMemoAccessible::textAround(int offset, QAccessible::TextBoundaryType boundaryType,
                                    int* startOffset, int* endOffset) const {
    QTextCursor cursor(memo()->document());
    // This cursor is separate from the view's own, so finding a boundary does not move the user's
    // caret.
    cursor.setPosition(std::clamp(offset, 0, characterCount()));
    const auto [start, end] = QAccessible::qAccessibleTextBoundaryHelper(cursor, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return text(start, end);
}

QString TMemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int* startOffset, int* endOffset) const {
    int start = 0;
    int end = 0;
    // Only the boundaries are wanted here; the text is dropped.
    textAround(offset, boundaryType, &start, &end);
    if (start <= 0) {
        *startOffset = *endOffset = 0;
        return {};
    }
    return textAround(start - 1, boundaryType, startOffset, endOffset);
}

QString TMemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    int start = 0;
    int end = 0;
    textAround(offset, boundaryType, &start, &end);
    // A unit's end may still belong to it (a line ends before its separator); the next one
    // begins past it.
    for (int next = end; next <= characterCount(); ++next) {
        const QString found = textAround(next, boundaryType, startOffset, endOffset);
        if (*startOffset >= end && *endOffset > offset)
            return found;
    }
    *startOffset = *endOffset = characterCount();
    return {};
}

QString TMemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                      int* startOffset, int* endOffset) const {
    return textAround(offset, boundaryType, startOffset, endOffset);
}

int TMemoAccessible::characterCount() const {
    return memo()->document()->characterCount() - 1; // without the document's closing separator
}

QRect TMemoAccessible::characterRect(int offset) const {
    if (offset < 0 || offset >= characterCount())
        return {};
    const QTextCursor cursor = cursorOver(offset, offset);
    // The caret's rectangle gives place and height but not the character's width, which is
    // measured from its text. It is in viewport coordinates, hence the viewport's mapping to the
    // screen.
    const QRect caret = memo()->cursorRect(cursor);
    const QFontMetrics metrics(memo()->font());
    const QRect local(caret.topLeft(),
                      QSize(metrics.horizontalAdvance(text(offset, offset + 1)), caret.height()));
    return QRect(memo()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int TMemoAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = memo()->viewport()->mapFromGlobal(point);
    if (!memo()->viewport()->rect().contains(local))
        return -1;
    // Gives the nearest caret position, so a point inside the viewport but below the last line
    // still yields an offset, not -1.
    return memo()->cursorForPosition(local).position();
}

void TMemoAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // Selects the range as well as showing it, with the caret at endIndex.
    memo()->setTextCursor(cursorOver(startIndex, endIndex));
    memo()->ensureCursorVisible();
}

// A block's length counts its closing separator, which the run leaves out: a paragraph at 10 of
// length 6 runs from 10 to 15.
QString TMemoAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // The view's text has one format throughout; a run is a paragraph.
    const QTextBlock block = memo()->document()->findBlock(std::clamp(offset, 0, characterCount()));
    *startOffset = block.position();
    *endOffset = block.position() + std::max(0, block.length() - 1);
    return accessibleTextAttributes(memo()->font());
}

void TMemoAccessible::deleteText(int startOffset, int endOffset) {
    if (memo()->isReadOnly())
        return;
    cursorOver(startOffset, endOffset).removeSelectedText();
}

void TMemoAccessible::insertText(int offset, const QString& text) {
    if (memo()->isReadOnly())
        return;
    cursorOver(offset, offset).insertText(text);
}

void TMemoAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    if (memo()->isReadOnly())
        return;
    // Inserting over a selection removes it first, so this is one step; with equal offsets it only
    // inserts.
    cursorOver(startOffset, endOffset).insertText(text);
}
