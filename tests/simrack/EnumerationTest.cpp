// Enumeration through the C ABI, as the program's start-up makes it.

#include "RackTestSupport.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace racktest;

// Calls the driver's C functions directly against the simulated rack and checks the results, the
// output values and the last error. The fixture starts each test with the four cards of
// quietRack(); a test that needs other cards installs its own rack first, which replaces them.
// queryCard makes one QueryCardInfo call and returns what came back in a Query, whose identifier
// and base start at a marker value so that an output the driver left alone can be told from one it
// wrote.
struct Query {
    uint32_t result = 0;
    uint32_t deviceId = 0xDEADBEEF;
    uint32_t base = 0xDEADBEEF;
    uint32_t nameSize = 0;
    std::string name;
};

// A card that exists writes a name of nameSize bytes, the zero included.
Query queryCard(uint32_t card, uint32_t bufferSize, bool cardExists = true) {
    Query query;
    std::vector<char> buffer(bufferSize + 1, '#'); // one guard byte past the buffer
    // Goes in as the room in the buffer and comes back as the size of the name, its zero included.
    query.nameSize = bufferSize;
    // A size of 0 goes with a null name pointer, so the driver has to accept null when there is no
    // room to write to.
    query.result = QueryCardInfo(card, &query.deviceId, &query.base, &query.nameSize,
                                 bufferSize == 0 ? nullptr : buffer.data());
    EXPECT_EQ(buffer[bufferSize], '#') << "written past the buffer";
    // Only a size within the buffer is used as an index: 0 has no last byte, and a larger one
    // would read past the end. For a card that does not exist the size stays as it went in, say
    // 256, and would be taken for a name that lacks its zero, hence cardExists.
    if (cardExists && query.nameSize > 0 && query.nameSize <= bufferSize) {
        EXPECT_EQ(buffer[query.nameSize - 1], '\0') << "the name must end with a zero";
        query.name.assign(buffer.data(), query.nameSize - 1);
    }
    return query;
}

using EnumerationTest = RackTest;

TEST_F(EnumerationTest, ReportsEveryCardWithItsIdentity) {
    ASSERT_EQ(GetNumCards(), 4u);
    // Expected values come from the description itself, entry i for card i, so the order of the
    // cards is checked too.
    const simrack::RackDescription rack = quietRack();
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Query query = queryCard(i, 256);
        EXPECT_NE(query.result, 0u);
        EXPECT_EQ(query.deviceId, rack.cards[i].deviceId);
        EXPECT_EQ(query.base, rack.cards[i].base);
        EXPECT_EQ(query.name, rack.cards[i].name);
        EXPECT_EQ(query.nameSize, rack.cards[i].name.size() + 1);
    }
}

TEST_F(EnumerationTest, AnEmptyRackHasNoCards) {
    simrack::installRack({});
    EXPECT_EQ(GetNumCards(), 0u);
}

// The name length leaves the zero out and the expected size counts it: the smaller of nameLength +
// 1 and bufferSize.
struct TruncationCase {
    std::size_t nameLength;
    uint32_t bufferSize;
    uint32_t expectedNameSize;
};

void PrintTo(const TruncationCase& c, std::ostream* out) {
    *out << c.nameLength << "-byte name, " << c.bufferSize << "-byte buffer";
}

class NameTruncationTest : public RackTest, public ::testing::WithParamInterface<TruncationCase> {};

