#pragma once
// Keeps controls at fixed distances from chosen edges of their container as it is resized:
// a control anchored to two opposite edges grows and shrinks with the container, one anchored
// to a single edge keeps its size and its distance to it.
// Unlike a layout, this puts no size limits on the container.

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <vector>

class Anchors : public QObject {
public:
    // Owned by container and applied whenever it is resized.
    explicit Anchors(QWidget* container);

    // Records the control's present distances to the container's edges, so the control's
    // geometry and the container's size must be the designed ones when this is called.
    void anchor(QWidget* control, Qt::Edges edges);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QPointer<QWidget> control;
        Qt::Edges edges;
        QMargins distances;
    };

    void apply(QSize containerSize);

    QWidget* container_;
    std::vector<Anchored> anchored_;
};
