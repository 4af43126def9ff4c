#pragma once
// A label of fixed size showing one line of text aligned to its bottom edge. Its text changes
// at once; repaints are spread to no more than a screen can show, so a label fed by a flood
// of interrupt reports does not slow the reports down. Assistive technology reads the text
// at once, and hears of a change when it is painted, so no more often than it repaints.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QLatin1String>
#include <QString>
#include <QWidget>

class TLabel : public QWidget {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The same for a single-byte text, which it takes into the text it holds when it can, so
    // that a label shown anew on every interrupt does not allocate for each.
    void setText(QLatin1String text);

    // The shortest time between two repaints caused by text changes (about one frame at 60 Hz).
    static constexpr int minRepaintGapMs = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void requestRepaint();

    QString text_;
    QString paintedText_; // what the last paint showed, and assistive technology was told of
    QElapsedTimer lastPaint_;
    QBasicTimer deferredRepaint_;   // runs while a repaint waits for the gap to pass
    bool repaintRequested_ = false; // asked for and not painted yet
};
