// Scaffolding: the detection commands replace these bodies.
#include "app/MainUnit.h"

void TMainForm::GenIRQButtonClick(QObject*) {}
void TMainForm::COSIRQButtonClick(QObject*) {}
void TMainForm::AbortButtonClick(QObject*) {}
