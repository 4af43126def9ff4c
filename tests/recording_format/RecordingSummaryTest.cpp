// norvax-bench recording FILE, on a small recording of two cards: as text, with the file's
// control bytes made harmless, and as JSON.

#include "CallRecords.h"
#include "RackTestSupport.h"
#include "RecordingLines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using racktest::ProcessResult;
using racktest::runProcess;
using recording::CallRecord;
using recording::Function;
using recordtest::callOf;

// Makes a QueryCardInfo call that starts and ends at atUs. The name, device ID and base are filled
// in whatever the result, so a failed query carries values too, and the tests can check that the
// summary does not show them as the card's.
CallRecord queryOf(uint32_t card, uint64_t atUs, uint32_t result, const std::string& name,
                   uint32_t deviceId, uint32_t base) {
    // A result of 0 brings last error 31, which the summary prints as query_failed=31. A test that
    // needs another code overwrites lastError afterwards.
    CallRecord record = callOf(Function::QueryCardInfo, card, atUs, atUs, result, result ? 0 : 31);
    record.arguments[1] = 256;
    record.hasDeviceId = record.hasBase = record.hasNameSize = record.hasBytes = true;
    record.deviceId = deviceId;
    record.base = base;
    // The name goes in with its closing zero byte, and nameSize counts it: "Broken" gives 7. The
    // summary is expected to print the name without that byte.
    record.bytes = name + std::string(1, '\0');
    record.nameSize = static_cast<uint32_t>(record.bytes.size());
    return record;
}

// Gives a whole recording as text: the header, ten calls and the end line, twelve lines in all.
// The expected texts below depend on these numbers, so a call added here changes the line count,
// the call counts and the line number in the truncation error. The lost count goes into the end
// line alone.
std::string fixture(uint64_t lost) {
    std::string text;
    recording::appendHeaderLine(text, {"/opt/maker/libNORVAX.so.1", 1234, std::string(64, 'a')},
                                "2026-12-24T09:00:00.000000Z");
    const std::vector<CallRecord> calls = {
        callOf(Function::GetNumCards, 0, 10, 11, 3),
        queryOf(0, 20, 1, "Counter card", 0x2F10, 0x300),
        queryOf(1, 30, 0, "Broken", 0, 0x320),
        queryOf(2, 40, 1, "Input card 48", 0x1A40, 0x2E0),
        // Card 0: interrupts 0.5 s after its first wait, then 2.0001 s and 0.2501 s apart,
        // then an abort.
        callOf(Function::WaitForIRQ, 0, 100, 500100, 1),
        callOf(Function::WaitForIRQ, 0, 500200, 2500200, 1),
        callOf(Function::WaitForIRQ, 0, 2500300, 2750300, 1),
        callOf(Function::WaitForIRQ, 0, 2750400, 3000000, 0, 995),
        callOf(Function::AbortRequest, 0, 2999990, 3000001, 1),
        // Card 2: one failure.
        callOf(Function::COSWaitForIRQ, 2, 3000002, 3000003, 0, 31),
    };
    // The calls are written in the order in which they ended, and the stable sort keeps equal end
    // times in list order. The list already stands in that order, so the sort matters once an
    // entry is added out of place.
    std::vector<CallRecord> ordered = calls;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CallRecord& a, const CallRecord& b) { return a.endUs < b.endUs; });
    for (CallRecord& call : ordered) {
        // The second argument is set here because callOf is given just the first. The "cos-2" in
        // the summary does not hang on it: the last test expects the same kind for a card with no
        // COSWaitForIRQ call.
        if (call.function == Function::COSWaitForIRQ)
            call.arguments[1] = 2;
        recording::appendCallLine(text, call);
    }
    // The recording ends at 4000000 us, later than the last call's 3000003, so the "lasted
    // 4.000000 s" expected below can come only from this line.
    recording::appendEndLine(text, 4000000, ordered.size(), lost);
    return text;
}

// Runs the real program on the file and compares its whole output, so a change of order, spacing
// or rounding in any section fails here.
TEST(RecordingSummary, TellsCardsCallsInterruptsAndTheLongestGaps) {
    racktest::TemporaryDirectory directory;
    const std::string file = directory.file("field.jsonl");
    racktest::writeFile(file, fixture(0));
    const ProcessResult run = runProcess({NORVAX_BENCH, "recording", file});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // Card 0's first gap runs from the start of its first wait, 100 us, to that wait's end at
    // 500100. Each later gap runs from one interrupt to the next: 2500200 - 500100 = 2000100 us,
    // shown as 2.000100 s. Gaps are listed longest first. The wait that ended with 995 counts as
    // aborted and adds no gap, while the one that ended with 31 counts as failed. COSWaitForIRQ is
    // listed before AbortRequest although its line comes later in the file.
    EXPECT_EQ(run.output, "recording " + file + "\n" +
                              "started 2026-12-24T09:00:00.000000Z, lasted 4.000000 s\n"
                              "library /opt/maker/libNORVAX.so.1 (1234 bytes, sha256 " +
                              std::string(64, 'a') +
                              ")\n"
                              "lines 10, lost 0\n"
                              "cards 3\n"
                              "  0 \"Counter card\" device_id=0x2F10 base=0x300 generic\n"
                              "  1 query_failed=31\n"
                              "  2 \"Input card 48\" device_id=0x1A40 base=0x2E0 cos-2\n"
                              "calls\n"
                              "  GetNumCards 1\n"
                              "  QueryCardInfo 3\n"
                              "  WaitForIRQ 4\n"
                              "  COSWaitForIRQ 1\n"
                              "  AbortRequest 1\n"
                              "interrupts\n"
                              "  card 0: 3 (waits aborted 1, failed 0)\n"
                              "  card 2: 0 (waits aborted 0, failed 1)\n"
                              "longest gaps\n"
                              "  card 0: 2.000100 s from 0.500100 s\n"
                              "  card 0: 0.500000 s from 0.000100 s\n"
                              "  card 0: 0.250100 s from 2.500200 s\n");
}

