#pragma once
// Gives every entry of a list the same height, whatever the style would make of the font.

#include <QStyledItemDelegate>

class FixedItemHeightDelegate : public QStyledItemDelegate {
public:
    FixedItemHeightDelegate(int itemHeight, QObject* parent)
        : QStyledItemDelegate(parent)
        , itemHeight_(itemHeight) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), itemHeight_};
    }

private:
    int itemHeight_;
};
