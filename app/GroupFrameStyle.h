#pragma once
// A group box as a desktop group box draws it: a thin rounded frame in the palette's mid
// shade whose top line runs through the caption, 6 pixels down, the caption 7 pixels from the
// left and the frame left out behind it. The group's controls keep the places they were laid
// out for, one pixel inside the frame. It draws only group boxes; everything else goes to the
// base style, and the controls inside keep the window's style and font.

#include <QProxyStyle>

class GroupFrameStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget) const override;
};
