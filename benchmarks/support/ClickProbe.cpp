#include "ClickProbe.h"

#include <QAbstractButton>
#include <QTimerEvent>
#include <stdexcept>
#include <utility>

// After the Qt headers: Xlib's macros would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

ClickProbe::ClickProbe(QAbstractButton* target, std::function<uint64_t()> handoversRun, int gapMs)
    : target_(target)
    , handoversRun_(std::move(handoversRun))
    , gapMs_(gapMs)
    , display_(XOpenDisplay(nullptr)) {
    if (!display_)
        throw std::runtime_error("ClickProbe: cannot open the X display");
    connect(target_, &QAbstractButton::clicked, this, &ClickProbe::answered);
}

ClickProbe::~ClickProbe() {
    XCloseDisplay(display_);
}

void ClickProbe::start() {
    recording_ = true;
    if (!underWay_)
        gap_.start(gapMs_, Qt::PreciseTimer, this);
}

void ClickProbe::stop() {
    recording_ = false;
    gap_.stop();
}

std::vector<ClickProbe::Answer> ClickProbe::takeAnswers() {
    return std::exchange(answers_, {});
}

void ClickProbe::timerEvent(QTimerEvent* event) {
    if (event->timerId() != gap_.timerId())
        return QObject::timerEvent(event);
    gap_.stop();
    click();
}

void ClickProbe::click() {
    const QPoint at = target_->mapToGlobal(target_->rect().center());
    XTestFakeMotionEvent(display_, DefaultScreen(display_), at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
    // Once the server has answered, it has handled the fake events and written the press and
    // release to the window's connection: the click has arrived, and the time it spent in
    // the server, which no program controls, is left out.
    XSync(display_, False);
    handoversAtArrival_ = handoversRun_();
    arrived_.start();
    underWay_ = true;
}

void ClickProbe::answered() {
    if (!underWay_)
        return; // a click of someone else
    underWay_ = false;
    if (!recording_)
        return;
    answers_.push_back({static_cast<double>(arrived_.nsecsElapsed()) / 1e6,
                        handoversRun_() - handoversAtArrival_});
    gap_.start(gapMs_, Qt::PreciseTimer, this);
}
