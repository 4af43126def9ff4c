#pragma once
// What assistive technology reads of the window itself: a top-level window (a frame) named by
// its caption, as Qt tells of its main windows; a plain Qt widget would read as a filler.

#include <QAccessibleWidget>

class TMainForm;

class MainFormAccessible : public QAccessibleWidget {
public:
    explicit MainFormAccessible(TMainForm* form);
};