// Lost lines do not make a recording bad: the status stays 0, and the count line gains a warning.
// Only that line is searched for, and the line breaks at both ends of the pattern pin it as a
// whole line.
TEST(RecordingSummary, LostLinesAreShownWithTheCounts) {
    racktest::TemporaryDirectory directory;
    const std::string file = directory.file("lossy.jsonl");
    racktest::writeFile(file, fixture(12));
    const ProcessResult run = runProcess({NORVAX_BENCH, "recording", file});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("\nlines 10, lost 12 (the counts below miss them)\n"),
              std::string::npos)
        << run.output;
}

TEST(RecordingSummary, ABadRecordingOrCommandLineGetsOneLineAndStatus2) {
    racktest::TemporaryDirectory directory;
    const std::string cut = directory.file("cut.jsonl");
    const std::string text = fixture(0);
    racktest::writeFile(cut, text.substr(0, text.size() - 10));
    // Each case holds the arguments after the program's name and the exact error text. The last
    // case names the cut file twice and still expects the usage line, so the number of arguments
    // must be judged before the file's fault is reported.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"recording", cut},
         "norvax-bench: " + cut +
             ": line 12: truncated: the line has no line break (the "
             "recording was cut off)\n"},
        {{"recording"}, "norvax-bench: usage: norvax-bench recording FILE\n"},
        {{"recording", cut, cut}, "norvax-bench: usage: norvax-bench recording FILE\n"},
    };
    for (const auto& entry : cases) {
        std::vector<std::string> command = {NORVAX_BENCH};
        command.insert(command.end(), entry.arguments.begin(), entry.arguments.end());
        const ProcessResult run = runProcess(command);
        // A damaged file and a wrong command line share status 2, and neither may leave a partial
        // summary on standard output.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, entry.error);
    }
}

TEST(RecordingSummary, GivesTheSummaryAsOneJsonObject) {
    racktest::TemporaryDirectory directory;
    const std::string file = directory.file("field.jsonl");
    racktest::writeFile(file, fixture(0));
    const ProcessResult run = runProcess({NORVAX_BENCH, "--json", "recording", file});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // The first line break must also be the last character, which rules out output spread over
    // several lines.
    ASSERT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
    const nlohmann::json summary = nlohmann::json::parse(run.output);
    // Both sides are compared as parsed values, so the order of keys and the spacing are free, but
    // the order within arrays counts. Numbers are plain decimals here: device 0x2F10 is 12048 and
    // base 0x300 is 768. What the text form leaves out for the failed card 1 is null.
    EXPECT_EQ(summary, nlohmann::json::parse(R"({"ok": true, "recording": ")" + file + R"(",
                      "start": "2026-12-24T09:00:00.000000Z", "duration_us": 4000000,
                      "library": {"path": "/opt/maker/libNORVAX.so.1", "size": 1234,
                                  "sha256": ")" +
                                             std::string(64, 'a') + R"("},
                      "lines": 10, "lost": 0, "num_cards": 3,
                      "cards": [
                        {"card": 0, "name": "Counter card", "device_id": 12048, "base": 768,
                         "kind": "generic", "query_error": null},
                        {"card": 1, "name": null, "device_id": null, "base": null,
                         "kind": null, "query_error": 31},
                        {"card": 2, "name": "Input card 48", "device_id": 6720, "base": 736,
                         "kind": "cos-2", "query_error": null}],
                      "calls": {"GetNumCards": 1, "QueryCardInfo": 3, "WaitForIRQ": 4,
                                "COSWaitForIRQ": 1, "AbortRequest": 1},
                      "interrupts": [{"card": 0, "taken": 3, "aborted": 1, "failed": 0},
                                     {"card": 2, "taken": 0, "aborted": 0, "failed": 1}],
                      "longest_gaps": [{"card": 0, "length_us": 2000100, "from_us": 500100},
                                       {"card": 0, "length_us": 500000, "from_us": 100},
                                       {"card": 0, "length_us": 250100, "from_us": 2500200}]})"))
        << run.output;

    const std::string cut = directory.file("cut.jsonl");
    racktest::writeFile(cut, fixture(0).substr(0, 40));
    const ProcessResult refused = runProcess({NORVAX_BENCH, "--json", "recording", cut});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.output, "");
    // With exceptions turned off, text that is not JSON gives a discarded value instead of a parse
    // error thrown from here.
    const nlohmann::json error = nlohmann::json::parse(refused.errors, nullptr, false);
    EXPECT_EQ(error["ok"], false) << refused.errors;
    // rfind with position 0 matches only at the start of the text, so this checks the path and
    // line number and leaves the reason's wording free.
    EXPECT_EQ(error["error"].get<std::string>().rfind(cut + ": line 1: ", 0), 0u) << refused.errors;
}

