#include "platform/TMemo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Undo would let the user take back our own writes.
    setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, [this] {
        if (!writing_)
            userEdited_ = true;
    });
}

void TMemo::showGrowingText(const std::string& text) {
    const bool sameText = shownText_ == &text && !userEdited_;
    if (sameText && text.size() == shownLength_) {
        if (!caretAtEnd())
            moveCaretToEnd();
        return;
    }
    if (sameText && text.size() > shownLength_) {
        std::size_t from = shownLength_;
        // A CR already shown made the line break; its LF must not make a second one.
        if (from > 0 && text[from - 1] == '\r' && text[from] == '\n')
            ++from;
        append(text.data() + from, text.size() - from);
    } else {
        replaceAll(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    }
    shownText_ = &text;
    shownLength_ = text.size();
}

void TMemo::showPlainText(const QString& text) {
    replaceAll(text);
    shownText_ = nullptr;
    shownLength_ = 0;
}

void TMemo::replaceAll(const QString& text) {
    writing_ = true;
    setPlainText(text); // turns CR LF, like a lone CR or LF, into one line break
    writing_ = false;
    userEdited_ = false;
    moveCaretToEnd();
}

void TMemo::append(const char* data, std::size_t length) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    writing_ = true;
    cursor.insertText(QString::fromLatin1(data, static_cast<qsizetype>(length)));
    writing_ = false;
    moveCaretToEnd();
}

void TMemo::moveCaretToEnd() {
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor); // also scrolls the caret into view
}

bool TMemo::caretAtEnd() const {
    const QTextCursor cursor = textCursor();
    return !cursor.hasSelection() && cursor.atEnd();
}
