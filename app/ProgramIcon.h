#pragma once
// The program's icon for its windows: drawn from its scalable image (ProgramIconSvg.cpp), or
// none on Windows, where the system draws the icon built into the executable as a resource
// (ProgramIconWindows.cpp, norvax-sample.rc).

#include <QApplication>
#include <QIcon>

// The icon installed beside the program (share/icons under its prefix), or the same image
// built into it when the program runs from its build folder.
QIcon programIcon(const QApplication& application);
