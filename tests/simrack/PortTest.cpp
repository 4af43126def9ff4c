// Port input and output through the C ABI.

#include "RackTestSupport.h"

#include "driver/NORVAX.h"

namespace {

using namespace racktest;

using PortTest = RackTest;

class PortDriverTest : public RackTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PortDriverTest, Port61AnswersAA55OnlyWithoutThePortDriver) {
    simrack::RackDescription rack = quietRack();
    rack.portDriver = GetParam();
    simrack::installRack(rack);
    // Both sides are truth values: with the driver loaded the port must read something other than
    // 0xAA55, and without it exactly that.
    EXPECT_EQ(InPortB(0x61) == 0xAA55, !GetParam());
}

INSTANTIATE_TEST_SUITE_P(PortDriver, PortDriverTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Loaded" : "Missing");
});

TEST_F(PortTest, AnEmptyRackAnswersPort61TooAsTheProgramAsksItThen) {
    simrack::installRack({false, true, {}});
    EXPECT_EQ(InPortB(0x61), 0xAA55);
}

TEST_F(PortTest, ACosCardsPortsFromItsBaseReadItsInputs) {
    simrack::setInputs(2, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
    // Each port gives one input byte: 0x2E2, at i = 2, reads 0x30. The port after the sixth byte
    // belongs to no input and reads 0xFF.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(InPortB(0x2E0 + i), 0x10 * (i + 1)) << i;
    EXPECT_EQ(InPortB(0x2E0 + 6), 0xFF);
}

TEST_F(PortTest, AWatchdogCardsBasePlus4HoldsTheRunningBit) {
    // Only bit 0 is looked at, so the test says nothing about the register's other bits.
    EXPECT_EQ(InPortB(0x344) & 1, 0);
    WDGStart(3);
    EXPECT_EQ(InPortB(0x344) & 1, 1);
    WDGStop(3);
    EXPECT_EQ(InPortB(0x344) & 1, 0);
}

TEST_F(PortTest, OtherPortsRead0xFF) {
    // 0x345 lies right beside the watchdog's register, which shows that the register answers at
    // one address only.
    for (const uint32_t port : {0x0u, 0x300u, 0x344u + 1, 0xFFFFu, 0xFFFFFFFFu})
        EXPECT_EQ(InPortB(port), 0xFF) << port;
}

TEST_F(PortTest, ASetValueOverridesTheCardRegistersUntilTheNextRack) {
    // The value is wider than a byte and must come back whole, despite the function's name.
    simrack::setPort(0x344, 0x1234);
    simrack::setPort(0x61, 0xAA55);
    EXPECT_EQ(InPortB(0x344), 0x1234);
    EXPECT_EQ(InPortB(0x61), 0xAA55);
    simrack::installRack(quietRack());
    EXPECT_EQ(InPortB(0x344), 0);
    EXPECT_NE(InPortB(0x61), 0xAA55);
}

TEST_F(PortTest, WritesAreRecordedInOrderAndClearedWithTheRack) {
    // The sum is port 0x2CB, as the record below gives it. The result only has to be nonzero.
    EXPECT_NE(OutPortB(0x2C0 + 0x0B, 0), 0u);
    EXPECT_NE(OutPortB(0x378, 0xFF), 0u);
    const std::vector<simrack::PortWrite> writes = simrack::portWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].port, 0x2CBu);
    EXPECT_EQ(writes[0].value, 0);
    EXPECT_EQ(writes[1].port, 0x378u);
    EXPECT_EQ(writes[1].value, 0xFF);
    EXPECT_EQ(InPortB(0x378), 0xFF) << "a write does not change what the port reads";
    simrack::installRack(quietRack());
    EXPECT_TRUE(simrack::portWrites().empty());
}

} // namespace
