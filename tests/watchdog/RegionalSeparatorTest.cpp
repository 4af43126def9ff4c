// "Read Temp" under regional settings with a decimal comma: this executable runs with
// LC_ALL=de_DE.UTF-8.

#include "simrack/control/RackControl.h"
#include "support/MainFormFixture.h"
#include "support/TestRacks.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace testracks;

namespace {

class DecimalCommaSettings : public MainFormFixture {};

TEST_F(DecimalCommaSettings, TemperatureUsesTheRegionalSeparator) {
    // Asserted first, so that a run under other settings stops here with a clear message and not
    // with a text mismatch further down.
    ASSERT_EQ(QLocale::system().decimalPoint(), QStringLiteral(","))
        << "the regional settings of this run should have a decimal comma";
    startWindow(rackOf({watchdogCard("Watchdog", 0x300)}));

    simrack::setTemperature(0, 23.5);
    window().TempButton->click();
    EXPECT_EQ(window().TempLabel->text(), QStringLiteral("23,5"));

    // The exponent form takes the separator as well: 1.5e20 is too large for fixed notation and
    // shows as 1,5E20.
    simrack::setTemperature(0, 1.5e20);
    window().TempButton->click();
    EXPECT_EQ(window().TempLabel->text(), QStringLiteral("1,5E20"));
}

} // namespace
