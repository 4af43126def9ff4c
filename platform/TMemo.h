#pragma once
// Multi-line text view for single-byte text that only grows, such as a card's log. Showing
// the same growing text again hands the view only what was appended since, so a refresh
// costs nothing when the text did not change, however long it is. A text is taken as the
// one shown, grown, when it is at least as long and holds the last bytes shown at the same
// place; so another log, or a log rebuilt in the memory of an old one, is shown whole. CR LF
// pairs show as line breaks, also to assistive technology (TMemoAccessible). Text the user
// types into the view is replaced at the next showGrowingText.

#include <QPlainTextEdit>
#include <cstddef>
#include <string>

class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent);

    // Shows text, with the caret at its end scrolled into view. When text is the one shown
    // before, grown, the view takes just the appended part; any other text is handed over
    // whole.
    void showGrowingText(const std::string& text);
    // Replaces the content with a text that is not a growing log (the no-cards text).
    void showPlainText(const QString& text);

private:
    // The view's form of the text: line breaks as line separators in paragraphs of bounded
    // size, continuing the last paragraph shown.
    QString viewText(const char* data, std::size_t length);
    bool isShownTextGrown(const std::string& text) const;
    void replaceAll(const QString& text);
    void append(const char* data, std::size_t length);
    void moveCaretToEnd();
    bool caretAtEnd() const;

    // Whether the view shows a prefix of a growing text, and what identifies it: its length
    // and its last bytes.
    bool showsGrowingText_ = false;
    std::size_t shownLength_ = 0;
    std::string shownTail_;
    std::size_t shownParagraphChars_ = 0; // characters in the view's last paragraph
    bool userEdited_ = false;             // the user changed the view since we last wrote to it
    bool caretMoved_ = false;             // the caret moved since we last put it at the end
    bool writing_ = false;                // our own change is under way
};
