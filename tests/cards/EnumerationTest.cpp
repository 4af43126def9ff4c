// Start-up over racks of every kind: the list's entries, the kind of each card, its
// introduction text, the first view, and the reduced window when no card is found.

#include "cards/CardNames.h"
#include "support/MainFormFixture.h"
#include "support/TestNames.h"
#include "support/TestRacks.h"

#include <QTest>
#include <optional>

using namespace testracks;

namespace {

// The kind tests compare these texts whole with a card's Log, so the blank lines and the closing
// pair of line ends count as much as the wording. They keep \r\n because the record does; a
// comparison with the window's log has to turn each pair into \n first.
const std::string cosIntroduction =
    "NORVAX provides generic IRQ-handling functions for all cards and special IRQ-handling "
    "functions for COS cards like this one.\r\n\r\nClick \"Detect Generic IRQs\" to handle "
    "IRQs generically for the card selected above, or \"Detect COS IRQs\" to handle IRQs for "
    "the card selected above by updating COS data.\r\n\r\n";
const std::string watchdogIntroduction =
    "NORVAX provides generic IRQ-handling functions for all cards and special functions for "
    "watchdog cards like this one.\r\n\r\nClick \"Detect Generic IRQs\" to handle IRQs "
    "generically for the card selected above, or \"Handle Watchdog IRQ\" to handle the next "
    "IRQ for the card selected above with the selected action.\r\n\r\nYou can also click "
    "\"Test Watchdog Timing\" to set the watchdog timer, pet it a few times, then let it time "
    "out, \"Read Temp\" to read the temperature(if installed), \"Read Status\" to read the "
    "card's status byte, or \"Reboot\" to quickly reboot your computer.\r\n\r\n";
const std::string genericIntroduction =
    "NORVAX provides generic IRQ-handling functions for all cards.\r\n\r\nClick \"Detect "
    "Generic IRQs\" to handle IRQs for the card selected above.\r\n\r\n";

// This text is a QString without line breaks, so it can be compared directly with what the log
// shows.
const QString noCardsText = "No cards found. The cards may not be installed, or they may be "
                            "installed using a driver other than NORVAX.sys.";
const QString missingPortDriverText = "OSKELNT.SYS not detected. Please copy OSKELNT.SYS into "
                                      "[NT]/system32/drivers and re-run this sample.";

// One device identifier and what start-up must derive from it. The introduction is a pointer to
// one of the constants above, which live for the whole run, so the table shares three texts
// instead of copying them into each case.
struct KindCase {
    uint32_t deviceId;
    int32_t cosGroups;
    bool isWatchdog;
    const std::string* introduction;
};

// GoogleTest finds this overload through the type's namespace, so it has to stay beside KindCase.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const KindCase& kind, std::ostream* out) {
    *out << "device 0x" << std::hex << kind.deviceId;
}

} // namespace

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base next to the one MainFormFixture already has.
class CardKindTest : public MainFormFixture, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CardKindTest, DeviceIdentifierSetsKindAndIntroduction) {
    const KindCase& kind = GetParam();
    // The card of interest second, behind a generic one, so that its own index is used.
    TMainForm& form = startWindow(
        rackOf({genericCard("First", 0x200), genericCard("Card", 0x2C0, kind.deviceId)}));

    // A fatal check, because Cards[1] below would read past the end if enumeration had recorded
    // fewer than two cards.
    ASSERT_EQ(Cards.size(), 2u);
    const TCardData& card = Cards[1];
    EXPECT_EQ(card.Base, 0x2C0u);
    EXPECT_EQ(card.COSGroups, kind.cosGroups);
    EXPECT_EQ(card.IsWDG, kind.isWatchdog);
    // The record must hold one value-initialised group for each COS group of the card: two for
    // 0x1A40, one for 0x1A31, and an empty container for watchdog and generic cards.
    EXPECT_EQ(card.COSData, TCOSData(static_cast<std::size_t>(kind.cosGroups), TCOSGroup{}));
    EXPECT_EQ(card.IRQCount, 0u);
    EXPECT_EQ(card.PetCount, 0u);
    EXPECT_EQ(card.Log, *kind.introduction);
    EXPECT_EQ(form.CardCombo->itemText(1), "Card[2C0]");
}

