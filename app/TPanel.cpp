/*
 * Stores a caption and paints it centred over the whole widget; a changed caption schedules a
 * repaint, an equal one does nothing.
 */
#include "app/TPanel.h"

#include <QPainter>

TPanel::TPanel(QWidget* parent)
    : QWidget(parent) {}

void TPanel::setCaption(const QString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    update();
}

void TPanel::paintEvent(QPaintEvent*) {
    if (caption_.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, caption_);
}
