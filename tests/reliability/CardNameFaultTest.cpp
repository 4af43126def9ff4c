// Card names from a driver that reports any name size and may leave out the terminating zero:
// the entry takes at most the 255 bytes the buffer can hold before its last byte, nothing is
// read past the buffer, and the bytes are decoded as the system's 8-bit encoding (UTF-8 here):
// a character cut off at the end is left out, bytes that do not decode show as U+FFFD.

#include "support/TestRacks.h"
#include "support/WorkerFixture.h"

#include <optional>
#include <ostream>

using namespace testracks;

namespace {

const std::string longName(300, 'N');
const std::string longNameShown(255, 'N');
// Umlauts, a degree sign and a y with diaeresis, in UTF-8 and in Latin-1.
const std::string utf8Name = "Karte \xC3\x84\xC3\x96\xC3\x9C \xC2\xB0"
                             "C \xC3\xBF";
const std::string latin1Name = "Karte \xC4\xD6\xDC \xB0"
                               "C \xFF";
const std::string latin1NameShown = "Karte \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD"
                                    "C \xEF\xBF\xBD";
// 128 two-byte characters: the buffer's 255 bytes end in half of one.
std::string umlauts(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "\xC3\xA4";
    return text;
}

struct NameCase {
    const char* label;
    std::string name;
    std::optional<uint32_t> reportedSize; // none: the driver reports what it wrote
    bool queryFails;
    std::string entry; // in UTF-8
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
    EXPECT_EQ(form.CardCombo->itemText(0).toUtf8().toStdString(), c.entry);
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
        // The buffer's zeros past the name, counted in by the size: the name ends at the first.
        NameCase{"SizeBeyondTheName", "Card A", 200, false, "Card A[2C0]"},
        NameCase{"SizeOfTheWholeBuffer", "Card A", 256, false, "Card A[2C0]"},
        NameCase{"FailedQuerySizeBeyondTheName", "Card A", 256, true,
                 "Error getting data: Card A[2C0]"},
        NameCase{"FailedQuerySizeZero", "Card A", 0, true, "Error getting data: [2C0]"},
        NameCase{"FailedQuerySizeBeyondTheBuffer", longName, 4096, true,
                 "Error getting data: " + longNameShown + "[2C0]"},
        NameCase{"Utf8Name", utf8Name, std::nullopt, false, utf8Name + "[2C0]"},
        NameCase{"Latin1BytesDoNotDecode", latin1Name, std::nullopt, false,
                 latin1NameShown + "[2C0]"},
        NameCase{"HalfACharacterAtTheEndWithoutZero", umlauts(128), 256, false,
                 umlauts(127) + "[2C0]"},
        NameCase{"HalfACharacterAtTheEnd", umlauts(128), std::nullopt, false,
                 umlauts(127) + "[2C0]"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

} // namespace
