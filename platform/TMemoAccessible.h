#pragma once
// What assistive technology reads of a TMemo: the editable multi-line text of a Qt plain text
// view, with the view's line breaks read as line breaks. The view keeps a log's line breaks as
// line separators inside paragraphs (see TMemo), which Qt's own interface would hand on as
// they are; here every line or paragraph separator reads as "\n", one character for one, so
// offsets stay those of the view.

#include <QAccessibleWidget>
#include <QString>

class QPlainTextEdit;
class QTextCursor;

class TMemoAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit TMemoAccessible(QPlainTextEdit* memo);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    QPlainTextEdit* memo() const;
    // A cursor of the view's document over start to end, both kept within the text.
    QTextCursor cursorOver(int startOffset, int endOffset) const;
    // The text between the boundaries of boundaryType around offset.
    QString textAround(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const;
};
