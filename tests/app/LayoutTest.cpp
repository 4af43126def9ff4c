// The window as built: every control's name, kind, parent, caption and place, the initial
// settings, the radio set, the tab order and how the layout follows a resize.

#include "platform/TPanel.h"
#include "support/EventPump.h"
#include "support/MainFormFixture.h"
#include "support/TestNames.h"
#include "support/TestRacks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontInfo>
#include <QTest>

using namespace testracks;

namespace {

struct ControlRow {
    const char* name;
    QWidget* (*member)(TMainForm&);
    const char* className;
    const char* parentName; // nullptr: the window
    const char* caption;    // nullptr: content set at run time, checked by the view's tests
    QRect geometry;
};

void PrintTo(const ControlRow& row, std::ostream* out) {
    *out << row.name;
}

#define CONTROL(name)                                                                              \
#name, [](TMainForm & form) -> QWidget* {                                                      \
        return form.name;                                                                          \
    }

const ControlRow controlRows[] = {
    {CONTROL(LogMemo), "TMemo", nullptr, nullptr, {369, 40, 231, 345}},
    {CONTROL(Panel2), "TPanel", nullptr, "Panel2", {0, 0, 600, 40}},
    {CONTROL(CardCombo), "QComboBox", "Panel2", nullptr, {8, 8, 584, 21}},
    {CONTROL(ControlPanel), "TPanel", nullptr, "", {0, 40, 369, 345}},
    {CONTROL(WDGGroup), "QGroupBox", "ControlPanel", "Watchdog", {188, 0, 169, 337}},
    {CONTROL(StatusLabel), "TLabel", "WDGGroup", "", {8, 272, 153, 17}},
    {CONTROL(TempLabel), "TLabel", "WDGGroup", "", {8, 216, 153, 17}},
    {CONTROL(WDGIRQButton), "QPushButton", "WDGGroup", "Handle Watchdog IRQ", {8, 16, 153, 24}},
    {CONTROL(SoftRestartRadio), "QRadioButton", "WDGGroup", "\"Soft\" Restart", {8, 56, 153, 16}},
    {CONTROL(MostlySoftRestartRadio),
     "QRadioButton",
     "WDGGroup",
     "\"Mostly Soft\" Restart",
     {8, 40, 153, 16}},
    {CONTROL(DisableWDGCheck), "QCheckBox", "WDGGroup", "Disable Watchdog Timer", {8, 88, 153, 16}},
    {CONTROL(NoRestartRadio), "QRadioButton", "WDGGroup", "Do Not Restart", {8, 72, 153, 16}},
    {CONTROL(GoWDGButton), "QPushButton", "WDGGroup", "Test Watchdog Timing", {8, 120, 153, 25}},
    {CONTROL(CancelWDGButton),
     "QPushButton",
     "WDGGroup",
     "Cancel Watchdog Timing",
     {8, 152, 153, 25}},
    {CONTROL(TempButton), "QPushButton", "WDGGroup", "Read Temp", {8, 192, 153, 25}},
    {CONTROL(StatusButton), "QPushButton", "WDGGroup", "Read Status", {8, 248, 153, 25}},
    {CONTROL(RebootButton), "QPushButton", "WDGGroup", "Reboot", {8, 304, 153, 25}},
    {CONTROL(COSGroup), "QGroupBox", "ControlPanel", "Change-Of-State", {8, 128, 169, 65}},
    {CONTROL(COSDataLabel), "TLabel", "COSGroup", "", {8, 40, 153, 17}},
    {CONTROL(COSIRQButton), "QPushButton", "COSGroup", "Detect COS IRQs", {8, 16, 153, 25}},
    {CONTROL(GenGroup), "QGroupBox", "ControlPanel", "Generic", {8, 0, 169, 105}},
    {CONTROL(GenIRQLabel), "TLabel", "GenGroup", "", {8, 40, 153, 17}},
    {CONTROL(GenIRQButton), "QPushButton", "GenGroup", "Detect Generic IRQs", {8, 16, 153, 25}},
    {CONTROL(AbortButton), "QPushButton", "GenGroup", "Abort IRQ Detect", {8, 72, 153, 25}},
};

#undef CONTROL

QString captionOf(QWidget* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(control))
        return group->title();
    if (auto* panel = qobject_cast<TPanel*>(control))
        return panel->caption();
    if (auto* label = qobject_cast<TLabel*>(control))
        return label->text();
    return QStringLiteral("<no caption>");
}

// A card whose query failed changes no caption or label of the layout.
simrack::RackDescription blankCardRack() {
    return rackOf({failingCard("Broken", 0x300)});
}

} // namespace

class ControlLayoutTest : public MainFormFixture,
                          public ::testing::WithParamInterface<ControlRow> {};

