// The trace of driver calls: one whole line per call as it returns.

#include "RackTestSupport.h"
#include "SimrackTestMain.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"
#include "support/TestNames.h"

#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace racktest;

// The lines that calls add to this process's trace from now on.
class TraceReader {
public:
    // The file's size is taken here and everything before it is ignored later, so a reader must be
    // built before the calls it is to observe. Lines already left by earlier calls of the same
    // process then don't count.
    TraceReader()
        : start_(readFile(traceFilePath()).size()) {}
    // Reads the whole file afresh and cuts it at the remembered size, so a second call gives all
    // lines since construction again, not just those since the first call.
    std::vector<std::string> newLines() const {
        const std::string text = readFile(traceFilePath()).substr(start_);
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        // std::getline also hands out a last piece that has no newline, so a half-written line
        // would pass for a whole one in the list. Only the raw text can show the difference.
        EXPECT_TRUE(text.empty() || text.back() == '\n') << "a line was left unfinished";
        return lines;
    }

private:
    // Offset in bytes into the trace file, not a count of lines.
    std::size_t start_;
};

struct TracedCall {
    const char* name;
    std::function<void()> call;
    const char* line; // null: no line at all
};

// GoogleTest finds this overload by the argument's type and prints the case's name in a failure
// instead of its raw bytes.
void PrintTo(const TracedCall& call, std::ostream* out) {
    *out << call.name;
}

class TraceLineTest : public RackTest, public ::testing::WithParamInterface<TracedCall> {};

TEST_P(TraceLineTest, WritesOneLineWithArgumentsResultAndOutValues) {
    const TraceReader trace;
    // Waits among the calls find their interrupt latched and return at once.
    const std::function<void()> call = GetParam().call;
    // Running the call under a time limit turns a wait that wrongly blocks into a failure that
    // names the call, rather than a test run that hangs.
    returnsAtOnce(
        [&call] {
            call();
            return 0u;
        },
        std::string("the call of ") + GetParam().name);
    // A null line becomes an empty list, so such a case passes only if the call added nothing to
    // the trace.
    const std::vector<std::string> expected =
        GetParam().line ? std::vector<std::string>{GetParam().line} : std::vector<std::string>{};
    EXPECT_EQ(trace.newLines(), expected);
}

// The size goes in as the buffer's capacity and comes back as the size used, which is why the
// trace shows it twice. "Input card 24" has 13 characters and its terminator makes 14; with a
// capacity of 5 only "Inpu" and the terminator fit. The size must not exceed the 256 bytes of the
// local buffer.
uint32_t query(uint32_t card, uint32_t size) {
    uint32_t deviceId = 0, base = 0, nameSize = size;
    char name[256];
    return QueryCardInfo(card, &deviceId, &base, &nameSize, name);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, TraceLineTest,
    ::testing::Values(
        TracedCall{"GetNumCards", [] { GetNumCards(); }, "GetNumCards() = 4"},
        TracedCall{"QueryCardInfo", [] { query(1, 256); },
                   "QueryCardInfo(1, 256) = 1 device_id=6705 base=704 name_size=14 "
                   "name=\"Input card 24\""},
        TracedCall{"QueryCardInfoCut", [] { query(1, 5); },
                   "QueryCardInfo(1, 5) = 1 device_id=6705 base=704 name_size=5 name=\"Inpu\""},
        TracedCall{"QueryCardInfoMissing", [] { query(9, 256); },
                   "QueryCardInfo(9, 256) = 0 last_error=1167"},
        TracedCall{"WaitForIRQLatched",
                   [] {
                       // Nobody is waiting yet, so the interrupt is latched and the wait below
                       // takes it at once. In the other order the wait would block.
                       simrack::raiseInterrupt(0);
                       WaitForIRQ(0);
                   },
                   "WaitForIRQ(0) = 1"},
        TracedCall{"COSWaitForIRQ",
                   [] {
                       // Changing the inputs raises the interrupt by itself. Two groups of three
                       // bytes come back, traced as two upper-case hex digits a byte with no
                       // separators.
                       simrack::setInputs(2, {0x01, 0x02, 0x03, 0x04, 0x05, 0xAB});
                       uint8_t buffer[6];
                       COSWaitForIRQ(2, 2, buffer);
                   },
                   "COSWaitForIRQ(2, 2) = 1 data=0102030405AB"},
        TracedCall{"COSWaitForIRQRefused",
                   [] {
                       // The card refuses this kind of wait, so the line carries the error and has
                       // no data part.
                       uint8_t buffer[3];
                       COSWaitForIRQ(0, 1, buffer);
                   },
                   "COSWaitForIRQ(0, 1) = 0 last_error=50"},
        TracedCall{"AbortRequestIdle", [] { AbortRequest(2); },
                   "AbortRequest(2) = 0 last_error=1168"},
        TracedCall{"WDGHandleIRQ", [] { WDGHandleIRQ(3, 2); }, "WDGHandleIRQ(3, 2) = 1"},
        TracedCall{"WDGInit", [] { WDGInit(3); }, "WDGInit(3) = 1"},
        TracedCall{"WDGStart", [] { WDGStart(3); }, "WDGStart(3) = 1"},
        TracedCall{"WDGPet", [] { WDGPet(3); }, "WDGPet(3) = 1"},
        TracedCall{"WDGStop", [] { WDGStop(3); }, "WDGStop(3) = 1"},
        TracedCall{"WDGSetTimeout", [] { WDGSetTimeout(3, 2000.0, 2.08333); },
                   "WDGSetTimeout(3, 2000, 2.08333) = 2000"},
        TracedCall{"WDGSetResetDuration", [] { WDGSetResetDuration(3, 1.0, 2.08333); },
                   "WDGSetResetDuration(3, 1, 2.08333) = 1"},
        TracedCall{"WDGReadTemp",
                   [] {
                       // 40.125 has an exact binary form, so the traced text doesn't depend on how
                       // a rounding error would be printed.
                       simrack::setTemperature(3, 40.125);
                       WDGReadTemp(3);
                   },
                   "WDGReadTemp(3) = 40.125"},
        TracedCall{"WDGReadStatus", [] { WDGReadStatus(3); }, "WDGReadStatus(3) = 163"},
        TracedCall{"WDGStatusOnGeneric", [] { WDGReadStatus(0); },
                   "WDGReadStatus(0) = 0 last_error=50"},
        TracedCall{"EmergencyReboot", [] { EmergencyReboot(); }, "EmergencyReboot() = 1"},
        TracedCall{"InPortB", [] { InPortB(0x61); }, "InPortB(97) = 32"},
        TracedCall{"OutPortB", [] { OutPortB(0x2CB, 0); }, "OutPortB(715, 0) = 1"},
        TracedCall{"GetLastErrorIsNotTraced", [] { GetLastError(); }, nullptr}),
    testnames::byName);

