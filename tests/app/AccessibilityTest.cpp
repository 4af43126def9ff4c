// The window as assistive technology reads it through Qt's accessibility interface: every
// control's role, name, states and place; the labels, the panels and the log view reading
// what they show at each step; the reduced window without cards.

#include "harness/LogMessages.h"
#include "harness/MainFormTestAccess.h"
#include "platform/TPanel.h"
#include "support/MainFormFixture.h"
#include "support/TestRacks.h"

#include <QAccessible>
#include <QTest>
#include <string>
#include <vector>

using namespace testracks;

namespace {

// Qt creates the interface on first request and keeps ownership, so callers must not delete it.
// The result may be null for an object without one; nameOf and textOf use it unchecked, so they
// need a widget that has an interface.
QAccessibleInterface* accessibleOf(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

QString nameOf(QWidget* widget) {
    return accessibleOf(widget)->text(QAccessible::Name);
}

// Reads from offset 0 to the character count, which is the whole text. A widget without a text
// interface gives a marker instead of a null dereference, so a comparison fails with a readable
// value.
QString textOf(QWidget* widget) {
    QAccessibleTextInterface* text = accessibleOf(widget)->textInterface();
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text>");
}

// Maps the widget's own origin to global coordinates, because accessible rectangles are in screen
// coordinates while a child widget's geometry is relative to its parent.
QRect onScreen(QWidget* widget) {
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

// One expected row. The test without cards reads only the widget from it; the role and name are
// compared with the watchdog card selected, and the name only for controls that are shown.
struct Control {
    QWidget* widget;
    QAccessible::Role role;
    QString name;
};

} // namespace

// Cards: 0 generic, 1 change-of-state with one group, 2 watchdog.
class AccessibilityTest : public MainFormFixture {
protected:
    // Waits until the window is exposed, since visibility and screen positions are meaningful only
    // then. The wait is checked with EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    TMainForm& startShown() {
        TMainForm& form =
            startWindow(rackOf({genericCard("Counter card", 0x300), cosCard("Input card 24", 0x2C0),
                                watchdogCard("Watchdog card", 0x340)}));
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        return form;
    }

    // The names hold for the moment after card 2 is selected and before any reading or interrupt:
    // the list then shows the watchdog card with its base 0x340 as [340], and the result labels
    // are still empty.
    std::vector<Control> controls(TMainForm& form) {
        return {
            {form.LogMemo, QAccessible::EditableText, ""},
            {form.Panel2, QAccessible::Pane, "Panel2"},
            {form.CardCombo, QAccessible::ComboBox,
             "Watchdog card[340]"}, // its entry, as Qt has it
            {form.ControlPanel, QAccessible::Pane, ""},
            {form.WDGGroup, QAccessible::Grouping, "Watchdog"},
            {form.WDGIRQButton, QAccessible::Button, "Handle Watchdog IRQ"},
            {form.SoftRestartRadio, QAccessible::RadioButton, "\"Soft\" Restart"},
            {form.MostlySoftRestartRadio, QAccessible::RadioButton, "\"Mostly Soft\" Restart"},
            {form.DisableWDGCheck, QAccessible::CheckBox, "Disable Watchdog Timer"},
            {form.NoRestartRadio, QAccessible::RadioButton, "Do Not Restart"},
            {form.GoWDGButton, QAccessible::Button, "Test Watchdog Timing"},
            {form.CancelWDGButton, QAccessible::Button, "Cancel Watchdog Timing"},
            {form.TempButton, QAccessible::Button, "Read Temp"},
            {form.StatusButton, QAccessible::Button, "Read Status"},
            {form.RebootButton, QAccessible::Button, "Reboot"},
            {form.COSGroup, QAccessible::Grouping, "Change-Of-State"},
            {form.COSDataLabel, QAccessible::StaticText, ""},
            {form.COSIRQButton, QAccessible::Button, "Detect COS IRQs"},
            {form.GenGroup, QAccessible::Grouping, "Generic"},
            {form.GenIRQLabel, QAccessible::StaticText, ""},
            {form.GenIRQButton, QAccessible::Button, "Detect Generic IRQs"},
            {form.AbortButton, QAccessible::Button, "Abort IRQ Detect"},
            {form.StatusLabel, QAccessible::StaticText, ""},
            {form.TempLabel, QAccessible::StaticText, ""},
        };
    }
};

TEST_F(AccessibilityTest, EveryControlHasItsRoleNamePlaceAndStates) {
    TMainForm& form = startShown();
    selectCardAsUser(2); // the watchdog card: the change-of-state group is hidden
    for (const Control& control : controls(form)) {
        SCOPED_TRACE(control.widget->objectName().toStdString());
        QAccessibleInterface* iface = accessibleOf(control.widget);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), control.role);
        EXPECT_FALSE(iface->state().disabled);
        // Matches the group box itself and its direct children.
        const bool inCosGroup =
            control.widget == form.COSGroup || control.widget->parentWidget() == form.COSGroup;
        // Hiding the group hides its children too, yet the check above expects them to stay
        // enabled: invisible and disabled are separate states.
        EXPECT_EQ(iface->state().invisible, inCosGroup);
        if (inCosGroup)
            continue; // hidden: no place on screen
        EXPECT_EQ(iface->text(QAccessible::Name), control.name);
        // Qt places a radio button or check box where its mark and caption are drawn.
        if (control.role == QAccessible::RadioButton || control.role == QAccessible::CheckBox) {
            // The reported rectangle may be smaller than the widget, so it only has to lie within
            // it and have an area.
            EXPECT_TRUE(onScreen(control.widget).contains(iface->rect()));
            EXPECT_FALSE(iface->rect().isEmpty());
        } else {
            EXPECT_EQ(iface->rect(), onScreen(control.widget));
        }
    }
    EXPECT_TRUE(accessibleOf(form.SoftRestartRadio)->state().checked);
    EXPECT_FALSE(accessibleOf(form.MostlySoftRestartRadio)->state().checked);
    EXPECT_FALSE(accessibleOf(form.NoRestartRadio)->state().checked);
    EXPECT_TRUE(accessibleOf(form.DisableWDGCheck)->state().checkable);
    EXPECT_FALSE(accessibleOf(form.DisableWDGCheck)->state().checked);
    // Without a position the click lands on the centre of the check box. The state is queried
    // again afterwards because state() returns a snapshot.
    QTest::mouseClick(form.DisableWDGCheck, Qt::LeftButton);
    EXPECT_TRUE(accessibleOf(form.DisableWDGCheck)->state().checked);
    EXPECT_EQ(accessibleOf(form.CardCombo)->text(QAccessible::Value), "Watchdog card[340]");
    // The window reads as a window named by its caption.
    EXPECT_EQ(accessibleOf(&form)->role(), QAccessible::Window);
    EXPECT_EQ(accessibleOf(&form)->text(QAccessible::Name), "NORVAX Sample");
}

