// The watchdog commands on the selected card: the action code the rack's watchdog interrupt
// is handled with, the temperature and status labels, and the reboot messages.

#include "harness/LogMessages.h"
#include "simrack/control/RackControl.h"
#include "support/MainFormFixture.h"
#include "support/TestNames.h"
#include "support/TestRacks.h"

#include <QLocale>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testracks;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Card numbers follow the order of the cards in startRack's rack.
constexpr int watchdog = 0;
constexpr int otherWatchdog = 1;

const std::string handlerStarted(logmessages::handlerStarted);

// Opens a window on two watchdog cards and notes how long each log is, so that a test sees just
// the messages its own clicks add. The first card is selected at the start, so tests that select
// nothing act on it.
class WatchdogCommandsTest : public MainFormFixture {
protected:
    void startRack(bool rebootSucceeds = true) {
        simrack::RackDescription rack =
            rackOf({watchdogCard("Watchdog", 0x300), watchdogCard("Other watchdog", 0x320)});
        // Has to be set before startWindow, which takes the description.
        rack.rebootSucceeds = rebootSucceeds;
        startWindow(rack);
        // Taken once the window is up, so that text logged while it opened is not counted as a
        // message of the test.
        logStart = cardLog(watchdog).size();
        otherLogStart = cardLog(otherWatchdog).size();
    }
    void SetUp() override { startRack(); }

    // The action code the card's next watchdog interrupt was handled with.
    static std::optional<uint32_t> handledAction(int card) {
        // Expects a click on WDGIRQButton beforehand: the expiry is the interrupt that the pending
        // handling waits for.
        simrack::expireWatchdog(card);
        return simrack::cardState(card).lastActionHandled;
    }

    std::size_t logStart = 0;
    std::size_t otherLogStart = 0;
};

// AsOpened clicks no radio button and so tests the choice the window opens with.
enum class Restart { AsOpened, Soft, MostlySoft, None };

