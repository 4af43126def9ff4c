// The one-shot commands of a watchdog card: handling its next interrupt, reading its
// temperature and status, and rebooting the computer. Each acts on the selected card.

#include "app/MainUnit.h"
#include "driver/NORVAX.h"
#include "watchdog/ActionCode.h"
#include "watchdog/GeneralNumberFormat.h"
#include "watchdog/StatusText.h"

#include <QLocale>

void TMainForm::WDGIRQButtonClick(QObject*) {
    const int32_t card = CardCombo->currentIndex();
    const uint32_t action =
        actionCode(SoftRestartRadio->isChecked(), MostlySoftRestartRadio->isChecked(),
                   DisableWDGCheck->isChecked());
    WDGHandleIRQ(static_cast<uint32_t>(card), action);
    AddLog(card, "Watchdog IRQ handler started, press \"Abort IRQ Detect\" to cancel.");
}

void TMainForm::TempButtonClick(QObject*) {
    const int32_t card = CardCombo->currentIndex();
    const double temperature = WDGReadTemp(static_cast<uint32_t>(card));
    const std::string separator = QLocale::system().decimalPoint().toStdString();
    TempLabel->setText(QString::fromStdString(generalNumberFormat(temperature, separator)));
}

void TMainForm::StatusButtonClick(QObject*) {
    const int32_t card = CardCombo->currentIndex();
    const uint32_t status = WDGReadStatus(static_cast<uint32_t>(card));
    StatusLabel->setText(QString::fromStdString(statusText(status)));
}

void TMainForm::RebootButtonClick(QObject*) {
    const uint32_t underWay = EmergencyReboot();
    // The card is taken only now: the selection may have changed while the call ran.
    const int32_t card = CardCombo->currentIndex();
    AddLog(card, underWay != 0 ? "Rebooting..." : "Reboot failed.");
}