// The generic rows guard the edges of the match. 0x1A30 and 0x1A41 lie one below 0x1A31 and one
// above 0x1A40, and 0x11A31 is 0x1A31 plus 0x10000, so a comparison of the low 16 bits alone would
// wrongly make it a COS card. The identifier goes into the test's name, so a value may appear once
// in the table.
INSTANTIATE_TEST_SUITE_P(
    DeviceTable, CardKindTest,
    ::testing::Values(KindCase{0x1A31, 1, false, &cosIntroduction},
                      KindCase{0x1A32, 1, false, &cosIntroduction},
                      KindCase{0x1A35, 1, false, &cosIntroduction},
                      KindCase{0x1A3C, 1, false, &cosIntroduction},
                      KindCase{0x1A40, 2, false, &cosIntroduction},
                      KindCase{0x3B10, 0, true, &watchdogIntroduction},
                      KindCase{0x3B11, 0, true, &watchdogIntroduction},
                      KindCase{0x3B20, 0, true, &watchdogIntroduction},
                      KindCase{0x3B21, 0, true, &watchdogIntroduction},
                      // Neighbours of the table's values and values that share its low bits.
                      KindCase{0x1A30, 0, false, &genericIntroduction},
                      KindCase{0x1A41, 0, false, &genericIntroduction},
                      KindCase{0x3B12, 0, false, &genericIntroduction},
                      KindCase{0x11A31, 0, false, &genericIntroduction},
                      KindCase{0x00013B10, 0, false, &genericIntroduction},
                      KindCase{0, 0, false, &genericIntroduction}),
    [](const auto& info) { return "Device" + testnames::hexName(info.param.deviceId); });

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The entry is written as UTF-8 bytes and decoded before the comparison.
struct EntryCase {
    const char* name;
    simrack::CardDescription card;
    const char* entry;
};

void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << c.name;
}

class CardEntryTest : public MainFormFixture, public ::testing::WithParamInterface<EntryCase> {};

// The rack holds a single card, so the entry under test is at index 0. The count is checked first
// because itemText gives an empty string for a missing index, which would hide the real cause.
TEST_P(CardEntryTest, EntryShowsNameAndBase) {
    TMainForm& form = startWindow(rackOf({GetParam().card}));
    ASSERT_EQ(form.CardCombo->count(), 1);
    EXPECT_EQ(form.CardCombo->itemText(0), QString::fromUtf8(GetParam().entry));
}

// Bases are upper-case hexadecimal, padded to at least three digits and never cut: 0x1F gives 01F,
// 0 gives 000 and 0x1F000 keeps its five digits. In "Z\xE4hler" the byte E4 announces a three-byte
// character but an h follows, so that one byte becomes U+FFFD, written here as EF BF BD, and the
// rest of the name survives. A hex escape swallows hex digits that follow it, so a name with a
// letter from a to f after an escape needs its literal split there.
INSTANTIATE_TEST_SUITE_P(
    Entries, CardEntryTest,
    ::testing::Values(EntryCase{"ThreeDigits", genericCard("PCI-DIO", 0x2C0), "PCI-DIO[2C0]"},
                      EntryCase{"TwoDigitsPadded", genericCard("PCI-DIO", 0x1F), "PCI-DIO[01F]"},
                      EntryCase{"ZeroBase", genericCard("PCI-DIO", 0), "PCI-DIO[000]"},
                      EntryCase{"FourDigits", genericCard("PCI-DIO", 0xDC00), "PCI-DIO[DC00]"},
                      EntryCase{"FiveDigits", genericCard("PCI-DIO", 0x1F000), "PCI-DIO[1F000]"},
                      EntryCase{"WidestBase", genericCard("PCI-DIO", 0xFFFFFFFF),
                                "PCI-DIO[FFFFFFFF]"},
                      EntryCase{"UpperCaseDigits", genericCard("x", 0xabc), "x[ABC]"},
                      // Names are in the system's 8-bit encoding, UTF-8 here.
                      EntryCase{"Utf8Name", genericCard("K\xC3\xA4rtchen \xC2\xB5", 0x300),
                                "K\xC3\xA4rtchen \xC2\xB5[300]"},
                      EntryCase{"BytesThatDoNotDecode", genericCard("Z\xE4hler", 0x300),
                                "Z\xEF\xBF\xBDhler[300]"},
                      EntryCase{"EmptyName", genericCard("", 0x2C0), "[2C0]"},
                      EntryCase{"FailedQuery", failingCard("PCI-WDG", 0x240),
                                "Error getting data: PCI-WDG[240]"}),
    testnames::byName);

