// Version 2's error_before, the version 1 recordings that still read, and the recorder's own
// lines read without the JSON parser exactly as with it.

#include "CallRecords.h"
#include "RecordingLines.h"
#include "RecordingReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using recording::CallRecord;
using recording::Function;
using recording::RecordingError;
using recordtest::callOf;

// Written by hand so that a test can ask for any version, even one the reader refuses. The line
// break sits in an ordinary literal because a raw string would keep the backslash and the n as two
// characters.
std::string headerOf(int version) {
    return R"({"format":"norvax-recording","version":)" + std::to_string(version) +
           R"(,"start":"2026-12-24T09:00:00.000000Z","library":{"path":"/lib/x.so","size":null,"sha256":null}})"
           "\n";
}

// The text ends with its line break, as parseRecording needs; a caller of readCallLine strips it
// first.
std::string lineOf(const CallRecord& record) {
    std::string text;
    recording::appendCallLine(text, record);
    return text;
}

std::string closing(uint64_t endUs, uint64_t lines) {
    std::string text;
    recording::appendEndLine(text, endUs, lines, 0);
    return text;
}

// Takes the record by value and returns the changed copy, so it can wrap callOf inside an
// expression or a list.
CallRecord withErrorBefore(CallRecord record, uint32_t code) {
    record.errorBefore = code;
    return record;
}

TEST(RecordingVersions, AVersion2CallCarriesTheCodeItFound) {
    const CallRecord call = withErrorBefore(callOf(Function::GetNumCards, 0, 5, 6, 4, 4242), 4242);
    const std::string line = lineOf(call);
    // The closing brace in the pattern pins error_before as the last key of the line.
    EXPECT_NE(line.find(R"("last_error":4242,"error_before":4242})"), std::string::npos) << line;
    const recording::Recording read = recording::parseRecording(headerOf(2) + line + closing(6, 1));
    EXPECT_EQ(read.version, 2);
    ASSERT_EQ(read.calls.size(), 1u);
    EXPECT_EQ(read.calls[0].errorBefore, 4242u);
    // Without it, as a version 2 line of another writer may be: not known.
    const std::string without = lineOf(callOf(Function::GetNumCards, 0, 5, 6, 4, 4242));
    EXPECT_EQ(
        recording::parseRecording(headerOf(2) + without + closing(6, 1)).calls.at(0).errorBefore,
        std::nullopt);
}

TEST(RecordingVersions, Version1StillReadsAndKnowsNoErrorBefore) {
    const std::string plain = lineOf(callOf(Function::GetNumCards, 0, 5, 6, 4, 0));
    const recording::Recording read =
        recording::parseRecording(headerOf(1) + plain + closing(6, 1));
    EXPECT_EQ(read.version, 1);
    EXPECT_EQ(read.calls.at(0).errorBefore, std::nullopt);
    const std::string newer = lineOf(withErrorBefore(callOf(Function::GetNumCards, 0, 5, 6, 4), 7));
    try {
        recording::parseRecording(headerOf(1) + newer + closing(6, 1));
        ADD_FAILURE() << "a version 1 line with error_before taken";
    } catch (const RecordingError& error) {
        EXPECT_EQ(std::string(error.what()), "line 2: unknown key \"error_before\" in a call line");
    }
    // The nearest numbers outside the accepted range of 1 to 2, one on each side.
    for (const int version : {0, 3}) {
        try {
            recording::parseRecording(headerOf(version) + closing(0, 0));
            ADD_FAILURE() << "version " << version << " taken";
        } catch (const RecordingError& error) {
            EXPECT_EQ(std::string(error.what()), "line 1: format version " +
                                                     std::to_string(version) +
                                                     "; this build reads versions 1 to 2");
        }
    }
}

