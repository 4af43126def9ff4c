// Rack files: what a good one describes, and the one-line fault for each bad one.

#include "RackTestSupport.h"

#include "simrack/description/DemoRack.h"
#include "simrack/description/RackFile.h"
#include "simrack/description/RackValidation.h"
#include "support/TestNames.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace racktest;
using namespace std::string_literals;

// The first card gives its optional keys values and the second has just a name and an identifier,
// so one text shows both that a key is read and what stands in for it when it is left out. The
// comment inside the text is part of the test, since strict JSON has none.
TEST(RackFile, ReadsEveryKeyWithCommentsNumbersAndHexStrings) {
    const simrack::RackDescription rack = simrack::parseRackJson(R"({
        "port_driver": false,         // port 0x61 reads 0xAA55
        "reboot_succeeds": false,
        "cards": [ { "name": "Input card 24", "device_id": "0x1A31", "base": "0x2C0",
                     "query_fails": true, "irq_every_ms": 250, "inputs_every_ms": 1000,
                     "inputs": "01 a2 3", "temperature": 40.5, "status": "0xA3" },
                   { "name": "Plain", "device_id": 4660 } ] })",
                                                                 "rack.json");
    EXPECT_FALSE(rack.portDriver);
    EXPECT_FALSE(rack.rebootSucceeds);
    // Fatal on a mismatch, because the lines below index both cards.
    ASSERT_EQ(rack.cards.size(), 2u);
    const simrack::CardDescription& full = rack.cards[0];
    EXPECT_EQ(full.name, "Input card 24");
    EXPECT_EQ(full.deviceId, 0x1A31u);
    EXPECT_EQ(full.base, 0x2C0u);
    EXPECT_TRUE(full.queryFails);
    EXPECT_EQ(full.irqEveryMs, 250u);
    EXPECT_EQ(full.inputsEveryMs, 1000u);
    // Lower-case digits and a lone digit are accepted: "3" is read as the byte 0x03. Three bytes
    // are one group, which is what a card with this identifier takes.
    EXPECT_EQ(full.inputs, (std::vector<uint8_t>{0x01, 0xA2, 0x03}));
    EXPECT_EQ(full.temperature, std::optional<double>(40.5));
    EXPECT_EQ(full.status, 0xA3u);
    const simrack::CardDescription& plain = rack.cards[1];
    // The identifier was given as a plain JSON number, the other accepted form: 4660 = 1 * 4096 +
    // 2 * 256 + 3 * 16 + 4 = 0x1234.
    EXPECT_EQ(plain.deviceId, 0x1234u);
    EXPECT_EQ(plain.base, 0u);
    EXPECT_FALSE(plain.queryFails);
    EXPECT_EQ(plain.irqEveryMs, 0u);
    EXPECT_TRUE(plain.inputs.empty());
    // An absent temperature stays distinct from a temperature of 0, unlike the intervals above,
    // where leaving the key out and writing 0 come to the same.
    EXPECT_EQ(plain.temperature, std::nullopt);
}

TEST(RackFile, EverythingButTheCardsNameAndIdentifierIsOptional) {
    const simrack::RackDescription empty = simrack::parseRackJson("{}", "rack.json");
    // Both flags are true when left out, which is why the test above sets them to false: a key
    // that was ignored would show there.
    EXPECT_TRUE(empty.portDriver);
    EXPECT_TRUE(empty.rebootSucceeds);
    EXPECT_TRUE(empty.cards.empty());
}

TEST(RackFile, ACardMayHaveAnEmptyName) {
    // As a driver that answers a name size of 1: the terminating zero alone.
    const simrack::RackDescription rack =
        simrack::parseRackJson(R"({"cards": [{"name": "", "device_id": 1}]})", "rack.json");
    ASSERT_EQ(rack.cards.size(), 1u);
    // An empty name is accepted while a missing one is a fault, as the NoName case below shows.
    EXPECT_EQ(rack.cards[0].name, "");
    EXPECT_NO_THROW(simrack::validateRack(rack));
}

