#pragma once
// Who the program is outside its window: its name and version, the desktop entry that docks
// and task switchers match its window to, and its icon.

#include <QApplication>

class QWidget;

// Sets its name, version and desktop entry on the application.
void setProgramIdentity();

// Gives every window of the application the program's icon (ProgramIcon.h) once the given
// window has drawn itself for the first time. Drawn from SVG at eight sizes and sent to the X
// server, the icon took more time than a tenth of the whole start-up, so the window appears
// without waiting for it.
void setWindowIconOnceDrawn(QWidget& window);
