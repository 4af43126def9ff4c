#pragma once
// A label of fixed size showing one line of text aligned to its bottom edge. Its text changes
// at once; repaints are spread to no more than a screen can show, so a label fed by a flood
// of interrupt reports does not slow the reports down.

#include <QString>
#include <QWidget>

class TLabel : public QWidget {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent);

    const QString& text() const { return text_; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    // members for repaint throttling are the implementation's
};
