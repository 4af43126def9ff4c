// Scaffolding: the timing test replaces these bodies.
#include "app/MainUnit.h"

void TMainForm::GoWDGButtonClick(QObject*) {}
void TMainForm::CancelWDGButtonClick(QObject*) {}
void TMainForm::WDGPetTimer(QObject*) {}
void TMainForm::WDGWaitTimer(QObject*) {}
