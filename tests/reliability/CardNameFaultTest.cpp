// Card names from a driver that reports any name size and may leave out the terminating zero:
// the entry takes at most the 255 bytes the buffer can hold before its last byte, nothing is
// read past the buffer, and bytes above 0x7F are shown as they are, in single-byte text.

#include "support/TestRacks.h"
#include "support/WorkerFixture.h"

#include <optional>
#include <ostream>

using namespace testracks;

namespace {

const std::string longName(300, 'N');
const std::string longNameShown(255, 'N');
// Latin-1 bytes: umlauts, a degree sign and a y with diaeresis.
const std::string highBytesName = "Karte \xC4\xD6\xDC \xB0"
                                  "C \xFF";

struct NameCase {
    const char* label;
    std::string name;
    std::optional<uint32_t> reportedSize; // none: the driver reports what it wrote
    bool queryFails;
    std::string entry;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.label;
}

class CardNameFault : public WorkerFixture, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CardNameFault, TheEntryTakesWhatTheBufferHolds) {
    const NameCase& c = GetParam();
    simrack::CardDescription card =
        c.queryFails ? failingCard(c.name, 0x2C0) : genericCard(c.name, 0x2C0);
    card.reportedNameSize = c.reportedSize;
    TMainForm& form = startWindow(rackOf({card, genericCard("Next card", 0x300)}));

    ASSERT_EQ(form.CardCombo->count(), 2);
    // Equal as text means each byte became the character of the same number.
    EXPECT_EQ(form.CardCombo->itemText(0), QString::fromLatin1(c.entry));
    EXPECT_EQ(form.CardCombo->itemText(0).toLatin1().toStdString(), c.entry);
    // The next card is read as usual: nothing of the fault carries over.
    EXPECT_EQ(form.CardCombo->itemText(1), QStringLiteral("Next card[300]"));
    EXPECT_EQ(Cards[0].Base, c.queryFails ? 0u : 0x2C0u);
    EXPECT_EQ(cardLog(0).empty(), c.queryFails);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CardNameFault,
    ::testing::Values(
        NameCase{"SizeZero", "Card A", 0, false, "[2C0]"},
        NameCase{"SizeOne", "Card A", 1, false, "[2C0]"},
        NameCase{"SizeShorterThanTheName", "Card A", 5, false, "Card[2C0]"},
        NameCase{"BufferFullWithoutZero", longName, 256, false, longNameShown + "[2C0]"},
        NameCase{"SizeOneBeyondTheBuffer", longName, 257, false, longNameShown + "[2C0]"},
        NameCase{"LargestSize", longName, 0xFFFFFFFF, false, longNameShown + "[2C0]"},
        NameCase{"FailedQuerySizeZero", "Card A", 0, true, "Error getting data: [2C0]"},
        NameCase{"FailedQuerySizeBeyondTheBuffer", longName, 4096, true,
                 "Error getting data: " + longNameShown + "[2C0]"},
        NameCase{"BytesAbove7F", highBytesName, std::nullopt, false, highBytesName + "[2C0]"},
        NameCase{"BytesAbove7FWithoutZero", std::string(256, '\xE9'), 256, false,
                 std::string(255, '\xE9') + "[2C0]"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

} // namespace
