/*
 * Setting a caption stores it and asks for a repaint; the paint that shows it also announces the
 * new name. Several captions set between two paints are thus announced once, as the last.
 */
#include "platform/TPanel.h"

#include "platform/AccessibleFactory.h"
#include "platform/TPanelAccessible.h"

#include <QAccessible>
#include <QPainter>

TPanel::TPanel(QWidget* parent)
    : QWidget(parent) {
    installAccessibleFactory<TPanel, TPanelAccessible>();
}

void TPanel::setCaption(const QString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    update();
}

void TPanel::paintEvent(QPaintEvent*) {
    if (paintedCaption_ != caption_) {
        // Noted even when nothing is announced, so assistive technology started later is not told
        // of an old change.
        paintedCaption_ = caption_;
        // As QLabel: the name follows the caption unless the panel has a name of its own.
        if (QAccessible::isActive() && accessibleName().isEmpty()) {
            QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&nameChanged);
        }
    }
    if (caption_.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, caption_);
}
