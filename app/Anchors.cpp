/*
 * Watches the container's events and repositions the recorded controls on each resize. The edge
 * distances are measured once, when a control is anchored, and later resizes compute from them, so
 * a stretched control squeezed to nothing regains its length when the container grows again.
 */
#include "app/Anchors.h"

#include <QEvent>
#include <QResizeEvent>
#include <algorithm>

namespace {

// One axis of a control: where it starts and how long it is, given its distances to the two
// edges of the container on that axis.
std::pair<int, int> placeOnAxis(int start, int length, int containerLength, bool nearAnchored,
                                bool farAnchored, int nearDistance, int farDistance) {
    // Stretched between both edges: with distances 369 and 0, a container grown from 600 to 700
    // gives a length of 331. The length stops at 0 once the distances exceed the container.
    if (nearAnchored && farAnchored)
        return {nearDistance, std::max(0, containerLength - nearDistance - farDistance)};
    if (farAnchored)
        return {containerLength - farDistance - length, length};
    // Coordinates count from the near edge, so a control held there, or by neither edge, stays
    // put.
    return {start, length};
}

} // namespace

Anchors::Anchors(QWidget* container)
    : QObject(container)
    , container_(container) {
    container->installEventFilter(this);
}

void Anchors::anchor(QWidget* control, Qt::Edges edges) {
    const QRect geometry = control->geometry();
    const QSize size = container_->size();
    // Far distances use left plus width, because QRect::right() is one less than that.
    anchored_.push_back({control, edges,
                         QMargins(geometry.left(), geometry.top(),
                                  size.width() - geometry.left() - geometry.width(),
                                  size.height() - geometry.top() - geometry.height())});
}

bool Anchors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == container_ && event->type() == QEvent::Resize)
        apply(static_cast<QResizeEvent*>(event)->size());
    // False lets the container handle the event as well.
    return false;
}

void Anchors::apply(QSize containerSize) {
    for (const Anchored& item : anchored_) {
        // The QPointer turns null once its control is destroyed.
        if (!item.control)
            continue;
        const QRect geometry = item.control->geometry();
        const auto [left, width] =
            placeOnAxis(geometry.left(), geometry.width(), containerSize.width(),
                        item.edges.testFlag(Qt::LeftEdge), item.edges.testFlag(Qt::RightEdge),
                        item.distances.left(), item.distances.right());
        const auto [top, height] =
            placeOnAxis(geometry.top(), geometry.height(), containerSize.height(),
                        item.edges.testFlag(Qt::TopEdge), item.edges.testFlag(Qt::BottomEdge),
                        item.distances.top(), item.distances.bottom());
        item.control->setGeometry(left, top, width, height);
    }
}