TEST(RackFile, TheDemoRackIsAValidRackOfEachKind) {
    const simrack::RackDescription demo = simrack::demoRack();
    EXPECT_NO_THROW(simrack::validateRack(demo));
    // The order expected is a card with a timed interrupt, a change-of-state card of one group,
    // one of two groups, and a watchdog card with a temperature. Intervals are checked only for
    // not being 0, which would mean no timed source, so the demo's pace can change without
    // touching this test.
    ASSERT_EQ(demo.cards.size(), 4u);
    EXPECT_NE(demo.cards[0].irqEveryMs, 0u);
    EXPECT_EQ(demo.cards[1].deviceId, 0x1A31u);
    EXPECT_EQ(demo.cards[2].deviceId, 0x1A40u);
    EXPECT_NE(demo.cards[1].inputsEveryMs, 0u);
    EXPECT_NE(demo.cards[2].inputsEveryMs, 0u);
    EXPECT_EQ(demo.cards[3].deviceId, 0x3B20u);
    EXPECT_TRUE(demo.cards[3].temperature.has_value());
}

// docs/demo-rack.json is the demo rack as a file to start from: the same cards, key by key.
TEST(RackFile, TheDemoRackFileOfTheDocsIsTheDemoRack) {
    // A docs file that no longer parses or validates throws here, which fails the test before
    // anything is compared.
    const simrack::RackDescription file = simrack::loadRackFile(NORVAX_DEMO_RACK_FILE);
    const simrack::RackDescription demo = simrack::demoRack();
    EXPECT_EQ(file.portDriver, demo.portDriver);
    EXPECT_EQ(file.rebootSucceeds, demo.rebootSucceeds);
    // The loop runs to the demo's count and indexes both lists, so a file with fewer cards must
    // stop the test here.
    ASSERT_EQ(file.cards.size(), demo.cards.size());
    for (std::size_t i = 0; i < demo.cards.size(); ++i) {
        // The same lines run for each card, so the trace adds the card's index to a failure
        // message.
        SCOPED_TRACE("card " + std::to_string(i));
        const simrack::CardDescription& a = file.cards[i];
        const simrack::CardDescription& b = demo.cards[i];
        // Compared field by field: a field added to CardDescription needs its own line here, or
        // the docs file could differ in it unnoticed.
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.deviceId, b.deviceId);
        EXPECT_EQ(a.base, b.base);
        EXPECT_EQ(a.queryFails, b.queryFails);
        EXPECT_EQ(a.irqEveryMs, b.irqEveryMs);
        EXPECT_EQ(a.inputsEveryMs, b.inputsEveryMs);
        EXPECT_EQ(a.inputs, b.inputs);
        EXPECT_EQ(a.temperature, b.temperature);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.reportedNameSize, b.reportedNameSize);
    }
}

