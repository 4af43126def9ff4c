#include "platform/TMemo.h"

#include "platform/AccessibleFactory.h"
#include "platform/TMemoAccessible.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <utility>

namespace {

// Qt's plain text view keeps a layout object of some hundred bytes for every paragraph once
// its width has changed, and a log makes two paragraphs of each message: 20 MB for a 1 MB
// log. So the log's line breaks become line separators inside paragraphs of about this many
// characters, which show the same; a paragraph ends at the first break past it. Appending
// lays out the last paragraph anew, so it stays short.
constexpr std::size_t paragraphChars = 256;

// How many of the last bytes shown identify a growing text: about two messages of a log, so
// that a different log of the same length is not taken for the one shown.
constexpr std::size_t identifyingBytes = 256;

} // namespace

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent) {
    installAccessibleFactory<TMemo, TMemoAccessible>();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Undo would let the user take back our own writes.
    setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, [this] {
        if (!writing_)
            userEdited_ = true;
    });
    const auto caretMoved = [this] {
        if (!writing_)
            caretMoved_ = true;
    };
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, caretMoved);
    connect(this, &QPlainTextEdit::selectionChanged, this, caretMoved);
}

void TMemo::showGrowingText(const std::string& text) {
    const bool sameText = !userEdited_ && isShownTextGrown(text);
    if (sameText && text.size() == shownLength_) {
        // Asking the document where the caret stands takes longer the longer the text, so
        // it is asked only when the caret moved since we put it at the end.
        if (caretMoved_ && !caretAtEnd())
            moveCaretToEnd();
        caretMoved_ = false;
        return;
    }
    if (sameText && text.size() > shownLength_) {
        std::size_t from = shownLength_;
        // A CR already shown made the line break; its LF must not make a second one.
        if (from > 0 && text[from - 1] == '\r' && text[from] == '\n')
            ++from;
        append(text.data() + from, text.size() - from);
    } else {
        shownParagraphChars_ = 0;
        replaceAll(viewText(text.data(), text.size()));
    }
    showsGrowingText_ = true;
    shownLength_ = text.size();
    const std::size_t tailLength = std::min(text.size(), identifyingBytes);
    shownTail_.assign(text, text.size() - tailLength, tailLength);
}

void TMemo::showPlainText(const QString& text) {
    replaceAll(text); // short, and not appended to
    showsGrowingText_ = false;
    shownLength_ = 0;
    shownTail_.clear();
}

bool TMemo::isShownTextGrown(const std::string& text) const {
    return showsGrowingText_ && text.size() >= shownLength_ &&
           text.compare(shownLength_ - shownTail_.size(), shownTail_.size(), shownTail_) == 0;
}

QString TMemo::viewText(const char* data, std::size_t length) {
    QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < length; ++i) {
        const char byte = data[i];
        if (byte != '\r' && byte != '\n') {
            *out++ = QChar::fromLatin1(byte);
            ++shownParagraphChars_;
            continue;
        }
        // CR LF, like a lone CR or LF, is one line break.
        if (byte == '\r' && i + 1 < length && data[i + 1] == '\n')
            ++i;
        if (shownParagraphChars_ >= paragraphChars) {
            *out++ = QChar::ParagraphSeparator;
            shownParagraphChars_ = 0;
        } else {
            *out++ = QChar::LineSeparator;
            ++shownParagraphChars_;
        }
    }
    text.truncate(out - text.constData());
    return text;
}

void TMemo::replaceAll(const QString& text) {
    writing_ = true;
    setPlainText(text);
    writing_ = false;
    userEdited_ = false;
    moveCaretToEnd();
}

void TMemo::append(const char* data, std::size_t length) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    writing_ = true;
    cursor.insertText(viewText(data, length));
    writing_ = false;
    moveCaretToEnd();
}

void TMemo::moveCaretToEnd() {
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    const bool wasWriting = std::exchange(writing_, true);
    setTextCursor(cursor); // also scrolls the caret into view
    writing_ = wasWriting;
    caretMoved_ = false;
}

bool TMemo::caretAtEnd() const {
    const QTextCursor cursor = textCursor();
    return !cursor.hasSelection() && cursor.atEnd();
}
