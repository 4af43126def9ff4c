// Scaffolding: the watchdog commands replace these bodies.
#include "app/MainUnit.h"

void TMainForm::WDGIRQButtonClick(QObject*) {}
void TMainForm::TempButtonClick(QObject*) {}
void TMainForm::StatusButtonClick(QObject*) {}
void TMainForm::RebootButtonClick(QObject*) {}
