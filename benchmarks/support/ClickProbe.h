#pragma once
// How fast the window answers a click while the main thread is busy: clicks a button through
// the X server, as a user's click arrives, and measures, from the moment the server has
// delivered the click to the program, the time until the button's click handler runs and
// how many hand-overs the main thread ran meanwhile. One click is under way at a time; the
// next follows the given gap after it was answered.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

class QAbstractButton;
struct _XDisplay; // Xlib's Display; its macros stay out of the benchmarks

class ClickProbe : public QObject {
public:
    struct Answer {
        double latencyMs;
        uint64_t handoversBetween;
    };

    // handoversRun counts the hand-overs run so far (main thread). Needs the xcb platform.
    ClickProbe(QAbstractButton* target, std::function<uint64_t()> handoversRun, int gapMs);
    ~ClickProbe() override;

    void start();
    // Stops clicking; a click under way is still answered but not recorded.
    void stop();
    std::vector<Answer> takeAnswers();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void click();
    void answered();

    QAbstractButton* target_;
    std::function<uint64_t()> handoversRun_;
    int gapMs_;
    _XDisplay* display_;
    QBasicTimer gap_;
    bool recording_ = false;
    bool underWay_ = false;
    QElapsedTimer arrived_;
    uint64_t handoversAtArrival_ = 0;
    std::vector<Answer> answers_;
};
