#pragma once
// Takes the place of Qt's bridge to assistive technology in widget tests: while it lives,
// every announcement is recorded, with the name its object had when it was made, and the text
// it tells of. Qt makes announcements only while its accessibility is active, which takes a
// platform with a bridge (X with an accessibility bus; not the offscreen platform).

#include <QAccessible>
#include <QObject>
#include <QString>
#include <vector>

struct RecordedAnnouncement {
    QAccessible::Event type;
    const QObject* object;
    QString nameThen;
    QString removed;  // text events: what was removed, and
    QString inserted; // what was inserted
};

class AccessibleEventRecorder {
public:
    AccessibleEventRecorder();
    ~AccessibleEventRecorder();
    AccessibleEventRecorder(const AccessibleEventRecorder&) = delete;
    AccessibleEventRecorder& operator=(const AccessibleEventRecorder&) = delete;

    // The announcements about object, oldest first.
    std::vector<RecordedAnnouncement> about(const QObject* object) const;
    // Those of one type.
    std::vector<RecordedAnnouncement> about(const QObject* object, QAccessible::Event type) const;

private:
    static void record(QAccessibleEvent* event);

    QAccessible::UpdateHandler previousHandler_;
};