// The header's texts and the path reach a terminal as a reply does: control bytes as '?'.
TEST(RecordingSummary, ShowsTheFilesControlBytesAsQuestionMarks) {
    racktest::TemporaryDirectory directory;
    // A hex escape takes in every hex digit that follows it, so the character after each one in
    // these strings must not be a hex digit; here they are brackets, a dot or a backslash.
    const std::string file = directory.file("title\x1b]0;owned\x07.jsonl");
    std::string text;
    recording::appendHeaderLine(text, {"/opt/\x1b[2J\rmaker/lib.so", 10, "\x1b]52;c;eA==\x07\n"},
                                "2026-12-24T09:00:00Z\x1b[31m");
    // A recording with no calls at all is still complete, and the summary must accept it with
    // status 0.
    recording::appendEndLine(text, 1000000, 0, 0);
    racktest::writeFile(file, text);
    const ProcessResult run = runProcess({NORVAX_BENCH, "recording", file});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<std::string> lines = racktest::linesOf(run.output);
    ASSERT_GE(lines.size(), 3u) << run.output;
    EXPECT_EQ(lines[0], "recording " + directory.file("title?]0;owned?.jsonl"));
    EXPECT_EQ(lines[1], "started 2026-12-24T09:00:00Z?[31m, lasted 1.000000 s");
    // Each control byte becomes one question mark, so the bell and the line break at the end of
    // the hash give two. The literal is split between them because two question marks followed by
    // a closing parenthesis form a trigraph, which some language modes turn into another
    // character.
    EXPECT_EQ(lines[2], "library /opt/?[2J?maker/lib.so (10 bytes, sha256 ?]52;c;eA==?"
                        "?)");

    const std::string cut = directory.file("cut\x1b[2J.jsonl");
    racktest::writeFile(cut, text.substr(0, 20));
    const ProcessResult refused = runProcess({NORVAX_BENCH, "recording", cut});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.errors.rfind("norvax-bench: " + directory.file("cut?[2J.jsonl") + ": ", 0),
              0u)
        << refused.errors;
    // The prefix check above covers just the path; this one covers the rest of the message too.
    EXPECT_EQ(refused.errors.find('\x1b'), std::string::npos) << refused.errors;
}

} // namespace

namespace {

// A card's values come from its last query that succeeded; a failed query's out-values are
// whatever the caller's variables held, and show only as the failure.
TEST(RecordingSummary, CardsShowTheirLastGoodAnswerAndFailuresAsFailures) {
    std::string text;
    recording::appendHeaderLine(text, {"/lib/libNORVAX.so.1", std::nullopt, std::nullopt},
                                "2026-12-24T09:00:00.000000Z");
    // Card 0 fails at 30 us, after two good answers. Its line must keep the name and base from 20
    // us, not those from 10 us or from this failure, and add query_failed=1167.
    CallRecord stale = queryOf(0, 30, 0, "Noisy", 0, 0x6);
    stale.lastError = 1167;
    CallRecord missing = queryOf(77, 40, 0, "Noisy", 0, 0x6);
    missing.lastError = 1167;
    // Card 77 comes before card 1 in the file but after it in the summary, which goes by card
    // number. With no GetNumCards call among these, the heading reads "never counted".
    const std::vector<CallRecord> calls = {
        queryOf(0, 10, 1, "Old name", 0x2F10, 0x280),
        queryOf(0, 20, 1, "Counter card", 0x2F10, 0x300),
        stale,
        missing,
        queryOf(1, 50, 1, "Input card 48", 0x1A40, 0x2E0),
    };
    for (const CallRecord& call : calls)
        recording::appendCallLine(text, call);
    recording::appendEndLine(text, 60, calls.size(), 0);
    racktest::TemporaryDirectory directory;
    const std::string file = directory.file("stale.jsonl");
    racktest::writeFile(file, text);
    const ProcessResult run = runProcess({NORVAX_BENCH, "recording", file});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // Only the text from the cards heading up to the calls heading is compared, so the other
    // sections may change without touching this test.
    const std::size_t from = run.output.find("cards ");
    const std::size_t to = run.output.find("calls\n");
    ASSERT_NE(from, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(from, to - from),
              "cards (never counted)\n"
              "  0 \"Counter card\" device_id=0x2F10 base=0x300 generic query_failed=1167\n"
              "  1 \"Input card 48\" device_id=0x1A40 base=0x2E0 cos-2\n"
              "  77 query_failed=1167\n");
}

} // namespace