// A cut name still ends in a zero. With 13 characters and a 13-byte buffer, 12 characters and the
// zero are written and the size comes back as 13.
TEST_P(NameTruncationTest, CutsTheNameToTheBuffer) {
    const TruncationCase& c = GetParam();
    const std::string fullName(c.nameLength, 'N');
    simrack::installRack({true, true, {card(fullName, 0x300, genericId)}});
    const Query query = queryCard(0, c.bufferSize);
    EXPECT_NE(query.result, 0u);
    EXPECT_EQ(query.nameSize, c.expectedNameSize);
    // The size counts the zero, so the text is one shorter. Size 0 is taken apart because 0 - 1
    // wraps to 4294967295 and substr would then return the whole name.
    EXPECT_EQ(query.name, fullName.substr(0, c.expectedNameSize == 0 ? 0 : c.expectedNameSize - 1));
    EXPECT_EQ(query.base, 0x300u);
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, NameTruncationTest,
                         ::testing::Values(TruncationCase{13, 256, 14},   // fits
                                           TruncationCase{0, 256, 1},     // empty: the zero
                                           TruncationCase{255, 256, 256}, // fits exactly
                                           TruncationCase{256, 256, 256}, // one too long
                                           TruncationCase{300, 256, 256},
                                           TruncationCase{13, 14, 14}, TruncationCase{13, 13, 13},
                                           TruncationCase{13, 2, 2},
                                           TruncationCase{13, 1, 1},  // only the zero
                                           TruncationCase{13, 0, 0}), // nothing written
                         [](const auto& info) {
                             // GoogleTest wants unique names of letters and digits here, such as
                             // Name13Buffer256, so a new case needs a pair of sizes not used yet.
                             return "Name" + std::to_string(info.param.nameLength) + "Buffer" +
                                    std::to_string(info.param.bufferSize);
                         });

TEST_F(EnumerationTest, AFailingQueryStillGivesNameSizeAndBaseButNoIdentifier) {
    simrack::CardDescription failing = card("Broken card", 0x300, genericId);
    failing.queryFails = true;
    simrack::installRack({true, true, {failing}});
    const Query query = queryCard(0, 256);
    EXPECT_EQ(query.result, 0u);
    EXPECT_EQ(query.name, "Broken card");
    // 11 characters and the zero.
    EXPECT_EQ(query.nameSize, 12u);
    EXPECT_EQ(query.base, 0x300u);
    EXPECT_EQ(query.deviceId, 0xDEADBEEFu);
    const uint32_t error = GetLastError();
    EXPECT_NE(error, 0u);
    EXPECT_NE(error, NORVAX_ERROR_PENDING);
    EXPECT_NE(error, NORVAX_ERROR_ABORTED);
}

TEST_F(EnumerationTest, NullPointersAreRefusedNotFollowed) {
    // With a size of 16 the null name in the last call is not the allowed case of an empty buffer.
    uint32_t deviceId = 0, base = 0, nameSize = 16;
    char name[16];
    EXPECT_EQ(QueryCardInfo(0, nullptr, &base, &nameSize, name), 0u);
    EXPECT_EQ(QueryCardInfo(0, &deviceId, nullptr, &nameSize, name), 0u);
    EXPECT_EQ(QueryCardInfo(0, &deviceId, &base, nullptr, name), 0u);
    EXPECT_EQ(QueryCardInfo(0, &deviceId, &base, &nameSize, nullptr), 0u);
    EXPECT_EQ(GetLastError(), 87u);
}

TEST_F(EnumerationTest, AQueryForACardThatDoesNotExistFailsWithAnEmptyNameAndNoBase) {
    for (const uint32_t bufferSize : {256u, 1u, 0u}) {
        SCOPED_TRACE(bufferSize);
        const Query query = queryCard(4, bufferSize);
        EXPECT_EQ(query.result, 0u);
        EXPECT_EQ(GetLastError(), 1167u);
        EXPECT_EQ(query.base, 0u);
        EXPECT_EQ(query.nameSize, bufferSize == 0 ? 0u : 1u);
        EXPECT_EQ(query.name, "");
        EXPECT_EQ(query.deviceId, 0xDEADBEEFu) << "only what the header promises is written";
    }
}

TEST_F(EnumerationTest, AFaultyDriverCanReportACardCountOfItsOwnUntilTheNextRack) {
    simrack::setReportedCardCount(7);
    EXPECT_EQ(GetNumCards(), 7u);
    EXPECT_EQ(simrack::cardCount(), 4u);
    EXPECT_EQ(queryCard(5, 256, false).result, 0u) << "cards the rack lacks still fail";
    simrack::setReportedCardCount(std::nullopt);
    EXPECT_EQ(GetNumCards(), 4u);
    // Set again and not cleared by hand, so that the 4 below shows that installing a rack drops
    // the override.
    simrack::setReportedCardCount(0);
    simrack::installRack(quietRack());
    EXPECT_EQ(GetNumCards(), 4u);
}

