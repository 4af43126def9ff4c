#include "platform/TLabel.h"

#include "platform/AccessibleFactory.h"
#include "platform/TLabelAccessible.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>
#include <utility>

TLabel::TLabel(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    installAccessibleFactory<TLabel, TLabelAccessible>();
}

void TLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    requestRepaint();
}

void TLabel::setText(QLatin1String text) {
    if (text == text_)
        return;
    text_ = text; // in place while the painted text does not share it
    requestRepaint();
}

void TLabel::requestRepaint() {
    // A hidden label gets no paint event; it is painted in full, with the latest text, when
    // shown, so the request may stand until then.
    if (repaintRequested_ || deferredRepaint_.isActive())
        return;
    // Before the first paint the gap counts as passed. After a paint 5 ms ago the timer runs for
    // 16 - 5 = 11 ms.
    const qint64 sinceLastPaintMs = lastPaint_.isValid() ? lastPaint_.elapsed() : minRepaintGapMs;
    if (sinceLastPaintMs >= minRepaintGapMs) {
        repaintRequested_ = true;
        update();
    } else {
        deferredRepaint_.start(static_cast<int>(minRepaintGapMs - sinceLastPaintMs), this);
    }
}

void TLabel::timerEvent(QTimerEvent* event) {
    if (event->timerId() != deferredRepaint_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    deferredRepaint_.stop();
    repaintRequested_ = true;
    update();
}

void TLabel::paintEvent(QPaintEvent*) {
    repaintRequested_ = false;
    lastPaint_.start();
    // A text changed and changed back before the paint is not announced.
    if (paintedText_ != text_) {
        const QString before = std::exchange(paintedText_, text_);
        if (QAccessible::isActive())
            TLabelAccessible::announceTextChange(this, before, text_);
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, text_);
}