// One text that must be refused and the message it must give. The fault starts with the colon that
// follows the file name, so ":3: ..." carries a line number and ": cards: ..." does not.
struct BadFile {
    const char* name;
    // A std::string rather than a C string, because some cases hold a zero byte in the middle.
    // Their literals carry the s suffix for the same reason: without it the text would end at the
    // first zero.
    std::string text;
    std::string fault; // the message after the file name: whole, or its start for a parse error
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of BadFile. Without it a case would be shown as raw bytes.
void PrintTo(const BadFile& bad, std::ostream* out) {
    *out << bad.name;
}

// The wording of a parse error after the line is the JSON library's.
bool isParseError(const BadFile& bad) {
    // A line number directly after the colon marks a parse error: ":3: syntax error" has '3' in
    // second place, ": cards: must be an array" a space. The number overflow faults come without a
    // line number, so they count as the other kind and are compared whole.
    return bad.fault[0] == ':' && bad.fault[1] != ' ';
}

class BadRackFileTest : public ::testing::TestWithParam<BadFile> {};

// Only RackFileError is caught: an exception of another type leaves the body and fails the case,
// so the type is checked along with the wording.
TEST_P(BadRackFileTest, IsRefusedWithOneShortLineNamingTheFileAndTheFault) {
    try {
        // The second argument is just the name to put in messages, and no such file is opened. Its
        // directory part shows that the name is repeated as given.
        simrack::parseRackJson(GetParam().text, "my/rack.json");
        FAIL() << "accepted";
    } catch (const simrack::RackFileError& error) {
        const std::string message = error.what();
        // For the UnknownKey case this gives "my/rack.json: colour: unknown key".
        const std::string expected = std::string("my/rack.json") + GetParam().fault;
        if (isParseError(GetParam()))
            EXPECT_EQ(message.substr(0, expected.size()), expected);
        else
            EXPECT_EQ(message, expected);
        // A key may itself hold a line break. The message must then show it escaped, as in
        // "a\x0Ab" for the key of UnknownKeyWithALineBreak, to stay on one line.
        EXPECT_EQ(message.find('\n'), std::string::npos);
        // What is echoed of the file is cut, however long the text.
        EXPECT_LT(message.size(), 300u) << message.substr(0, 300);
    }
}

// Long texts in a rack file, and their echo cut to 60 characters.
const std::string longText(1000000, 'k');
// The dots come on top of the 60 characters, so a cut echo is 63 long. Where the echo is quoted,
// what is inside the quotes counts: "0x" plus 58 letters, or an opening quote plus 59.
const std::string longTextCut = std::string(60, 'k') + "...";
// A 1 followed by 500,000 zeros, far above the largest double of about 1.8e308, so it overflows
// while being parsed and its echo must be cut as well.
const std::string manyDigits = "1" + std::string(500000, '0');

// Faults in a key or its value name the path, "cards[0].base"; rules on a finished card say "card
// 0", such as six input bytes for 0x1A40 where three are given. Limits are tried one past the
// edge: 0x100000000 is 4294967295 + 1, and 86400001 ms is a day of 24 * 3600 * 1000 ms plus one.
// Some numbers break two rules, and the case fixes which is told: -1.5 is negative before it is a
// fraction, 1e30 too large before it has an exponent. Offsets count from 0, so the zero after the
// 12 characters of {"cards":[]} is at 12.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadRackFileTest,
    ::testing::Values(
        BadFile{"Empty", "", ":1: syntax error"},
        BadFile{"TrailingCommaOnLine3",
                "{\n \"cards\": [\n  {\"name\": \"A\", \"device_id\": 1,}\n]}",
                ":3: syntax error while parsing object key"},
        BadFile{"StringBrokenByALineOnLine2", "{\n\"cards\": \"abc\n\"}", ":2: syntax error"},
        BadFile{"UnclosedOnLastLine", "{\n\"cards\": [\n", ":3: syntax error"},
        BadFile{"NumberBeyondADouble", R"({"cards": [{"name": "A", "device_id": 1e999}]})",
                ": number overflow parsing '1e999'"},
        BadFile{"UnknownKeyWithALineBreak", "{\"a\\nb\": 1}", ": a\\x0Ab: unknown key"},
        BadFile{"NotAnObject", "[1, 2]", ": rack: must be an object"},
        BadFile{"UnknownKey", R"({"colour": 1})", ": colour: unknown key"},
        BadFile{"DuplicateKey", R"({"cards": [], "cards": []})", ": key \"cards\" given twice"},
        BadFile{"PortDriverNotBool", R"({"port_driver": "yes"})",
                ": port_driver: must be true or false"},
        BadFile{"CardsNotArray", R"({"cards": {}})", ": cards: must be an array"},
        BadFile{"CardNotObject", R"({"cards": [3]})", ": cards[0]: must be an object"},
        BadFile{"NoName", R"({"cards": [{"device_id": 1}]})", ": cards[0]: \"name\" is missing"},
        BadFile{"NoDeviceId", R"({"cards": [{"name": "A"}]})",
                ": cards[0]: \"device_id\" is missing"},
        BadFile{"NameNotString", R"({"cards": [{"name": 5, "device_id": 1}]})",
                ": cards[0].name: must be a string"},
        BadFile{"UnknownCardKey", R"({"cards": [{"name": "A", "device_id": 1, "colour": 1}]})",
                ": cards[0].colour: unknown key"},
        BadFile{"HexWithoutPrefix", R"({"cards": [{"name": "A", "device_id": "1A31"}]})",
                ": cards[0].device_id: \"1A31\" is not a \"0x\" number"},
        BadFile{"BarePrefix", R"({"cards": [{"name": "A", "device_id": 1, "base": "0x"}]})",
                ": cards[0].base: \"0x\" is not a \"0x\" number"},
        BadFile{"Negative", R"({"cards": [{"name": "A", "device_id": -1}]})",
                ": cards[0].device_id: must not be negative"},
        BadFile{"Fraction", R"({"cards": [{"name": "A", "device_id": 1.5}]})",
                ": cards[0].device_id: must be a whole number or a \"0x\" string"},
        BadFile{"TooLarge", R"({"cards": [{"name": "A", "device_id": "0x100000000"}]})",
                ": cards[0].device_id: must be at most 4294967295"},
        BadFile{"TooLargeDecimal",
                R"({"cards": [{"name": "A", "device_id": 1, "status": 4294967296}]})",
                ": cards[0].status: must be at most 4294967295"},
        BadFile{"QueryFailsNotBool",
                R"({"cards": [{"name": "A", "device_id": 1, "query_fails": 1}]})",
                ": cards[0].query_fails: must be true or false"},
        BadFile{"TemperatureNotNumber",
                R"({"cards": [{"name": "A", "device_id": "0x3B20", "temperature": "hot"}]})",
                ": cards[0].temperature: must be a number"},
        BadFile{"InputsNotHex",
                R"({"cards": [{"name": "A", "device_id": "0x1A31", "inputs": "zz 00 00"}]})",
                ": cards[0].inputs: must be a string of hexadecimal bytes such as \"00 1F A3\""},
        BadFile{"InputByteTooWide",
                R"({"cards": [{"name": "A", "device_id": "0x1A31", "inputs": "000 00 00"}]})",
                ": cards[0].inputs: must be a string of hexadecimal bytes such as \"00 1F A3\""},
        BadFile{"InputsOfWrongLength",
                R"({"cards": [{"name": "A", "device_id": "0x1A40", "inputs": "00 00 00"}]})",
                ": card 0: inputs must be 6 bytes (2 groups of 3)"},
        BadFile{"InputsOnGenericCard",
                R"({"cards": [{"name": "A", "device_id": 1, "inputs": "00 00 00"}]})",
                ": card 0: inputs given for a card that is not a change-of-state card"},
        BadFile{"InputsIntervalOnGenericCard",
                R"({"cards": [{"name": "A", "device_id": 1, "inputs_every_ms": 10}]})",
                ": card 0: inputs_every_ms given for a card that is not a change-of-state card"},
        BadFile{"WholeNumberBeyond64Bits",
                R"({"cards": [{"name": "A", "device_id": 18446744073709551616}]})",
                ": cards[0].device_id: must be at most 4294967295"},
        BadFile{"WholeNumberWithAnExponentBeyondTheMaximum",
                R"({"cards": [{"name": "A", "device_id": 1e30}]})",
                ": cards[0].device_id: must be at most 4294967295"},
        BadFile{"WholeNumberWithAnExponent", R"({"cards": [{"name": "A", "device_id": 1e3}]})",
                ": cards[0].device_id: must be written without a point or an exponent, or as a "
                "\"0x\" string"},
        BadFile{"NegativeFraction", R"({"cards": [{"name": "A", "device_id": -1.5}]})",
                ": cards[0].device_id: must not be negative"},
        BadFile{"HexBeyond64Bits",
                R"({"cards": [{"name": "A", "device_id": "0x10000000000000000"}]})",
                ": cards[0].device_id: must be at most 4294967295"},
        BadFile{"LongUnknownKey", "{\"" + longText + "\": 1}",
                ": " + longTextCut + ": unknown key"},
        BadFile{"LongUnknownCardKey",
                R"({"cards": [{"name": "A", "device_id": 1, ")" + longText + "\": 1}]}",
                ": cards[0]." + longTextCut + ": unknown key"},
        BadFile{"LongDuplicateKey", "{\"" + longText + "\": 1, \"" + longText + "\": 2}",
                ": key \"" + std::string(60, 'k') + "\"... given twice"},
        BadFile{
            "LongHexString", R"({"cards": [{"name": "A", "device_id": "0x)" + longText + "\"}]}",
            ": cards[0].device_id: \"0x" + std::string(58, 'k') + "\"... is not a \"0x\" number"},
        BadFile{"LongNumberBeyondADouble",
                R"({"cards": [{"name": "A", "device_id": )" + manyDigits + "}]}",
                ": number overflow parsing '" + manyDigits.substr(0, 60) + "...'"},
        BadFile{"LongUnclosedString", R"({"cards": ")" + longText,
                ":1: syntax error while parsing value - invalid string: missing closing quote; "
                "last read: '\"" +
                    std::string(59, 'k') + "...'"},
        // Read as the end of the text by the JSON library: wherever one stands, it is refused.
        BadFile{"NulByteAfterTheRack", "{\"cards\":[]}\0garbage"s,
                ": a NUL byte at offset 12, not a rack description"},
        BadFile{"NulByteFirst", "\0{}"s, ": a NUL byte at offset 0, not a rack description"},
        BadFile{"NulByteInAName", "{\"cards\": [{\"name\": \"A\0B\", \"device_id\": 1}]}"s,
                ": a NUL byte at offset 22, not a rack description"},
        BadFile{"NulByteInAComment", "{} // note\0\n"s,
                ": a NUL byte at offset 10, not a rack description"},
        BadFile{"IntervalBeyondADay",
                R"({"cards": [{"name": "A", "device_id": 1, "irq_every_ms": 86400001}]})",
                ": card 0: interval longer than a day"}),
    testnames::byName);

