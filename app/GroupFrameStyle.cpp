/*
 * Draws a group box as a rounded frame with the caption set into its top line, and reports the
 * geometry that goes with it. Painting, sub-control places and size all derive from the same
 * constants, so changing one moves the drawn frame and the contents together. drawComplexControl
 * draws the frame clipped around the caption, then the caption itself. Anything that is not a
 * group box passes to QProxyStyle.
 */
#include "app/GroupFrameStyle.h"

#include <QPainter>
#include <QStyleOption>

namespace {

// With a caption 13 pixels high, rows 0 to 12, a line at row 6 crosses its middle.
constexpr int frameTop = 6;
constexpr int frameLine = 1;
constexpr int cornerRadius = 2;
constexpr int captionLeft = 7;
constexpr int captionPadding = 1;

QRect frameRect(const QRect& box) {
    return box.adjusted(0, frameTop, 0, 0);
}

// The caption's place, as the group box reads it.
QRect captionRect(const QStyleOptionGroupBox& group) {
    return {group.rect.left() + captionLeft + captionPadding, group.rect.top(),
            group.fontMetrics.horizontalAdvance(group.text), group.fontMetrics.height()};
}

// Where the caption is drawn: centred in room for it and one space, as the caption of any
// group box is.
QRect drawnCaptionRect(const QStyleOptionGroupBox& group) {
    QRect caption = captionRect(group);
    // This size leaves out a mnemonic's ampersand, which horizontalAdvance counts, so expandedTo
    // keeps the larger: the caption never gets less room than captionRect reports.
    const QSize withSpace(group.fontMetrics.size(Qt::TextShowMnemonic, group.text + u' ').width(),
                          group.fontMetrics.height());
    caption.setSize(caption.size().expandedTo(withSpace));
    return caption;
}

// One side of the frame: a line of the frame's width between the corners, then the halves of
// the two corners' arcs that meet it.
void drawSide(QPainter* painter, Qt::Edge side, const QRectF& line, const QColor& color) {
    constexpr qreal half = frameLine / 2.0;
    constexpr qreal radius = cornerRadius;
    // The pen straddles its path, so the circle is one line width smaller than the corner's: 2 * 2
    // - 1 = 3 across. Moved in by half, 0.5, its stroke reaches the frame's outer edge.
    constexpr qreal diameter = 2 * radius - frameLine;
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawRect(line);
    // Square caps run half a pen's width past each arc's ends, so the two halves of a corner
    // overlap at the diagonal.
    painter->setPen(QPen(color, frameLine, Qt::SolidLine, Qt::SquareCap));
    painter->setBrush(Qt::NoBrush);
    // Angles run anticlockwise from three o'clock, in sixteenths of a degree for drawArc: 135 with
    // a span of -45 goes from the top left diagonal to the top.
    const auto arc = [painter](qreal left, qreal top, int startDegrees, int spanDegrees) {
        painter->drawArc(QRectF(left, top, diameter, diameter), startDegrees * 16,
                         spanDegrees * 16);
    };
    switch (side) {
    case Qt::TopEdge:
        arc(line.left() - radius + half, line.top() + half, 135, -45);
        arc(line.right() - radius + half, line.top() + half, 45, 45);
        break;
    case Qt::BottomEdge:
        arc(line.left() - radius + half, line.bottom() - 2 * radius + half, -90, -45);
        arc(line.right() - radius + half, line.bottom() - 2 * radius + half, -90, 45);
        break;
    case Qt::LeftEdge:
        arc(line.left() + half, line.top() - radius + half, 135, 45);
        arc(line.left() + half, line.bottom() - radius + half, 180, 45);
        break;
    case Qt::RightEdge:
        arc(line.right() - 2 * radius + half, line.top() - radius + half, 45, -45);
        arc(line.right() - 2 * radius + half, line.bottom() - radius + half, 315, 45);
        break;
    }
}

// Antialiased, the sides in the order in which each one covers the corners' ends of the last.
void drawFrame(QPainter* painter, const QRect& frame, const QColor& color) {
    // QRectF's right is left + width, where QRect's is one less: a frame 169 wide from 0 ends at
    // 169, not 168.
    const QRectF box(frame);
    const qreal left = box.left();
    const qreal top = box.top();
    const qreal right = box.right();
    const qreal bottom = box.bottom();
    constexpr qreal line = frameLine;
    constexpr qreal radius = cornerRadius;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    drawSide(painter, Qt::BottomEdge,
             QRectF(QPointF(left + radius, bottom - line), QPointF(right - radius, bottom)), color);
    drawSide(painter, Qt::RightEdge,
             QRectF(QPointF(right - line, top + radius), QPointF(right, bottom - radius)), color);
    drawSide(painter, Qt::LeftEdge,
             QRectF(QPointF(left, top + radius), QPointF(left + line, bottom - radius)), color);
    drawSide(painter, Qt::TopEdge,
             QRectF(QPointF(left + radius, top), QPointF(right - radius, top + line)), color);
    painter->restore();
}

} // namespace

void GroupFrameStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                         QPainter* painter, const QWidget* widget) const {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !group) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const bool hasCaption = !group->text.isEmpty();
    const QRect caption = drawnCaptionRect(*group);
    painter->save();
    // The frame is left out behind the caption and its padding.
    if (hasCaption)
        painter->setClipRegion(QRegion(group->rect) -
                               caption.adjusted(-captionPadding, 0, captionPadding, 0));
    drawFrame(painter, frameRect(group->rect), group->palette.color(QPalette::Mid));
    // Restored before the caption is drawn, or the clip would cut it away.
    painter->restore();
    if (!hasCaption)
        return;
    // The ampersand is taken out of the text either way; the style hint decides only whether its
    // letter is underlined.
    int alignment = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (!styleHint(SH_UnderlineShortcut, option, widget))
        alignment |= Qt::TextHideMnemonic;
    // A copy, so the option's palette stays as given; an invalid textColor leaves WindowText
    // unchanged.
    QPalette palette = group->palette;
    if (group->textColor.isValid())
        palette.setColor(QPalette::WindowText, group->textColor);
    drawItemText(painter, caption, alignment, palette, group->state & State_Enabled, group->text,
                 QPalette::WindowText);
}

QRect GroupFrameStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                      SubControl subControl, const QWidget* widget) const {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !group)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    switch (subControl) {
    case SC_GroupBoxFrame:
        return frameRect(group->rect);
    case SC_GroupBoxContents:
        // A group of 169 by 105 has a frame of 169 by 99 from row 6 and contents of 167 by 97 from
        // (1, 7).
        return frameRect(group->rect).adjusted(frameLine, frameLine, -frameLine, -frameLine);
    default:
        return captionRect(*group);
    }
}

QSize GroupFrameStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                        const QSize& contentsSize, const QWidget* widget) const {
    if (type != CT_GroupBox)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    // The reverse of the contents rectangle: 167 by 97 gives back 169 by 105.
    return contentsSize + QSize(2 * frameLine, frameTop + 2 * frameLine);
}