using EnumerationTest = MainFormFixture;

TEST_F(EnumerationTest, NameIsCutToWhatTheBufferHolds) {
    // The longest name that fits, since one byte of the buffer is kept for the terminating zero.
    const std::string longest(cardNameBufferSize - 1, 'N');
    // The 255 bytes end in the first byte of a two-byte character, or the first two of a
    // three-byte one: the list shows what decodes before it.
    const std::string halfUmlaut = std::string(cardNameBufferSize - 2, 'N') + "\xC3\xA4";
    // With a 256-byte buffer this is 253 letters and the three bytes of the euro sign, 256 in all.
    // The cut to 255 leaves two of the three, an incomplete character.
    const std::string twoThirdsEuro = std::string(cardNameBufferSize - 3, 'N') + "\xE2\x82\xAC";
    // The second name is the first plus a tail that cannot fit, so both must come out alike and
    // differ just in the base, [300] against [310].
    TMainForm& form =
        startWindow(rackOf({genericCard(longest, 0x300), genericCard(longest + "OVERFLOW", 0x310),
                            genericCard(halfUmlaut, 0x320), genericCard(twoThirdsEuro, 0x330)}));
    EXPECT_EQ(form.CardCombo->itemText(0), QString::fromStdString(longest + "[300]"));
    EXPECT_EQ(form.CardCombo->itemText(1), QString::fromStdString(longest + "[310]"));
    // The bytes left over at the cut vanish without a replacement character, unlike an undecodable
    // byte in the middle of a name, which the entry table above expects to show as U+FFFD.
    EXPECT_EQ(form.CardCombo->itemText(2),
              QString::fromStdString(std::string(cardNameBufferSize - 2, 'N') + "[320]"));
    EXPECT_EQ(form.CardCombo->itemText(3),
              QString::fromStdString(std::string(cardNameBufferSize - 3, 'N') + "[330]"));
}

// Compares the order of calls as well as their number: each watchdog card gets its WDGInit
// straight after its own query, not in a second pass over the rack. Generic and failing cards get
// none. callsNamed narrows the record to these three calls, so other driver calls made at start-up
// do not disturb the comparison.
TEST_F(EnumerationTest, WatchdogCardsAreInitialisedInCardOrderBeforeTheNextQuery) {
    startWindow(rackOf({watchdogCard("W0", 0x200, 0x3B20), genericCard("G", 0x210),
                        watchdogCard("W2", 0x220, 0x3B21), failingCard("F", 0x230),
                        watchdogCard("W4", 0x240, 0x3B10)}));
    EXPECT_EQ(
        callsNamed(driverCallsSinceStart(), {"GetNumCards", "QueryCardInfo", "WDGInit"}),
        std::vector<std::string>({"GetNumCards()", "QueryCardInfo(0, 256)", "WDGInit(0)",
                                  "QueryCardInfo(1, 256)", "QueryCardInfo(2, 256)", "WDGInit(2)",
                                  "QueryCardInfo(3, 256)", "QueryCardInfo(4, 256)", "WDGInit(4)"}));
    EXPECT_EQ(simrack::cardState(0).watchdogInits, 1u);
    EXPECT_EQ(simrack::cardState(3).watchdogInits, 0u) << "a failed query initialises nothing";
}