// One choice in the window and the action code it must lead to. The restart choice gives 0, 2 or 4
// and disable adds 1, so mostly soft with disable is 4 + 1 = 5.
struct ActionRow {
    const char* name;
    Restart restart;
    bool disable;
    uint32_t code;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// bytes.
void PrintTo(const ActionRow& row, std::ostream* out) {
    *out << row.name;
}

class HandleWatchdogIrq : public WatchdogCommandsTest,
                          public ::testing::WithParamInterface<ActionRow> {
protected:
    void choose(Restart restart, bool disable) {
        TMainForm& form = window();
        switch (restart) {
        case Restart::AsOpened:
            break;
        case Restart::Soft:
            form.SoftRestartRadio->click();
            break;
        case Restart::MostlySoft:
            form.MostlySoftRestartRadio->click();
            break;
        case Restart::None:
            form.NoRestartRadio->click();
            break;
        }
        // A click toggles the box, so this relies on a window just opened, whose box is clear.
        if (disable)
            form.DisableWDGCheck->click();
    }
};

TEST_P(HandleWatchdogIrq, HandsTheNextInterruptToTheDriverWithTheChosenAction) {
    choose(GetParam().restart, GetParam().disable);

    window().WDGIRQButton->click();

    // Checked before handledAction lets the watchdog expire, while the request is still waiting.
    EXPECT_EQ(simrack::cardState(watchdog).pending, simrack::PendingRequest::WatchdogHandling);
    EXPECT_THAT(messagesSince(watchdog, logStart), ElementsAre(handlerStarted));
    EXPECT_EQ(handledAction(watchdog), GetParam().code);
    EXPECT_EQ(simrack::cardState(otherWatchdog).pending, simrack::PendingRequest::None);
}

// The rows asOpened and soft both expect 2: an untouched window must act as if the soft restart
// were chosen and the box left clear.
INSTANTIATE_TEST_SUITE_P(ActionCodes, HandleWatchdogIrq,
                         ::testing::Values(ActionRow{"asOpened", Restart::AsOpened, false, 2},
                                           ActionRow{"soft", Restart::Soft, false, 2},
                                           ActionRow{"softDisabled", Restart::Soft, true, 3},
                                           ActionRow{"mostlySoft", Restart::MostlySoft, false, 4},
                                           ActionRow{"mostlySoftDisabled", Restart::MostlySoft,
                                                     true, 5},
                                           ActionRow{"noRestart", Restart::None, false, 0},
                                           ActionRow{"noRestartDisabled", Restart::None, true, 1}),
                         testnames::byName);

// The action is fixed at each click and not when the window opens: the first interrupt is handled
// with 2, and after the change to mostly soft the second with 4. Each interrupt needs its own
// click, which logs its own message.
TEST_F(WatchdogCommandsTest, EachClickHandsOverOneInterruptWithTheChoiceOfItsMoment) {
    window().WDGIRQButton->click();
    EXPECT_EQ(handledAction(watchdog), 2u);

    window().MostlySoftRestartRadio->click();
    window().WDGIRQButton->click();
    EXPECT_EQ(simrack::cardState(watchdog).pending, simrack::PendingRequest::WatchdogHandling);
    EXPECT_EQ(handledAction(watchdog), 4u);

    EXPECT_THAT(messagesSince(watchdog, logStart), ElementsAre(handlerStarted, handlerStarted));
}

// The reverse of the default selection: the first card must get neither a request nor a message,
// which a fixed card number in the window would break.
TEST_F(WatchdogCommandsTest, HandlingGoesToTheSelectedCard) {
    selectCardAsUser(otherWatchdog);

    window().WDGIRQButton->click();

    EXPECT_EQ(simrack::cardState(otherWatchdog).pending, simrack::PendingRequest::WatchdogHandling);
    EXPECT_EQ(simrack::cardState(watchdog).pending, simrack::PendingRequest::None);
    EXPECT_THAT(messagesSince(otherWatchdog, otherLogStart), ElementsAre(handlerStarted));
    EXPECT_THAT(messagesSince(watchdog, logStart), IsEmpty());
}

// A temperature set in the rack and the text the label must show for it.
struct TemperatureRow {
    double value;
    const char* text; // with a point where the regional separator goes
};

void PrintTo(const TemperatureRow& row, std::ostream* out) {
    *out << "temperature " << row.value;
}

class ReadTemp : public WatchdogCommandsTest,
                 public ::testing::WithParamInterface<TemperatureRow> {};

TEST_P(ReadTemp, ShowsTheTemperatureWithTheRegionalSeparatorAndLogsNothing) {
    simrack::setTemperature(watchdog, GetParam().value);

    window().TempButton->click();

    // Rows are written with a point and adapted here, so they hold under whatever regional
    // settings the run has. A whole number such as 40 has no point to replace.
    const QString expected =
        QString::fromLatin1(GetParam().text).replace('.', QLocale::system().decimalPoint());
    EXPECT_EQ(window().TempLabel->text(), expected);
    // Reading the temperature must leave the other label as empty as it was when the window
    // opened.
    EXPECT_EQ(window().StatusLabel->text(), QString());
    EXPECT_THAT(messagesSince(watchdog, logStart), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Temperatures, ReadTemp,
                         ::testing::Values(TemperatureRow{23.5, "23.5"}, TemperatureRow{40, "40"},
                                           TemperatureRow{-5.25, "-5.25"},
                                           TemperatureRow{2.0 / 3.0, "0.666666666666667"},
                                           TemperatureRow{0.000012345, "1.2345E-5"}),
                         [](const auto& info) {
                             // GoogleTest accepts no points or minus signs in a test name, so the
                             // text goes through nameOf; the results must also differ from row to
                             // row.
                             return "Temperature" + testnames::nameOf(info.param.text);
                         });

TEST_F(WatchdogCommandsTest, TemperatureReadsTheSelectedCardAndGoesAtTheNextRefresh) {
    // Two different temperatures tell the cards apart: 42 can come only from the second.
    simrack::setTemperature(watchdog, 21);
    simrack::setTemperature(otherWatchdog, 42);
    selectCardAsUser(otherWatchdog);

    window().TempButton->click();
    EXPECT_EQ(window().TempLabel->text(), QStringLiteral("42"));

    // Going away and back refreshes the view twice. The label must end up empty although the card
    // still has its 42, since only a click on the button reads it.
    selectCardAsUser(watchdog);
    selectCardAsUser(otherWatchdog);
    EXPECT_EQ(window().TempLabel->text(), QString());
}

struct StatusRow {
    uint32_t status;
    const char* text;
};

void PrintTo(const StatusRow& row, std::ostream* out) {
    *out << "status 0x" << std::hex << std::uppercase << row.status;
}

class ReadStatus : public WatchdogCommandsTest, public ::testing::WithParamInterface<StatusRow> {};

TEST_P(ReadStatus, ShowsTheStatusInHexAndLogsNothing) {
    // Set on the first card, which is the selected one, so the click below reads this value.
    simrack::setStatus(watchdog, GetParam().status);

    window().StatusButton->click();

    EXPECT_EQ(window().StatusLabel->text(), QString::fromLatin1(GetParam().text));
    EXPECT_EQ(window().TempLabel->text(), QString());
    EXPECT_THAT(messagesSince(watchdog, logStart), IsEmpty());
}

// Two digits are a minimum and nothing is cut to a byte: 0x5 shows as 05, while 0x1A3 keeps all
// three digits.
INSTANTIATE_TEST_SUITE_P(StatusValues, ReadStatus,
                         ::testing::Values(StatusRow{0, "00"}, StatusRow{0x5, "05"},
                                           StatusRow{0xA3, "A3"}, StatusRow{0x1A3, "1A3"},
                                           StatusRow{0xFFFFFFFF, "FFFFFFFF"}),
                         [](const auto& info) {
                             return "Status" + testnames::hexName(info.param.status);
                         });

TEST_F(WatchdogCommandsTest, RebootUnderWayIsLogged) {
    window().RebootButton->click();

    EXPECT_EQ(simrack::rebootRequests(), 1u);
    EXPECT_THAT(messagesSince(watchdog, logStart), ElementsAre(logmessages::rebooting));
}

TEST_F(WatchdogCommandsTest, FailedRebootIsLogged) {
    // SetUp has already started a rack whose reboots succeed. This call replaces it and takes the
    // log lengths again, so the messages below are counted from the second window's start.
    startRack(/*rebootSucceeds=*/false);

    window().RebootButton->click();

    // A failed reboot still counts as one request; the failure shows only in the message.
    EXPECT_EQ(simrack::rebootRequests(), 1u);
    EXPECT_THAT(messagesSince(watchdog, logStart), ElementsAre(logmessages::rebootFailed));
}

} // namespace