TEST(RackFile, AFileThatCannotBeReadNamesTheFileAndTheReason) {
    const TemporaryDirectory directory;
    const std::string fifo = directory.file("rack.fifo");
    // Fatal on failure, since without the FIFO its case would meet a missing file and test
    // something else.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO nobody writes to would block the open for ever: refused at once.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {directory.file("missing.json"), "No such file or directory"},
        {directory.path(), "a directory, not a regular file"},
        {fifo, "a FIFO, not a regular file"},
        {"/dev/null", "a character device, not a regular file"},
    };
    // Each path is refused for what it is, before any content counts: the directory, the FIFO and
    // the device exist, and only the first path does not.
    for (const auto& [path, reason] : cases) {
        try {
            simrack::loadRackFile(path);
            // Non-fatal, unlike FAIL, so the remaining paths are still tried after one is wrongly
            // read.
            ADD_FAILURE() << "read " << path;
        } catch (const simrack::RackFileError& error) {
            // The whole message is compared, which also shows that the path is repeated in full:
            // "/dev/null: cannot read: a character device, not a regular file".
            EXPECT_EQ(std::string(error.what()), path + ": cannot read: " + reason);
        }
    }
}

TEST(RackFile, ARackOfEveryCardNumberTheCloseQueryAbortsLoads) {
    const TemporaryDirectory directory;
    const std::string path = directory.file("rack.json");
    // Card numbers 0 to 65535, as many as 16 bits can tell apart.
    constexpr std::size_t cardCount = 65536;
    std::string text = "{\"cards\": [\n";
    // The separator goes before each card but the first, because a trailing comma is a syntax
    // error in a rack file. The base is written in decimal, from 4096 up, so no two cards share
    // one.
    for (std::size_t i = 0; i < cardCount; ++i)
        text += std::string(i ? ",\n" : "") + R"(  {"name": "Generic card )" + std::to_string(i) +
                R"(", "device_id": "0x2F10", "base": )" + std::to_string(0x1000 + i) +
                R"(, "query_fails": false, "irq_every_ms": 0})";
    text += "\n]}\n";
    // Keeps the test honest about size: a card takes roughly 113 bytes, so the text is about 7
    // MiB, above the 4 MiB asked for here and below the 16 MiB at which a file is refused.
    ASSERT_GT(text.size(), std::size_t{4} << 20);
    writeFile(path, text);
    const simrack::RackDescription rack = simrack::loadRackFile(path);
    ASSERT_EQ(rack.cards.size(), cardCount);
    // The last card is the one that a cut in the text or in the count would lose or damage.
    EXPECT_EQ(rack.cards.back().name, "Generic card 65535");
    EXPECT_EQ(rack.cards.back().base, 0x1000u + 65535u);
}