// The names are deliberately out of alphabetical order, so a list that sorted its entries would
// fail here. The rack mixes all kinds and a failing card, while the card shown first is generic,
// so its group alone is expected to be visible.
TEST_F(EnumerationTest, EveryCardListedInCardOrderAndFirstOneShown) {
    TMainForm& form = startWindow(rackOf({genericCard("Zulu", 0x300), failingCard("Alpha", 0x310),
                                          cosCard("Mike", 0x320), watchdogCard("Bravo", 0x330)}));
    ASSERT_EQ(form.CardCombo->count(), 4);
    EXPECT_EQ(form.CardCombo->itemText(0), "Zulu[300]");
    EXPECT_EQ(form.CardCombo->itemText(1), "Error getting data: Alpha[310]");
    EXPECT_EQ(form.CardCombo->itemText(2), "Mike[320]");
    EXPECT_EQ(form.CardCombo->itemText(3), "Bravo[330]");
    EXPECT_EQ(form.CardCombo->currentIndex(), 0);
    EXPECT_EQ(Cards.size(), 4u);
    // The record keeps \r\n while the log widget's text has \n, so the expected text is converted
    // before the comparison.
    EXPECT_EQ(shownLog(form), QString::fromStdString(genericIntroduction).replace("\r\n", "\n"));
    // isVisibleTo(&form) tells whether the group would be seen once the form is shown. isVisible()
    // would be false for all three groups while the form itself is hidden, and would prove
    // nothing.
    EXPECT_FALSE(form.COSGroup->isVisibleTo(&form));
    EXPECT_FALSE(form.WDGGroup->isVisibleTo(&form));
    EXPECT_TRUE(form.GenGroup->isVisibleTo(&form));
    // The failing card is reported by its list entry alone; no box may interrupt start-up.
    EXPECT_TRUE(messageBoxes.empty());
    EXPECT_TRUE(errorBoxes.empty());
}

// A failed query still takes its place in Cards, which keeps the indices of the records equal to
// those of the list. The record stays at its defaults: Base is 0 although the rack placed the card
// at 0x300.
TEST_F(EnumerationTest, FailedQueryLeavesBlankRecordThatIsStillSelectedAndShown) {
    TMainForm& form = startWindow(rackOf({failingCard("Broken", 0x300), cosCard("COS", 0x310)}));

    // at() throws when the record is missing, so the test fails cleanly without a size check
    // before it.
    const TCardData& failed = Cards.at(0);
    EXPECT_EQ(failed.Base, 0u);
    EXPECT_EQ(failed.COSGroups, 0);
    EXPECT_FALSE(failed.IsWDG);
    EXPECT_TRUE(failed.COSData.empty());
    EXPECT_TRUE(failed.Log.empty());

    // The blank record counts as neither COS nor watchdog, so selecting it gives an empty log and
    // the generic group, with its button still usable.
    EXPECT_EQ(form.CardCombo->currentIndex(), 0);
    EXPECT_EQ(shownLog(form), "");
    EXPECT_FALSE(form.COSGroup->isVisibleTo(&form));
    EXPECT_FALSE(form.WDGGroup->isVisibleTo(&form));
    EXPECT_TRUE(form.GenGroup->isVisibleTo(&form));
    EXPECT_TRUE(form.GenIRQButton->isEnabled());
    // The card after it is enumerated as usual.
    EXPECT_EQ(Cards.at(1).COSGroups, 1);
}

// Whether the port driver is present, and the button with which the fixture answers the warning.
// With the driver loaded no box is expected, so the answer has no effect there.
struct NoCardsCase {
    const char* name;
    bool portDriver;
    QMessageBox::StandardButton answer;
};

void PrintTo(const NoCardsCase& c, std::ostream* out) {
    *out << c.name;
}

class NoCardsTest : public MainFormFixture, public ::testing::WithParamInterface<NoCardsCase> {};

