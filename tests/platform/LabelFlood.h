#pragma once
// A label under a flood of texts, as a fast interrupt count makes one: the label's paints
// counted, with the text each one paints, and the flood itself.

#include "EventLoop.h"
#include "platform/TLabel.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTimer>
#include <gtest/gtest.h>

class LabelPaintCounter : public QObject {
public:
    int paints = 0;
    QString lastPainted;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastPainted = static_cast<TLabel*>(watched)->text();
        }
        return false;
    }
};

struct LabelFlood {
    int texts = 0; // how many were set; the last one set is the label's text
    qint64 elapsedMs = 0;
};

// Sets a new text on the label whenever the event loop is idle, for 400 ms: the n-th text is
// pattern with n for its "%1".
inline LabelFlood floodLabel(TLabel* label, const QString& pattern) {
    LabelFlood flood;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, label,
                     [&] { label->setText(pattern.arg(++flood.texts)); });
    QElapsedTimer elapsed;
    elapsed.start();
    timer.start(0);
    EXPECT_TRUE(runEventsUntil([&] { return elapsed.elapsed() >= 400; }));
    timer.stop();
    flood.elapsedMs = elapsed.elapsed();
    return flood;
}
