// The view refresh and the three operations that feed a card's record: what the selected
// card's view shows, which port it writes, and that other cards' changes wait for selection.

#include "harness/MainFormTestAccess.h"
#include "support/EventPump.h"
#include "support/MainFormFixture.h"
#include "support/TestNames.h"
#include "support/TestRacks.h"

#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

using namespace testracks;

namespace {

constexpr uint32_t cosBase = 0x2C0;
constexpr uint32_t cosRefreshPort = cosBase + 0x0B;

// Writes of 0 to the change-of-state card's refresh port since the rack was installed.
std::size_t refreshPortWrites() {
    std::size_t count = 0;
    for (const simrack::PortWrite& write : simrack::portWrites())
        if (write.port == cosRefreshPort && write.value == 0)
            ++count;
    return count;
}

// The log as the view shows it: each CR LF a line break.
QString asShown(const std::string& log) {
    return QString::fromLatin1(log).replace("\r\n", "\n");
}

} // namespace

// Cards: 0 generic, 1 change-of-state with one group, 2 watchdog, 3 change-of-state with two.
class CardViewTest : public MainFormFixture {
protected:
    TMainForm& startMixedRack() {
        return startWindow(rackOf({genericCard("Generic", 0x200), cosCard("COS", cosBase),
                                   watchdogCard("Watchdog", 0x240),
                                   cosCard("COS2", 0x300, cosTwoGroupsDeviceId)}));
    }
};

TEST_F(CardViewTest, SelectionShowsTheGroupsOfTheCardsKind) {
    TMainForm& form = startMixedRack();
    struct Expected {
        int card;
        bool cosShown;
        bool watchdogShown;
        const char* cosText;
    };
    for (const Expected& expected :
         {Expected{1, true, false, "  00 00 00"}, Expected{2, false, true, nullptr},
          Expected{3, true, false, "  00 00 00  00 00 00"}, Expected{0, false, false, nullptr}}) {
        SCOPED_TRACE(expected.card);
        selectCardAsUser(expected.card);
        EXPECT_EQ(form.CardCombo->currentIndex(), expected.card);
        EXPECT_EQ(shownLog(form), asShown(cardLog(expected.card)));
        EXPECT_TRUE(form.GenGroup->isVisibleTo(&form));
        EXPECT_EQ(form.COSGroup->isVisibleTo(&form), expected.cosShown);
        EXPECT_EQ(form.WDGGroup->isVisibleTo(&form), expected.watchdogShown);
        if (expected.cosText) {
            EXPECT_EQ(form.COSDataLabel->text(), expected.cosText);
        }
        EXPECT_EQ(form.GenIRQLabel->text(), "");
        EXPECT_EQ(form.windowTitle(), "NORVAX Sample");
    }
}

TEST_F(CardViewTest, SelectionFromCodeDoesNotRefresh) {
    TMainForm& form = startMixedRack();
    form.CardCombo->setCurrentIndex(2);
    pumpPendingEvents();
    EXPECT_EQ(shownLog(form), asShown(cardLog(0)));
    EXPECT_FALSE(form.WDGGroup->isVisibleTo(&form));
}

TEST_F(CardViewTest, EveryRefreshOfChangeOfStateCardWritesItsPort) {
    TMainForm& form = startMixedRack();
    EXPECT_EQ(refreshPortWrites(), 0u) << "card 0 is generic";

    selectCardAsUser(1);
    EXPECT_EQ(refreshPortWrites(), 1u);
    MainFormTestAccess::AddLog(form, 1, "message");
    EXPECT_EQ(refreshPortWrites(), 2u);
    MainFormTestAccess::SetCOSData(form, 1, {{0x01, 0x02, 0x03}});
    EXPECT_EQ(refreshPortWrites(), 3u);
    MainFormTestAccess::CountIRQ(form, 1);
    EXPECT_EQ(refreshPortWrites(), 4u);

    // Changes to a card that is not selected refresh nothing.
    selectCardAsUser(0);
    MainFormTestAccess::AddLog(form, 1, "message");
    MainFormTestAccess::SetCOSData(form, 1, {{0x04, 0x05, 0x06}});
    MainFormTestAccess::CountIRQ(form, 1);
    EXPECT_EQ(refreshPortWrites(), 4u);
    for (const simrack::PortWrite& write : simrack::portWrites())
        EXPECT_EQ(write.port, cosRefreshPort) << "only the selected COS card's port is written";
}

struct COSDataCase {
    const char* name;
    TCOSData data;
    const char* text;
};

void PrintTo(const COSDataCase& c, std::ostream* out) {
    *out << c.name;
}

class COSDataViewTest : public CardViewTest, public ::testing::WithParamInterface<COSDataCase> {};