TEST_P(NoCardsTest, ReducedWindow) {
    // Set before the window starts, because the warning is raised during start-up and needs its
    // answer by then.
    messageBoxAnswer = GetParam().answer;
    TMainForm& form = startWindow(rackOf({}, GetParam().portDriver));

    // Just the warning depends on the port driver. The checks after this branch are the same for
    // all three cases, so answering Cancel must leave the same window as answering Ok.
    if (GetParam().portDriver) {
        EXPECT_TRUE(messageBoxes.empty());
    } else {
        ASSERT_EQ(messageBoxes.size(), 1u);
        EXPECT_EQ(messageBoxes[0].title, "Warning");
        EXPECT_EQ(messageBoxes[0].text, missingPortDriverText);
        EXPECT_EQ(messageBoxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    }

    // The port is read once, after the cards are counted, whether or not the driver is there. With
    // a count of zero no card may be queried.
    EXPECT_EQ(callsNamed(driverCallsSinceStart(), {"GetNumCards", "QueryCardInfo", "InPortB"}),
              std::vector<std::string>({"GetNumCards()", "InPortB(97)"}));
    EXPECT_TRUE(Cards.empty());
    EXPECT_EQ(form.CardCombo->count(), 0);
    EXPECT_EQ(form.CardCombo->currentIndex(), -1);
    EXPECT_EQ(shownLog(form), noCardsText);
    for (QGroupBox* group : {form.GenGroup, form.COSGroup, form.WDGGroup}) {
        EXPECT_FALSE(group->isVisibleTo(&form)) << group->objectName().toStdString();
        // A child of a disabled group reports itself disabled too. Requiring the group to be
        // enabled proves that the controls below were disabled one by one.
        EXPECT_TRUE(group->isEnabled()) << group->objectName().toStdString();
        const auto controls = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Without this check the loop would pass on a group in which no controls were found.
        EXPECT_FALSE(controls.isEmpty());
        for (QWidget* control : controls)
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_TRUE(form.CardCombo->isEnabled());
    EXPECT_TRUE(form.LogMemo->isEnabled());
    EXPECT_TRUE(errorBoxes.empty());

    // The window still comes up.
    form.show();
    // Processes events until the window system has exposed the window, and returns false if that
    // does not happen within the time limit.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
}

INSTANTIATE_TEST_SUITE_P(PortDriver, NoCardsTest,
                         ::testing::Values(NoCardsCase{"Loaded", true, QMessageBox::Ok},
                                           NoCardsCase{"MissingAnsweredOk", false, QMessageBox::Ok},
                                           NoCardsCase{"MissingAnsweredCancel", false,
                                                       QMessageBox::Cancel}),
                         testnames::byName);

// An exception thrown during form creation must end up as one error box carrying its message, and
// must not stop the program from having a usable main form.
TEST_F(EnumerationTest, ErrorEscapingFormCreateShowsErrorBoxAndWindowStillComesUp) {
    // The warning box is the one place inside FormCreate that a test can make fail.
    insideMessageBox = [] {
        throw std::runtime_error("the box could not be shown");
    };
    // The missing port driver is what raises the warning box; with the driver present the hook
    // would not run and nothing would be thrown.
    TMainForm& form = startWindow(rackOf({}, false));

    ASSERT_EQ(errorBoxes.size(), 1u);
    EXPECT_EQ(errorBoxes[0], "the box could not be shown");
    // The global pointer must refer to this form even though its creation handler was left early.
    EXPECT_EQ(MainForm, &form);
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.isVisible());
}

// The reported size counts the terminating zero and the length does not, so a size of 2 means a
// name of one character.
struct NameSizeCase {
    uint32_t nameSize;
    std::size_t nameLength;
};

void PrintTo(const NameSizeCase& c, std::ostream* out) {
    *out << "name size " << c.nameSize;
}

// cardName needs no window, so this suite does without the form fixture.
class CardNameTest : public ::testing::TestWithParam<NameSizeCase> {};

TEST_P(CardNameTest, NameIsTheBytesBeforeTheTerminatingZeroWithinTheBuffer) {
    char buffer[cardNameBufferSize];
    // Every byte is a letter and none is zero, so the length can come from the size alone, not
    // from a search for a terminator. The changing letters also show that the name starts at the
    // first byte.
    for (std::size_t i = 0; i < cardNameBufferSize; ++i)
        buffer[i] = static_cast<char>('a' + i % 26);
    // A size of 0 must not wrap round when the terminator is taken off, and 257 and 0xFFFFFFFF
    // must both stop at 255 characters, inside the buffer.
    const QString name = cardName(buffer, GetParam().nameSize);
    EXPECT_EQ(name, QString::fromLatin1(buffer, static_cast<qsizetype>(GetParam().nameLength)));
}

// A size of 0 or 1 is an empty name; sizes past the 256-byte buffer are clamped to it.
INSTANTIATE_TEST_SUITE_P(Sizes, CardNameTest,
                         ::testing::Values(NameSizeCase{0, 0}, NameSizeCase{1, 0},
                                           NameSizeCase{2, 1}, NameSizeCase{255, 254},
                                           NameSizeCase{256, 255}, NameSizeCase{257, 255},
                                           NameSizeCase{0xFFFFFFFF, 255}),
                         [](const auto& info) {
                             return "Size" + std::to_string(info.param.nameSize);
                         });