TEST_P(ControlLayoutTest, NameKindParentCaptionAndPlace) {
    const ControlRow& row = GetParam();
    TMainForm& form = startWindow(blankCardRack());
    QWidget* control = row.member(form);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->objectName(), QLatin1String(row.name));
    EXPECT_STREQ(control->metaObject()->className(), row.className);
    EXPECT_EQ(form.findChild<QWidget*>(QLatin1String(row.name)), control);
    const QWidget* expectedParent =
        row.parentName ? form.findChild<QWidget*>(QLatin1String(row.parentName)) : &form;
    EXPECT_EQ(control->parentWidget(), expectedParent);
    if (row.caption) {
        EXPECT_EQ(captionOf(control), QLatin1String(row.caption));
    }

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(control->geometry(), row.geometry);
}

INSTANTIATE_TEST_SUITE_P(EveryControl, ControlLayoutTest, ::testing::ValuesIn(controlRows),
                         testnames::byName);

using WindowLayoutTest = MainFormFixture;

TEST_F(WindowLayoutTest, WindowCaptionSizeFontAndBackground) {
    TMainForm& form = startWindow(blankCardRack());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(form.windowTitle(), "NORVAX Sample");
    EXPECT_EQ(form.size(), QSize(600, 385));
    EXPECT_TRUE(form.isWindow());
    EXPECT_EQ(form.minimumSize(), QSize(0, 0));
    EXPECT_EQ(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    const QFontInfo font(form.font());
    EXPECT_TRUE(font.family() == "DejaVu Sans" || font.family() == "Liberation Sans")
        << font.family().toStdString();
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_FALSE(font.bold());
    EXPECT_FALSE(font.italic());
    // One font for the window and all its controls.
    EXPECT_EQ(form.GenIRQButton->font(), form.font());
    EXPECT_EQ(form.CardCombo->font(), form.font());

    EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
}

TEST_F(WindowLayoutTest, InitialSettingsOfControlsAndTimer) {
    TMainForm& form = startWindow(blankCardRack());

    EXPECT_TRUE(form.SoftRestartRadio->isChecked());
    EXPECT_FALSE(form.MostlySoftRestartRadio->isChecked());
    EXPECT_FALSE(form.NoRestartRadio->isChecked());
    EXPECT_FALSE(form.DisableWDGCheck->isChecked());

    EXPECT_EQ(form.LogMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.LogMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form.LogMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_FALSE(form.LogMemo->isReadOnly());

    EXPECT_FALSE(form.CardCombo->isEditable());
    EXPECT_EQ(form.CardCombo->view()->sizeHintForRow(0), 13);

    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    }
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
        EXPECT_FALSE(button->text().contains('&')) << button->objectName().toStdString();

    ASSERT_NE(form.WDGTime, nullptr);
    EXPECT_EQ(form.WDGTime->objectName(), "WDGTime");
    EXPECT_EQ(form.WDGTime->parent(), &form);
    EXPECT_FALSE(form.WDGTime->Enabled());
    EXPECT_FALSE(form.WDGTime->CountdownActive());
    EXPECT_EQ(form.WDGTime->Interval(), 100u);
    EXPECT_EQ(form.WDGTime->Tag, 0);
    EXPECT_TRUE(form.WDGTime->OnTimer() == BoundHandler(&form, &TMainForm::WDGPetTimer));
}

// A desktop drop-down list: below its box, a screenful of entries at a time with the selected
// one among them, however many cards there are (a list sized to every entry measures each one
// whenever it opens).
TEST_F(WindowLayoutTest, CardListDropsDownBelowItsBoxAScreenfulAtATime) {
    std::vector<simrack::CardDescription> cards;
    for (uint32_t card = 0; card < 300; ++card)
        cards.push_back(genericCard("Card " + std::to_string(card), 0x300 + card));
    TMainForm& form = startWindow(rackOf(cards));
    form.move(0, 0);
    form.CardCombo->setCurrentIndex(150);

    form.CardCombo->showPopup();
    QAbstractItemView* list = form.CardCombo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const int boxBottom = form.CardCombo->mapToGlobal(form.CardCombo->rect().bottomLeft()).y();
    EXPECT_GE(list->window()->geometry().top(), boxBottom);
    const int entryHeight = list->sizeHintForRow(0);
    EXPECT_LE(list->viewport()->height(), form.CardCombo->maxVisibleItems() * entryHeight);
    EXPECT_GE(list->viewport()->height(), 2 * entryHeight);
    const QRect selected = list->visualRect(list->currentIndex());
    EXPECT_EQ(list->currentIndex().row(), 150);
    EXPECT_TRUE(list->viewport()->rect().contains(selected)) << selected.y();
    form.CardCombo->hidePopup();
}

TEST_F(WindowLayoutTest, RadioButtonsExcludeOneAnotherAndLeaveTheCheckBox) {
    TMainForm& form = startWindow(rackOf({watchdogCard("Watchdog", 0x240)}));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.DisableWDGCheck->setChecked(true);

    QRadioButton* radios[] = {form.SoftRestartRadio, form.MostlySoftRestartRadio,
                              form.NoRestartRadio};
    for (QRadioButton* clicked :
         {form.MostlySoftRestartRadio, form.NoRestartRadio, form.SoftRestartRadio}) {
        QTest::mouseClick(clicked, Qt::LeftButton);
        for (QRadioButton* radio : radios)
            EXPECT_EQ(radio->isChecked(), radio == clicked)
                << "after clicking " << clicked->objectName().toStdString();
        EXPECT_TRUE(form.DisableWDGCheck->isChecked());
    }
}

namespace {

// The names of the controls that the Tab key visits from LogMemo, until it is back there.
QStringList tabRound(TMainForm& form) {
    form.LogMemo->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(pumpEventsUntil([&] { return QApplication::focusWidget() == form.LogMemo; }));
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int presses = 0; presses < 40; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return visited << "<none>";
        visited << focus->objectName();
        if (focus == form.LogMemo)
            break;
    }
    return visited;
}

} // namespace

