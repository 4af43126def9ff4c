/*
 * Qt's update handler is a plain function pointer with no room for an object, so the static record
 * callback writes to one list that the whole process shares. The constructor and destructor swap
 * the handler and empty that list, and the about queries copy matches out of it. Recorders
 * therefore must not overlap, since a second one would clear what the first had gathered.
 */
#include "support/AccessibleEventRecorder.h"

#include <QAccessibleInterface>

namespace {

std::vector<RecordedAnnouncement>& recorded() {
    static std::vector<RecordedAnnouncement> announcements;
    return announcements;
}

} // namespace

AccessibleEventRecorder::AccessibleEventRecorder()
    : previousHandler_(QAccessible::installUpdateHandler(&AccessibleEventRecorder::record)) {
    recorded().clear();
}

// Puts back the handler that the constructor replaced; until then that handler receives no events,
// because record does not pass them on.
AccessibleEventRecorder::~AccessibleEventRecorder() {
    QAccessible::installUpdateHandler(previousHandler_);
    recorded().clear();
}

void AccessibleEventRecorder::record(QAccessibleEvent* event) {
    RecordedAnnouncement announcement{event->type(), event->object(), {}, {}, {}};
    // The name is copied now because it may change before the test looks; without an interface it
    // stays empty.
    if (QAccessibleInterface* iface = event->accessibleInterface())
        announcement.nameThen = iface->text(QAccessible::Name);
    // The event type decides which subclass the casts below may assume; other types leave both
    // texts empty.
    switch (event->type()) {
    case QAccessible::TextInserted:
        announcement.inserted = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        announcement.removed = static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
        break;
    case QAccessible::TextUpdated:
        announcement.removed = static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved();
        announcement.inserted = static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
        break;
    default:
        break;
    }
    recorded().push_back(announcement);
}

std::vector<RecordedAnnouncement> AccessibleEventRecorder::about(const QObject* object) const {
    std::vector<RecordedAnnouncement> found;
    for (const RecordedAnnouncement& announcement : recorded())
        if (announcement.object == object)
            found.push_back(announcement);
    return found;
}

std::vector<RecordedAnnouncement> AccessibleEventRecorder::about(const QObject* object,
                                                                 QAccessible::Event type) const {
    std::vector<RecordedAnnouncement> found;
    for (const RecordedAnnouncement& announcement : about(object))
        if (announcement.type == type)
            found.push_back(announcement);
    return found;
}
