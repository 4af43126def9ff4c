#pragma once
// Who the program is outside its window: its name and version, the desktop entry that docks
// and task switchers match its window to, and its icon.

#include <QApplication>

// Sets them on the application, the window icon for every window it shows (ProgramIcon.h).
void setProgramIdentity(QApplication& application);