TEST_F(AccessibilityTest, LabelsAndTheLogReadWhatTheViewShows) {
    TMainForm& form = startShown();
    EXPECT_EQ(nameOf(form.GenIRQLabel), "");
    // No card has been selected yet, so the label following these two counts also shows that card
    // 0 is the one displayed at the start.
    MainFormTestAccess::CountIRQ(form, 0);
    MainFormTestAccess::CountIRQ(form, 0);
    EXPECT_EQ(nameOf(form.GenIRQLabel), "2 IRQ(s) detected");
    EXPECT_EQ(textOf(form.GenIRQLabel), "2 IRQ(s) detected");
    // The card's log breaks lines with \r\n and the view reports \n, so the breaks are converted
    // before comparing.
    QString shownLog = QString::fromLatin1(cardLog(0)).replace("\r\n", "\n");
    EXPECT_EQ(textOf(form.LogMemo), shownLog);

    selectCardAsUser(1);
    EXPECT_EQ(nameOf(form.COSDataLabel), "  00 00 00");
    // One group is three input bytes, each shown as two uppercase hex digits after the leading
    // spaces: 0x0A, 0xFF, 0x3C read as "0A FF 3C".
    MainFormTestAccess::SetCOSData(form, 1, TCOSData{{0x0A, 0xFF, 0x3C}});
    EXPECT_EQ(nameOf(form.COSDataLabel), "  0A FF 3C");
    EXPECT_EQ(textOf(form.COSDataLabel), "  0A FF 3C");
    const std::string aborting(logmessages::aborting); // no worker's start or end
    MainFormTestAccess::AddLog(form, 1, aborting);
    shownLog = QString::fromLatin1(cardLog(1)).replace("\r\n", "\n");
    EXPECT_EQ(textOf(form.LogMemo), shownLog);
    // Equality alone would also hold if the message had reached neither the log nor the view. The
    // entry ends with its own line break and a blank line.
    EXPECT_TRUE(shownLog.endsWith(QString::fromStdString(aborting) + "\n\n"));

    selectCardAsUser(2);
    form.TempButton->click();
    form.StatusButton->click();
    EXPECT_EQ(nameOf(form.TempLabel), form.TempLabel->text());
    EXPECT_EQ(nameOf(form.StatusLabel), form.StatusLabel->text());
    // Keeps the two comparisons above from passing on empty labels.
    EXPECT_FALSE(form.TempLabel->text().isEmpty());
    EXPECT_FALSE(form.StatusLabel->text().isEmpty());
    // Back on card 0 the watchdog's readings must be gone, while its count of 2 has survived the
    // visits to cards 1 and 2.
    selectCardAsUser(0);
    EXPECT_EQ(nameOf(form.TempLabel), "");
    EXPECT_EQ(nameOf(form.StatusLabel), "");
    EXPECT_EQ(nameOf(form.GenIRQLabel), "2 IRQ(s) detected");
}

TEST_F(AccessibilityTest, WithoutCardsTheGroupsControlsAreDisabledAndTheListAndLogAreNot) {
    TMainForm& form = startWindow(rackOf({}));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const Control& control : controls(form)) {
        SCOPED_TRACE(control.widget->objectName().toStdString());
        const QAccessible::State state = accessibleOf(control.widget)->state();
        // Whatever sits deeper than the form or the control panel counts as inside a group, except
        // the card list, which is exempted by name and must stay enabled and visible.
        const bool inAGroup = control.widget->parentWidget() != &form &&
                              control.widget->parentWidget() != form.ControlPanel &&
                              control.widget != form.CardCombo;
        EXPECT_EQ(state.disabled, inAGroup);
        // A widget directly on the control panel counts as a group: it is expected hidden but not
        // disabled, whereas the controls within it are expected to be both.
        const bool isAGroup = control.widget->parentWidget() == form.ControlPanel;
        EXPECT_EQ(state.invisible, inAGroup || isAGroup);
    }
    EXPECT_TRUE(textOf(form.LogMemo).startsWith("No cards found."));
}
