// "Reboot" logs to the card that is selected when EmergencyReboot returns. This executable
// wraps the rack's EmergencyReboot (the linker's --wrap), so that the selection can change
// while the call runs, as it would if the driver let window events through.

#include "harness/LogMessages.h"
#include "support/MainFormFixture.h"
#include "support/TestRacks.h"

#include "driver/NORVAX.h"
#include "simrack/control/RackControl.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testracks;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Runs inside the call, after the rack has taken the request.
std::function<void()> duringReboot;

} // namespace

extern "C" uint32_t NORVAX_CALL __real_EmergencyReboot(void);

// What the window's calls of EmergencyReboot reach.
extern "C" uint32_t NORVAX_CALL __wrap_EmergencyReboot(void) {
    const uint32_t result = __real_EmergencyReboot();
    if (duringReboot)
        duringReboot();
    return result;
}

namespace {

class RebootSelection : public MainFormFixture {
protected:
    ~RebootSelection() override { duringReboot = nullptr; }
};

TEST_F(RebootSelection, LogsToTheCardSelectedWhenTheCallReturns) {
    TMainForm& form =
        startWindow(rackOf({watchdogCard("First", 0x300), watchdogCard("Second", 0x320)}));
    const std::size_t firstLogStart = cardLog(0).size();
    const std::size_t secondLogStart = cardLog(1).size();
    duringReboot = [&form] {
        form.CardCombo->setCurrentIndex(1);
    };

    form.RebootButton->click();

    EXPECT_EQ(simrack::rebootRequests(), 1u);
    EXPECT_THAT(messagesSince(0, firstLogStart), IsEmpty());
    EXPECT_THAT(messagesSince(1, secondLogStart), ElementsAre(logmessages::rebooting));
}

} // namespace