// Each line as the recorder writes it, and the same line with a blank after its brace, which
// only the JSON reader takes: the two give the same record, and refuse the same values.
TEST(RecordingVersions, TheRecordersOwnLinesReadAsTheJsonReaderReadsThem) {
    CallRecord begin = callOf(Function::WaitForIRQ, 3, 100, 100);
    begin.isBegin = true;
    CallRecord out = callOf(Function::OutPortB, 0x2C0, 7, 9, 1);
    out.arguments[1] = 255;
    CallRecord cos = callOf(Function::COSWaitForIRQ, 1, 7, 9, 0, 995);
    cos.arguments[1] = 2;
    CallRecord handling = callOf(Function::WDGHandleIRQ, 2, 7, 9, 1);
    handling.arguments[1] = 4294967295u;
    // Several values sit on the largest number accepted: an end time of 9007199254740992 (2 to the
    // power 53), arguments and error codes of 4294967295, and results of 65535 for InPortB and
    // 65536 for GetNumCards. The faults below go one past some of these.
    const std::vector<CallRecord> records = {
        begin,
        callOf(Function::WaitForIRQ, 3, 100, 9007199254740992ull, 1),
        withErrorBefore(callOf(Function::InPortB, 0x344, 1, 2, 0xFFFF, 4294967295u), 1167),
        out,
        cos,
        handling,
        callOf(Function::GetNumCards, 0, 1, 2, 65536),
        callOf(Function::EmergencyReboot, 0, 1, 2, 0, 1314),
        callOf(Function::AbortRequest, 4294967295u, 0, 0, 1),
    };
    for (const CallRecord& record : records) {
        const std::string line = lineOf(record);
        SCOPED_TRACE(line);
        const std::string bare = line.substr(0, line.size() - 1);
        const CallRecord fast = recording::readCallLine(bare, 2, 2);
        const CallRecord parsed = recording::readCallLine("{ " + bare.substr(1), 2, 2);
        // Both readings are checked against the record that was written rather than against each
        // other, so a mistake common to the two readers shows as well.
        for (const CallRecord* read : {&fast, &parsed}) {
            EXPECT_EQ(read->isBegin, record.isBegin);
            EXPECT_EQ(read->function, record.function);
            EXPECT_EQ(read->thread, record.thread);
            EXPECT_EQ(read->startUs, record.startUs);
            // A begin line stands for a call still running, so its end time reads back as its
            // start time.
            EXPECT_EQ(read->endUs, record.isBegin ? record.startUs : record.endUs);
            EXPECT_EQ(read->arguments[0], record.arguments[0]);
            EXPECT_EQ(read->arguments[1], record.arguments[1]);
            EXPECT_EQ(read->result, record.result);
            EXPECT_EQ(read->lastError, record.lastError);
            EXPECT_EQ(read->errorBefore, record.errorBefore);
        }
    }
    // One step past a bound, and forms JSON forbids: each refused, whichever reader reads it.
    const std::string good = R"({"event":"call","thread":1,"start_us":1,"end_us":2,)"
                             R"("function":"InPortB","args":{"port":836},"result":255,)"
                             R"("last_error":0})";
    // Each fault changes one thing in the good line. The result limit depends on the function:
    // 65536 passes for GetNumCards above but not for InPortB. An end time of 0 is refused because
    // it lies before the start at 1, and 01 because JSON allows no leading zero.
    const struct {
        std::string from;
        std::string to;
    } faults[] = {
        {R"("result":255)", R"("result":65536)"},
        {R"("port":836)", R"("port":4294967296)"},
        {R"("start_us":1)", R"("start_us":01)"},
        {R"("end_us":2)", R"("end_us":0)"},
        {R"("end_us":2)", R"("end_us":9007199254740993)"},
        {R"("thread":1)", R"("thread":-1)"},
        {R"("last_error":0})", R"("last_error":0,"error_before":4294967296})"},
        {R"("function":"InPortB")", R"("function":"InPortX")"},
    };
    // The unchanged line must read first; otherwise the refusals below could come from something
    // other than the one change.
    EXPECT_EQ(recording::readCallLine(good, 2, 2).result, 255u);
    for (const auto& fault : faults) {
        std::string line = good;
        // The text to replace must occur in the good line exactly as spelled, since replace throws
        // when find gives no position. Keep the two in step when editing either.
        line.replace(line.find(fault.from), fault.from.size(), fault.to);
        SCOPED_TRACE(line);
        EXPECT_THROW(recording::readCallLine(line, 2, 2), RecordingError);
        EXPECT_THROW(recording::readCallLine("{ " + line.substr(1), 2, 2), RecordingError);
    }
}

} // namespace