struct FaultyNameCase {
    uint32_t bufferSize;
    uint32_t reportedSize;
    // The smaller of the buffer and the name's 13 characters, whatever size is reported.
    std::size_t bytesWritten;
};

void PrintTo(const FaultyNameCase& c, std::ostream* out) {
    *out << c.bufferSize << "-byte buffer, size " << c.reportedSize << " reported";
}

class FaultyNameSizeTest : public RackTest, public ::testing::WithParamInterface<FaultyNameCase> {};

TEST_P(FaultyNameSizeTest, WritesTheNameWithoutZeroWithinTheBufferAndAnswersTheGivenSize) {
    simrack::CardDescription faulty = card("Input card 24", 0x2C0, cosOneGroupId);
    faulty.reportedNameSize = GetParam().reportedSize;
    simrack::installRack({true, true, {faulty}});
    // queryCard cannot serve here, since it expects a zero at the end of the reported size: with 5
    // bytes of room and 3 reported it would find the 'p' of "Input" there. The extra byte is a
    // guard, as in queryCard.
    std::vector<char> buffer(GetParam().bufferSize + 1, '#');
    uint32_t deviceId = 0, base = 0, nameSize = GetParam().bufferSize;
    EXPECT_NE(QueryCardInfo(0, &deviceId, &base, &nameSize, buffer.data()), 0u);
    EXPECT_EQ(nameSize, GetParam().reportedSize);
    const std::size_t written = GetParam().bytesWritten;
    EXPECT_EQ(std::string(buffer.data(), written), std::string("Input card 24").substr(0, written));
    EXPECT_EQ(std::string(buffer.begin() + static_cast<std::ptrdiff_t>(written), buffer.end()),
              std::string(buffer.size() - written, '#'))
        << "no terminating zero, nothing past the name or the buffer";
}

INSTANTIATE_TEST_SUITE_P(Sizes, FaultyNameSizeTest,
                         ::testing::Values(FaultyNameCase{256, 300, 13}, FaultyNameCase{256, 0, 13},
                                           FaultyNameCase{5, 3, 5}, FaultyNameCase{13, 14, 13}),
                         [](const auto& info) {
                             return "Buffer" + std::to_string(info.param.bufferSize) + "Reports" +
                                    std::to_string(info.param.reportedSize);
                         });

TEST_F(EnumerationTest, ASuccessfulCallLeavesTheLastErrorAlone) {
    EXPECT_EQ(AbortRequest(0), 0u); // nothing pending: leaves a code
    const uint32_t before = GetLastError();
    // With a code of 0 the comparison at the end would also hold for a call that clears the code.
    ASSERT_NE(before, 0u);
    const Query query = queryCard(0, 256);
    ASSERT_NE(query.result, 0u);
    EXPECT_EQ(GetLastError(), before);
}

// Another thread fails while this one holds a code. This thread waits for it by spinning on
// atomics alone: on Windows, where the code is the system's, any system call of the test's own
// (joining a thread) may change it.
TEST_F(EnumerationTest, TheLastErrorBelongsToTheCallingThread) {
    std::atomic<bool> go{false}, done{false};
    uint32_t othersAtStart = 0, othersAfterFailing = 0;
    std::thread other([&] {
        while (!go.load()) {
        }
        // Read after this test's own thread has failed, so a 0 here shows that its code does not
        // leak into this one.
        othersAtStart = GetLastError();
        uint32_t nameSize = 0;
        QueryCardInfo(0, nullptr, nullptr, &nameSize, nullptr); // invalid parameter
        othersAfterFailing = GetLastError();
        // Stored last: whoever sees done set also sees the two plain numbers written before it.
        done.store(true);
    });
    // An ASSERT that returned before the join would destroy a running std::thread, which ends the
    // whole program.
    EXPECT_EQ(AbortRequest(0), 0u); // nothing pending
    const uint32_t mine = GetLastError();
    go.store(true);
    while (!done.load()) {
    }
    const uint32_t mineAfter = GetLastError();
    other.join();
    EXPECT_EQ(mine, NORVAX_ERROR_NOT_FOUND);
    EXPECT_EQ(mineAfter, mine);
    EXPECT_EQ(othersAtStart, 0u);
    EXPECT_EQ(othersAfterFailing, NORVAX_ERROR_INVALID_PARAMETER);
}

} // namespace