TEST_P(COSDataViewTest, LabelShowsEachGroupAsHexBytes) {
    TMainForm& form = startMixedRack();
    selectCardAsUser(1);
    const std::size_t writesBefore = refreshPortWrites();

    TCOSData data = GetParam().data;
    MainFormTestAccess::SetCOSData(form, 1, data);
    // The record holds a copy of its own.
    data.assign(1, {0xEE, 0xEE, 0xEE});

    EXPECT_EQ(Cards.at(1).COSData, GetParam().data);
    EXPECT_EQ(form.COSDataLabel->text(), GetParam().text);
    EXPECT_TRUE(form.COSGroup->isVisibleTo(&form));
    EXPECT_EQ(refreshPortWrites(), writesBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Data, COSDataViewTest,
    ::testing::Values(
        COSDataCase{"OneGroup", {{0x0A, 0xFF, 0x3C}}, "  0A FF 3C"},
        COSDataCase{"TwoGroups", {{0x00, 0x01, 0x10}, {0xAB, 0xCD, 0xEF}}, "  00 01 10  AB CD EF"},
        COSDataCase{"Empty", {}, ""}),
    testnames::byName);

TEST_F(CardViewTest, MessageForSelectedCardShowsAtTheEndScrolledIntoView) {
    TMainForm& form = startMixedRack();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Enough messages that the view must scroll to show the newest one.
    for (int i = 0; i < 60; ++i)
        MainFormTestAccess::AddLog(form, 0, "message " + std::to_string(i));

    const std::string& log = cardLog(0);
    ASSERT_TRUE(log.ends_with("message 59\r\n\r\n"));
    EXPECT_EQ(shownLog(form), asShown(log));
    EXPECT_FALSE(shownLog(form).contains('\r'));
    EXPECT_TRUE(shownLog(form).endsWith("message 58\n\nmessage 59\n\n"));
    EXPECT_TRUE(form.LogMemo->textCursor().atEnd());
    // The caret, and with it the newest message, is in view, which needs a scroll.
    EXPECT_TRUE(pumpEventsUntil(
        [&] { return form.LogMemo->viewport()->rect().contains(form.LogMemo->cursorRect()); }));
    EXPECT_GT(form.LogMemo->verticalScrollBar()->value(), 0);
}

TEST_F(CardViewTest, MessageForOtherCardShowsOnceItIsSelected) {
    TMainForm& form = startMixedRack();
    const QString shownBefore = shownLog(form);
    const std::string logBefore = cardLog(2);

    MainFormTestAccess::AddLog(form, 2, "for the watchdog card");
    EXPECT_EQ(shownLog(form), shownBefore);
    EXPECT_EQ(cardLog(2), logBefore + "for the watchdog card\r\n\r\n");

    selectCardAsUser(2);
    EXPECT_TRUE(shownLog(form).endsWith("\n\nfor the watchdog card\n\n"));
}

TEST_F(CardViewTest, TypedTextIsReplacedAtTheNextRefresh) {
    TMainForm& form = startMixedRack();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    form.LogMemo->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.LogMemo, "typed by the user");
    ASSERT_TRUE(shownLog(form).contains("typed by the user"));

    MainFormTestAccess::AddLog(form, 0, "next message");
    EXPECT_EQ(shownLog(form), asShown(cardLog(0)));
    EXPECT_EQ(cardLog(0).find("typed"), std::string::npos);

    // Also when the refresh brings no new text, as on selecting the same card's log again.
    QTest::keyClicks(form.LogMemo, "more typing");
    selectCardAsUser(1);
    selectCardAsUser(0);
    EXPECT_EQ(shownLog(form), asShown(cardLog(0)));
}

TEST_F(CardViewTest, RefreshEmptiesTheWatchdogReadings) {
    TMainForm& form = startMixedRack();
    selectCardAsUser(2);
    form.TempLabel->setText("Temperature: 25");
    form.StatusLabel->setText("Status: 01");

    MainFormTestAccess::AddLog(form, 2, "Watchdog petted.");
    EXPECT_EQ(form.TempLabel->text(), "");
    EXPECT_EQ(form.StatusLabel->text(), "");

    form.TempLabel->setText("Temperature: 25");
    form.StatusLabel->setText("Status: 01");
    selectCardAsUser(1);
    EXPECT_EQ(form.TempLabel->text(), "");
    EXPECT_EQ(form.StatusLabel->text(), "");
}

TEST_F(CardViewTest, CountShowsInTheLabelOfTheSelectedCard) {
    TMainForm& form = startMixedRack();
    EXPECT_EQ(form.GenIRQLabel->text(), "");

    MainFormTestAccess::CountIRQ(form, 0);
    EXPECT_EQ(Cards.at(0).IRQCount, 1u);
    EXPECT_EQ(form.GenIRQLabel->text(), "1 IRQ(s) detected");

    MainFormTestAccess::CountIRQ(form, 2);
    MainFormTestAccess::CountIRQ(form, 2);
    EXPECT_EQ(form.GenIRQLabel->text(), "1 IRQ(s) detected");
    selectCardAsUser(2);
    EXPECT_EQ(form.GenIRQLabel->text(), "2 IRQ(s) detected");
}

TEST_F(CardViewTest, CountWrapsAfterTheLargestUnsignedValue) {
    TMainForm& form = startMixedRack();
    Cards.at(0).IRQCount = 4294967294u;

    MainFormTestAccess::CountIRQ(form, 0);
    EXPECT_EQ(Cards.at(0).IRQCount, 4294967295u);
    EXPECT_EQ(form.GenIRQLabel->text(), "4294967295 IRQ(s) detected");

    MainFormTestAccess::CountIRQ(form, 0);
    EXPECT_EQ(Cards.at(0).IRQCount, 0u);
    EXPECT_EQ(form.GenIRQLabel->text(), "");

    MainFormTestAccess::CountIRQ(form, 0);
    EXPECT_EQ(form.GenIRQLabel->text(), "1 IRQ(s) detected");
}

TEST_F(CardViewTest, OperationOnCardOutsideTheTableChangesNothing) {
    TMainForm& form = startMixedRack();
    const auto before = Cards;
    // An index past the table is a caller's fault, refused rather than written past the end.
    EXPECT_THROW(MainFormTestAccess::AddLog(form, 4, "lost"), std::out_of_range);
    EXPECT_THROW(MainFormTestAccess::CountIRQ(form, -1), std::out_of_range);
    EXPECT_THROW(MainFormTestAccess::SetCOSData(form, 4, {}), std::out_of_range);
    for (std::size_t i = 0; i < Cards.size(); ++i)
        EXPECT_EQ(Cards[i].Log, before[i].Log);
}
