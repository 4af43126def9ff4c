#pragma once
// A list's popup that drops down below its box and shows a screenful of entries, as a desktop
// drop-down list does, rather than one laid over the box and sized to every entry: that one
// measures every entry's text and height each time it opens, which takes longer than a user
// waits once there are tens of thousands of them.

#include <QProxyStyle>

class DropDownListStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
