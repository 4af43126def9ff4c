// The window's controls with their designed places, captions and settings, and the binding
// of their events to the handlers. Sizes are pixels for a font 13 pixels high.

#include "app/Anchors.h"
#include "app/DropDownListStyle.h"
#include "app/FixedItemHeightDelegate.h"
#include "app/GroupFrameStyle.h"
#include "app/MainUnit.h"
#include "platform/HandlerGuard.h"
#include "platform/TPanel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QListView>
#include <QPalette>

namespace {

constexpr int clientWidth = 600;
constexpr int clientHeight = 385;
constexpr int comboItemHeight = 13;

template <class Control>
Control* place(Control* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(left, top, width, height);
    return control;
}

template <class Control>
Control* placeWithCaption(Control* control, const char* name, const char* caption, int left,
                          int top, int width, int height) {
    control->setText(QLatin1String(caption));
    return place(control, name, left, top, width, height);
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                        int width, int height) {
    auto* button =
        placeWithCaption(new QPushButton(parent), name, caption, left, top, width, height);
    // Neither the window's default nor its cancel button: Enter and Escape press nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QGroupBox* makeGroup(QWidget* parent, QStyle* frameStyle, const char* name, const char* caption,
                     int left, int top, int width, int height) {
    auto* group = place(new QGroupBox(parent), name, left, top, width, height);
    group->setTitle(QLatin1String(caption));
    // The caption sits on the frame's top line, so the controls' places inside the group
    // leave the room they were laid out for.
    group->setStyle(frameStyle);
    return group;
}

TLabel* makeLabel(QWidget* parent, const char* name, int left, int top, int width, int height) {
    return place(new TLabel(parent), name, left, top, width, height);
}

// The stand-in for "MS Sans Serif" at a character height of 11 pixels.
QFont windowFont() {
    QFont font;
    for (const char* face : {"DejaVu Sans", "Liberation Sans"}) {
        if (QFontDatabase::hasFamily(QLatin1String(face))) {
            font.setFamily(QLatin1String(face));
            break;
        }
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    return font;
}

void bindClick(TMainForm* form, QPushButton* button, void (TMainForm::*handler)(QObject*)) {
    QObject::connect(button, &QPushButton::clicked, form, [form, button, handler] {
        HandlerGuard::runHandler([form, button, handler] { (form->*handler)(button); });
    });
}

} // namespace

void TMainForm::buildControls() {
    setWindowTitle(QStringLiteral("NORVAX Sample"));
    resize(clientWidth, clientHeight);
    setFont(windowFont());
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setAutoFillBackground(true);

    LogMemo = place(new TMemo(this), "LogMemo", 369, 40, 231, 345);
    LogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LogMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LogMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    LogMemo->setReadOnly(false);
    LogMemo->setTabChangesFocus(true);

    Panel2 = place(new TPanel(this), "Panel2", 0, 0, 600, 40);
    Panel2->setCaption(QStringLiteral("Panel2"));

    CardCombo = place(new QComboBox(Panel2), "CardCombo", 8, 8, 584, 21);
    CardCombo->setEditable(false);
    CardCombo->setItemDelegate(new FixedItemHeightDelegate(comboItemHeight, CardCombo));
    // Every entry has that height, so the list lays out 65,536 cards without asking each.
    if (auto* list = qobject_cast<QListView*>(CardCombo->view()))
        list->setUniformItemSizes(true);
    auto* dropDown = new DropDownListStyle;
    dropDown->setParent(CardCombo);
    CardCombo->setStyle(dropDown);

    ControlPanel = place(new TPanel(this), "ControlPanel", 0, 40, 369, 345);
    auto* groupFrame = new GroupFrameStyle;
    groupFrame->setParent(this);

    WDGGroup = makeGroup(ControlPanel, groupFrame, "WDGGroup", "Watchdog", 188, 0, 169, 337);
    StatusLabel = makeLabel(WDGGroup, "StatusLabel", 8, 272, 153, 17);
    TempLabel = makeLabel(WDGGroup, "TempLabel", 8, 216, 153, 17);
    WDGIRQButton = makeButton(WDGGroup, "WDGIRQButton", "Handle Watchdog IRQ", 8, 16, 153, 24);
    SoftRestartRadio = placeWithCaption(new QRadioButton(WDGGroup), "SoftRestartRadio",
                                        "\"Soft\" Restart", 8, 56, 153, 16);
    MostlySoftRestartRadio = placeWithCaption(new QRadioButton(WDGGroup), "MostlySoftRestartRadio",
                                              "\"Mostly Soft\" Restart", 8, 40, 153, 16);
    DisableWDGCheck = placeWithCaption(new QCheckBox(WDGGroup), "DisableWDGCheck",
                                       "Disable Watchdog Timer", 8, 88, 153, 16);
    NoRestartRadio = placeWithCaption(new QRadioButton(WDGGroup), "NoRestartRadio",
                                      "Do Not Restart", 8, 72, 153, 16);
    GoWDGButton = makeButton(WDGGroup, "GoWDGButton", "Test Watchdog Timing", 8, 120, 153, 25);
    CancelWDGButton =
        makeButton(WDGGroup, "CancelWDGButton", "Cancel Watchdog Timing", 8, 152, 153, 25);
    TempButton = makeButton(WDGGroup, "TempButton", "Read Temp", 8, 192, 153, 25);
    StatusButton = makeButton(WDGGroup, "StatusButton", "Read Status", 8, 248, 153, 25);
    RebootButton = makeButton(WDGGroup, "RebootButton", "Reboot", 8, 304, 153, 25);

    // The three radio buttons share WDGGroup and so form one exclusive set, whose selected
    // button is its only tab stop.
    SoftRestartRadio->setChecked(true);
    DisableWDGCheck->setChecked(false);

    COSGroup = makeGroup(ControlPanel, groupFrame, "COSGroup", "Change-Of-State", 8, 128, 169, 65);
    COSDataLabel = makeLabel(COSGroup, "COSDataLabel", 8, 40, 153, 17);
    COSIRQButton = makeButton(COSGroup, "COSIRQButton", "Detect COS IRQs", 8, 16, 153, 25);

    GenGroup = makeGroup(ControlPanel, groupFrame, "GenGroup", "Generic", 8, 0, 169, 105);
    GenIRQLabel = makeLabel(GenGroup, "GenIRQLabel", 8, 40, 153, 17);
    GenIRQButton = makeButton(GenGroup, "GenIRQButton", "Detect Generic IRQs", 8, 16, 153, 25);
    AbortButton = makeButton(GenGroup, "AbortButton", "Abort IRQ Detect", 8, 72, 153, 25);

    WDGTime = new TTimer(this);
    WDGTime->setObjectName(QStringLiteral("WDGTime"));
    WDGTime->SetEnabled(false);
    WDGTime->SetInterval(100);
    WDGTime->SetOnTimer(BoundHandler(this, &TMainForm::WDGPetTimer));

    // The top strip and the left column keep their size; the log view takes the rest.
    auto* windowAnchors = new Anchors(this);
    windowAnchors->anchor(Panel2, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    windowAnchors->anchor(ControlPanel, Qt::LeftEdge | Qt::TopEdge | Qt::BottomEdge);
    windowAnchors->anchor(LogMemo, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    auto* stripAnchors = new Anchors(Panel2);
    stripAnchors->anchor(CardCombo, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    // Tab order: the window's LogMemo, Panel2, ControlPanel; inside ControlPanel WDGGroup,
    // COSGroup, GenGroup; each group's controls in their own order.
    QWidget* const tabOrder[] = {
        LogMemo,         CardCombo,      WDGIRQButton, SoftRestartRadio, MostlySoftRestartRadio,
        DisableWDGCheck, NoRestartRadio, GoWDGButton,  CancelWDGButton,  TempButton,
        StatusButton,    RebootButton,   COSIRQButton, GenIRQButton,     AbortButton};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TMainForm::bindHandlers() {
    bindClick(this, GenIRQButton, &TMainForm::GenIRQButtonClick);
    bindClick(this, AbortButton, &TMainForm::AbortButtonClick);
    bindClick(this, COSIRQButton, &TMainForm::COSIRQButtonClick);
    bindClick(this, WDGIRQButton, &TMainForm::WDGIRQButtonClick);
    bindClick(this, GoWDGButton, &TMainForm::GoWDGButtonClick);
    bindClick(this, CancelWDGButton, &TMainForm::CancelWDGButtonClick);
    bindClick(this, TempButton, &TMainForm::TempButtonClick);
    bindClick(this, StatusButton, &TMainForm::StatusButtonClick);
    bindClick(this, RebootButton, &TMainForm::RebootButtonClick);
    // Only a choice of the user fires activated; setting the selection from code does not.
    connect(CardCombo, &QComboBox::activated, this,
            [this] { HandlerGuard::runHandler([this] { CardComboChange(CardCombo); }); });
#ifndef QT_NO_SESSIONMANAGER
    // A log-off or shutdown asks the same question as a close: the pending requests end and
    // the session manager is never asked to wait.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
        bool CanClose = true;
        HandlerGuard::runHandler([this, &CanClose] { FormCloseQuery(this, CanClose); });
    });
#endif
}
