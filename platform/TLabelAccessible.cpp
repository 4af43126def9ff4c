/*
 * Answers assistive technology from the label's present text and font, keeping no copy, and sends
 * the events for a text that TLabel has just come to paint. Offsets count QChar units of that
 * text. characterRect and offsetAtPoint measure the same prefix widths, so a change to how TLabel
 * draws its line must be followed in both.
 */
#include "platform/TLabelAccessible.h"

#include "platform/AccessibleTextAttributes.h"
#include "platform/TLabel.h"

#include <QFontMetrics>
#include <QRect>
#include <algorithm>

TLabelAccessible::TLabelAccessible(TLabel* label)
    : QAccessibleWidget(label, QAccessible::StaticText) {}

void TLabelAccessible::announceTextChange(TLabel* label, const QString& before,
                                          const QString& after) {
    // The name follows the text unless the label was given a name of its own, as QLabel does.
    if (label->accessibleName().isEmpty()) {
        QAccessibleEvent nameChanged(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameChanged);
    }
    // An empty side makes the change a plain insertion or removal: "" to "12" inserts "12" at 0,
    // while "12" to "15" is an update of the whole text. The caller has made sure that the two
    // differ.
    if (before.isEmpty()) {
        QAccessibleTextInsertEvent inserted(label, 0, after);
        QAccessible::updateAccessibility(&inserted);
    } else if (after.isEmpty()) {
        QAccessibleTextRemoveEvent removed(label, 0, before);
        QAccessible::updateAccessibility(&removed);
    } else {
        QAccessibleTextUpdateEvent updated(label, 0, before, after);
        QAccessible::updateAccessibility(&updated);
    }
}

// The cast holds because the constructor accepts nothing but a TLabel.
TLabel* TLabelAccessible::label() const {
    return static_cast<TLabel*>(widget());
}

QAccessible::State TLabelAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
}

QString TLabelAccessible::text(QAccessible::Text t) const {
    if (t != QAccessible::Name)
        return QAccessibleWidget::text(t);
    // announceTextChange tests the same condition to decide whether the name changed, so the two
    // must stay in step.
    const QString name = widget()->accessibleName();
    return name.isEmpty() ? label()->text() : name;
}

// The cast matters: the result travels as void*, and the text interface is a second base class
// whose address differs from that of the object.
void* TLabelAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

void TLabelAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

QString TLabelAccessible::text(int startOffset, int endOffset) const {
    const QString& shown = label()->text();
    // The end is held at or after the start, so of "abc" 1 to 10 gives "bc" and 2 to 1 gives an
    // empty text.
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, shown.size());
    const qsizetype end = std::clamp<qsizetype>(endOffset, start, shown.size());
    return shown.mid(start, end - start);
}

int TLabelAccessible::characterCount() const {
    return static_cast<int>(label()->text().size());
}

// The label draws one line at its left edge, its line box on the bottom edge.
QRect TLabelAccessible::characterRect(int offset) const {
    const QString& shown = label()->text();
    if (offset < 0 || offset >= shown.size())
        return {};
    const QFontMetrics metrics(label()->font());
    const int left = metrics.horizontalAdvance(shown.left(offset));
    // In a label 20 high with a font 14 high, the box begins at y = 6.
    const QRect local(left, label()->height() - metrics.height(),
                      metrics.horizontalAdvance(shown.at(offset)), metrics.height());
    return QRect(label()->mapToGlobal(local.topLeft()), local.size());
}

int TLabelAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = label()->mapFromGlobal(point);
    if (!label()->rect().contains(local))
        return -1;
    const QString& shown = label()->text();
    const QFontMetrics metrics(label()->font());
    // Finds the first character whose right edge lies beyond the point. With characters 6 wide, x
    // = 7 passes over offset 0 and gives 1; a point right of the text gives -1.
    for (int offset = 0; offset < shown.size(); ++offset)
        if (local.x() < metrics.horizontalAdvance(shown.left(offset + 1)))
            return offset;
    return -1;
}

QString TLabelAccessible::attributes(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    return accessibleTextAttributes(label()->font());
}
