#pragma once
// How late timer ticks come while the main thread is busy: a chain of single ticks, each
// due intervalMs after the previous one ran, and how late each one ran.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <vector>

class TickProbe : public QObject {
public:
    explicit TickProbe(int intervalMs);

    void start();
    void stop();
    std::vector<double> takeLatenessMs();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int intervalMs_;
    QBasicTimer tick_;
    QElapsedTimer sinceArmed_;
    std::vector<double> latenessMs_;
};
