#pragma once
// What assistive technology reads of a TLabel, as of a Qt label: static text whose name and
// text are what the label shows. An empty label has an empty name; it does not borrow its
// group box's caption, as Qt's own interface would for a label without text.

#include <QAccessibleWidget>
#include <QString>

class TLabel;

class TLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TLabelAccessible(TLabel* label);

    // Tells assistive technology that the label now shows after in place of before.
    static void announceTextChange(TLabel* label, const QString& before, const QString& after);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // Read-only text: no selection, the caret at the start.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    TLabel* label() const;
};