class TabOrderTest : public MainFormFixture {
protected:
    TMainForm& shownWindow(const simrack::RackDescription& rack) {
        TMainForm& form = startWindow(rack);
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        return form;
    }
};

TEST_F(TabOrderTest, WatchdogCardVisitsWatchdogThenGenericGroup) {
    TMainForm& form = shownWindow(rackOf({watchdogCard("Watchdog", 0x240)}));
    EXPECT_EQ(
        tabRound(form),
        QStringList({"LogMemo", "CardCombo", "WDGIRQButton", "SoftRestartRadio", "DisableWDGCheck",
                     "GoWDGButton", "CancelWDGButton", "TempButton", "StatusButton", "RebootButton",
                     "GenIRQButton", "AbortButton", "LogMemo"}));

    // The selected radio button is the set's only tab stop, at its own place in the order.
    QTest::mouseClick(form.NoRestartRadio, Qt::LeftButton);
    EXPECT_EQ(
        tabRound(form),
        QStringList({"LogMemo", "CardCombo", "WDGIRQButton", "DisableWDGCheck", "NoRestartRadio",
                     "GoWDGButton", "CancelWDGButton", "TempButton", "StatusButton", "RebootButton",
                     "GenIRQButton", "AbortButton", "LogMemo"}));
}

TEST_F(TabOrderTest, ChangeOfStateCardVisitsItsGroupThenGenericGroup) {
    TMainForm& form = shownWindow(rackOf({cosCard("COS", 0x300)}));
    EXPECT_EQ(tabRound(form), QStringList({"LogMemo", "CardCombo", "COSIRQButton", "GenIRQButton",
                                           "AbortButton", "LogMemo"}));
}

TEST_F(TabOrderTest, WithoutCardsOnlyTheListAndTheLogView) {
    TMainForm& form = shownWindow(rackOf({}));
    EXPECT_EQ(tabRound(form), QStringList({"LogMemo", "CardCombo", "LogMemo"}));
}

struct ResizeCase {
    const char* name;
    QSize client;
};

void PrintTo(const ResizeCase& c, std::ostream* out) {
    *out << c.name;
}

class ResizeTest : public MainFormFixture, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeTest, StripAndColumnKeepTheirSizeAndTheLogViewTakesTheRest) {
    TMainForm& form = startWindow(rackOf({watchdogCard("Watchdog", 0x240)}));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Out to the new size and back to the designed one.
    for (const QSize client : {GetParam().client, QSize(600, 385)}) {
        form.resize(client);
        ASSERT_TRUE(pumpEventsUntil([&] { return form.size() == client; }));
        const int width = client.width();
        const int height = client.height();

        EXPECT_EQ(form.Panel2->geometry(), QRect(0, 0, width, 40));
        EXPECT_EQ(form.CardCombo->geometry(), QRect(8, 8, width - 16, 21));
        EXPECT_EQ(form.ControlPanel->geometry(), QRect(0, 40, 369, height - 40));
        // Narrower than the left column, the log view has no width left.
        EXPECT_EQ(form.LogMemo->geometry(), QRect(369, 40, std::max(0, width - 369), height - 40));
        EXPECT_EQ(form.GenGroup->geometry(), QRect(8, 0, 169, 105));
        EXPECT_EQ(form.COSGroup->geometry(), QRect(8, 128, 169, 65));
        EXPECT_EQ(form.WDGGroup->geometry(), QRect(188, 0, 169, 337));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeTest,
                         ::testing::Values(ResizeCase{"Wider", {900, 600}},
                                           ResizeCase{"Narrower", {450, 300}},
                                           ResizeCase{"NarrowerThanTheColumn", {300, 200}}),
                         testnames::byName);