TEST(RackFile, AFileBeyondTheLimitIsRefusedUnread) {
    const TemporaryDirectory directory;
    const std::string path = directory.file("rack.json");
    // Sparse: the size alone tells.
    writeFile(path, "{}");
    // One byte over the limit: 16 * 1048576 + 1 = 16777217. The part added by truncate reads as
    // zero bytes and takes up hardly any disk space.
    ASSERT_EQ(::truncate(path.c_str(), (off_t{16} << 20) + 1), 0);
    try {
        simrack::loadRackFile(path);
        ADD_FAILURE() << "read";
    } catch (const simrack::RackFileError& error) {
        // The wording proves that the size was judged first: had the content been parsed, the zero
        // at offset 2, right after "{}", would have been the fault instead.
        EXPECT_EQ(std::string(error.what()), path + ": larger than 16 MiB, not a rack description");
    }
}

TEST(RackFile, LoadsAFileAndNamesItInFaults) {
    const TemporaryDirectory directory;
    const std::string path = directory.file("rack.json");
    writeFile(path, R"({"cards": [{"name": "A", "device_id": 1}]})");
    EXPECT_EQ(simrack::loadRackFile(path).cards.size(), 1u);
    writeFile(path, "{\n\n  oops\n}");
    try {
        simrack::loadRackFile(path);
        ADD_FAILURE() << "accepted";
    } catch (const simrack::RackFileError& error) {
        // rfind with position 0 looks at the start of the message only, so this is a test for a
        // prefix. The rest of the wording belongs to the JSON library.
        EXPECT_EQ(std::string(error.what()).rfind(path + ":3: ", 0), 0u) << error.what();
    }
}

} // namespace