using TraceTest = RackTest;

TEST_F(TraceTest, AFailingQueryTracesWhatItWroteAndANameStaysOnOneLine) {
    // The name holds the three characters that could break the quoted form: a quote, a backslash
    // and a newline. It has 14 characters, 15 with the terminator, and the base 0x1F is traced as
    // 31.
    simrack::CardDescription odd = card("Say \"hi\"\\\nnext", 0x1F, genericId);
    odd.queryFails = true;
    simrack::installRack({true, true, {odd}});
    const TraceReader trace;
    query(0, 256);
    // Quote and backslash each get a backslash in front and the newline becomes \x0A, so the
    // record stays on one line. The values written before the failure come first and the error
    // last.
    EXPECT_EQ(trace.newLines(),
              std::vector<std::string>{"QueryCardInfo(0, 256) = 0 base=31 name_size=15 "
                                       "name=\"Say \\\"hi\\\"\\\\\\x0Anext\" last_error=31"});
}

TEST_F(TraceTest, AnAbortedWaitIsTracedWhenItReturns) {
    const TraceReader trace;
    auto wait = startWait(0);
    // Without this the abort could run before the wait is pending, find nothing to end and leave
    // the wait blocked.
    ASSERT_TRUE(simrack::awaitPendingRequest(0, patienceMs));
    EXPECT_TRUE(trace.newLines().empty()) << "nothing is traced before the call returns";
    AbortRequest(0);
    finished(wait);
    const std::vector<std::string> lines = trace.newLines();
    // The two calls return on different threads, so either line may be written first. Comparing as
    // sets leaves the order open.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              (std::set<std::string>{"AbortRequest(0) = 1", "WaitForIRQ(0) = 0 last_error=995"}));
}

TEST_F(TraceTest, LinesOfConcurrentCallsNeverMix) {
    constexpr int threads = 8, callsEach = 250;
    const TraceReader trace;
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t)
        callers.emplace_back([t] {
            // Each thread has its own range of ports: thread 0 uses 65536 to 65785, thread 1 uses
            // 66536 to 66785. All 2000 lines therefore differ, which the count of distinct lines
            // below relies on.
            for (int i = 0; i < callsEach; ++i)
                InPortB(static_cast<uint32_t>(0x10000 + 1000 * t + i)); // no card there
        });
    for (std::thread& caller : callers)
        caller.join();
    const std::vector<std::string> lines = trace.newLines();
    ASSERT_EQ(lines.size(), std::size_t{threads * callsEach});
    // regex_match must cover the entire line, so two calls run together or a line cut short
    // doesn't match. A port without a card reads 255.
    const std::regex whole(R"(InPortB\(\d+\) = 255)");
    std::set<std::string> distinct;
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        distinct.insert(line);
    }
    // A line written twice in place of another would keep the total right and still look whole; it
    // shows only here.
    EXPECT_EQ(distinct.size(), lines.size());
}

} // namespace
