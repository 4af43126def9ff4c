#pragma once
// The one window of the program and how its parts meet.
//
// TMainForm owns the 25 controls and binds their events to the handlers below; every handler
// runs on the main thread through HandlerGuard, so an error escaping one shows the error box
// and the program goes on. The handlers live in the folders of their subsystems: cards/
// (FormCreate, the card log and the view refresh), irq/ (detection commands; the workers in
// IRQThreadUnit reach the window only through the blocking hand-over of TThread), watchdog/
// (watchdog commands and the timing test on WDGTime). All per-card state is in Cards.

#include "cards/CardTable.h"
#include "platform/TLabel.h"
#include "platform/TMemo.h"
#include "platform/TTimer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <cstdint>
#include <string>

class TPanel;
class QCloseEvent;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // Sets MainForm, builds every control, binds the handlers and runs FormCreate.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    TMemo* LogMemo;
    TPanel* Panel2;
    QComboBox* CardCombo;
    TPanel* ControlPanel;
    QGroupBox* WDGGroup;
    QPushButton* WDGIRQButton;
    QRadioButton* SoftRestartRadio;
    QRadioButton* MostlySoftRestartRadio;
    QCheckBox* DisableWDGCheck;
    QRadioButton* NoRestartRadio;
    QPushButton* GoWDGButton;
    QPushButton* CancelWDGButton;
    QPushButton* TempButton;
    QPushButton* StatusButton;
    QPushButton* RebootButton;
    QGroupBox* COSGroup;
    TLabel* COSDataLabel;
    QPushButton* COSIRQButton;
    QGroupBox* GenGroup;
    TLabel* GenIRQLabel;
    QPushButton* GenIRQButton;
    QPushButton* AbortButton;
    TLabel* StatusLabel;
    TLabel* TempLabel;
    TTimer* WDGTime;

    // Event handlers; each takes the object that raised the event and does not use it.
    void GenIRQButtonClick(QObject* Sender);              // irq/
    void FormCreate(QObject* Sender);                     // cards/
    void AbortButtonClick(QObject* Sender);               // irq/
    void FormCloseQuery(QObject* Sender, bool& CanClose); // app/
    void COSIRQButtonClick(QObject* Sender);              // irq/
    void WDGIRQButtonClick(QObject* Sender);              // watchdog/
    void GoWDGButtonClick(QObject* Sender);               // watchdog/
    void CancelWDGButtonClick(QObject* Sender);           // watchdog/
    void TempButtonClick(QObject* Sender);                // watchdog/
    void StatusButtonClick(QObject* Sender);              // watchdog/
    void RebootButtonClick(QObject* Sender);              // watchdog/
    void CardComboChange(QObject* Sender);                // cards/
    void WDGPetTimer(QObject* Sender);                    // watchdog/
    void WDGWaitTimer(QObject* Sender);                   // watchdog/

signals:
    // FormCloseQuery has let the window close: from here on it is closing for good.
    void closeAccepted();

protected:
    // A close request of any kind runs FormCloseQuery.
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TIRQThread;
    friend struct MainFormTestAccess;

    // The only ways to change a card's log, change-of-state data and interrupt count; each
    // refreshes the view when its card is the selected one. cards/CardLog.cpp
    void AddLog(int32_t card, const std::string& message);
    void SetCOSData(int32_t card, const TCOSData& data);
    void CountIRQ(int32_t card);

    void buildControls(); // app/MainFormLayout.cpp
    void bindHandlers();  // app/MainFormLayout.cpp
};

// The one window, set as soon as the window object exists and valid until it is destroyed.
extern TMainForm* MainForm;
