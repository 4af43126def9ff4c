#pragma once
// What assistive technology reads of a TPanel: a pane named by the caption it draws; a panel
// without a caption has an empty name.

#include <QAccessibleWidget>

class TPanel;

class TPanelAccessible : public QAccessibleWidget {
public:
    explicit TPanelAccessible(TPanel* panel);

    QString text(QAccessible::Text t) const override;
};
