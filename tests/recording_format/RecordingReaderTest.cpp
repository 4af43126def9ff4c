// The recording's lines, written and read back, and the recordings the reader refuses.

#include "RecordingReader.h"
#include "CallRecords.h"
#include "RackTestSupport.h"
#include "RecordingLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using recording::CallRecord;
using recording::Function;
using recording::RecordingError;
using recordtest::callOf;

const std::string header =
    R"({"format":"norvax-recording","version":1,"start":"2026-12-24T09:00:00.000000Z",)"
    R"("library":{"path":"/usr/lib/libNORVAX.so.1","size":10,"sha256":null}})"
    "\n";

// The closing line as the recorder's own code writes it. The number of lines it states leaves out
// the header and itself but takes in begin lines; the reader refuses a recording where it is
// wrong.
std::string closing(uint64_t endUs, uint64_t lines, uint64_t lost = 0) {
    std::string text;
    recording::appendEndLine(text, endUs, lines, lost);
    return text;
}

// One record as its line in the recording, line break included, so that lines can simply be joined
// to make a text.
std::string lineOf(const CallRecord& record) {
    std::string text;
    recording::appendCallLine(text, record);
    return text;
}

// Compares field by field with EXPECT, so one run shows every field that differs. The has flags
// are compared beside their values, as an absent value and a zero are different things.
void expectSameRecord(const CallRecord& read, const CallRecord& written) {
    EXPECT_EQ(read.function, written.function);
    EXPECT_EQ(read.thread, written.thread);
    EXPECT_EQ(read.startUs, written.startUs);
    EXPECT_EQ(read.endUs, written.endUs);
    EXPECT_EQ(read.arguments[0], written.arguments[0]);
    EXPECT_EQ(read.arguments[1], written.arguments[1]);
    EXPECT_EQ(read.hasNameBufferSize, written.hasNameBufferSize);
    // Bit for bit, signs of zero and NaN included.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(std::memcmp(&read.doubleArguments[i], &written.doubleArguments[i], 8), 0);
    // The result is compared in parts: == takes -0.0 and 0.0 for equal, which the sign check tells
    // apart, and a NaN equals nothing, itself included, so for one only its sign and its being NaN
    // count.
    EXPECT_EQ(std::signbit(read.doubleResult), std::signbit(written.doubleResult));
    EXPECT_EQ(std::isnan(read.doubleResult), std::isnan(written.doubleResult));
    if (!std::isnan(written.doubleResult)) {
        EXPECT_EQ(read.doubleResult, written.doubleResult);
    }
    EXPECT_EQ(read.result, written.result);
    EXPECT_EQ(read.lastError, written.lastError);
    EXPECT_EQ(read.hasDeviceId, written.hasDeviceId);
    EXPECT_EQ(read.deviceId, written.deviceId);
    EXPECT_EQ(read.hasBase, written.hasBase);
    EXPECT_EQ(read.base, written.base);
    EXPECT_EQ(read.hasNameSize, written.hasNameSize);
    EXPECT_EQ(read.nameSize, written.nameSize);
    EXPECT_EQ(read.hasBytes, written.hasBytes);
    EXPECT_EQ(read.bytes, written.bytes);
}

// Writes records of many shapes into one recording and reads it whole. Their end times must not go
// back from one record to the next, or the reader refuses the text; equal ones, such as the two
// that end at 12, are accepted. Keep to that when adding a record.
TEST(RecordingLines, EveryKindOfCallReadsBackAsItWasWritten) {
    std::vector<CallRecord> records;
    CallRecord query = callOf(Function::QueryCardInfo, 3, 10, 12);
    query.arguments[1] = 256;
    query.result = 1;
    query.hasDeviceId = query.hasBase = query.hasNameSize = query.hasBytes = true;
    query.deviceId = 0xFFFFFFFF;
    query.base = 0x340;
    query.nameSize = 5;
    // The length is given because the name holds zero bytes: made from the literal alone, the
    // string would stop after the A. It agrees with nameSize and stays below the buffer's 256.
    query.bytes = std::string("A\0\xFF\x7F\0", 5);
    records.push_back(query);
    CallRecord nullSize = callOf(Function::QueryCardInfo, 0, 12, 12);
    // No buffer size at all, which is not the same as a size of 0; the flag has to come back as
    // well as the argument.
    nullSize.hasNameBufferSize = false;
    nullSize.arguments[1] = 0;
    nullSize.lastError = 87;
    records.push_back(nullSize);
    CallRecord cos = callOf(Function::COSWaitForIRQ, 2, 12, 400);
    // Two groups need three bytes each, so the data below is six bytes long; the reader refuses
    // another length.
    cos.arguments[1] = 2;
    cos.result = 1;
    cos.hasBytes = true;
    cos.bytes = "\x01\x02\x03\x04\x05\xAB";
    records.push_back(cos);
    // Values that a careless conversion to text would change: a fraction with no exact binary
    // form, a negative zero, the smallest and the largest finite magnitudes, a NaN and an
    // infinity.
    for (const double value :
         {0.1, -0.0, 4.9e-324, 1.7976931348623157e308, std::nan(""), -HUGE_VAL}) {
        CallRecord temperature = callOf(Function::WDGReadTemp, 3, 400, 401);
        temperature.doubleResult = value;
        records.push_back(temperature);
    }
    CallRecord timeout = callOf(Function::WDGSetTimeout, 3, 401, 402);
    timeout.doubleArguments[0] = 2000.0;
    timeout.doubleArguments[1] = 2.08333;
    timeout.doubleResult = 2000.0;
    records.push_back(timeout);
    CallRecord port = callOf(Function::InPortB, 0x344, 402, 402);
    // The largest port value the reader takes; 65536 is among the refused cases below.
    port.result = 0xFFFF;
    records.push_back(port);
    CallRecord write = callOf(Function::OutPortB, 0x2CB, 403, 403);
    write.arguments[1] = 0xFF;
    records.push_back(write);
    CallRecord handle = callOf(Function::WDGHandleIRQ, 3, 404, 404);
    handle.arguments[1] = 2;
    records.push_back(handle);
    records.push_back(callOf(Function::EmergencyReboot, 0, 405, 406));

    std::string text = header;
    for (const CallRecord& record : records)
        text += lineOf(record);
    // The end at 500 lies after the last call's end at 406, and the 3 lost calls are not among the
    // lines counted, so each must be read from the closing line and not worked out from the calls.
    text += closing(500, records.size(), 3);
    const recording::Recording read = recording::parseRecording(text);
    // Stops the test on a wrong count, as the loop below uses the same index for both lists.
    ASSERT_EQ(read.calls.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(lineOf(records[i]));
        expectSameRecord(read.calls[i], records[i]);
    }
    EXPECT_EQ(read.endUs, 500u);
    EXPECT_EQ(read.lost, 3u);
    EXPECT_EQ(read.library.path, "/usr/lib/libNORVAX.so.1");
    EXPECT_EQ(read.library.size, 10u);
    EXPECT_FALSE(read.library.sha256.has_value());
}

// The wait that began at 100 has two lines: one for its begin, before the abort, and one for its
// end at 152, after it. The closing line counts all three, yet only the abort and the finished
// wait become calls; the begin is counted apart in beginLines.
TEST(RecordingLines, AWaitsBeginLineCountsAndKeepsItsPlaceInTime) {
    CallRecord begin = callOf(Function::WaitForIRQ, 0, 100, 100);
    begin.isBegin = true;
    const CallRecord abort = callOf(Function::AbortRequest, 0, 150, 151);
    CallRecord end = callOf(Function::WaitForIRQ, 0, 100, 152);
    // An error of its own, so that the check on calls[1] shows it to be the finished wait and not
    // the abort.
    end.lastError = 995;
    const std::string text = header + lineOf(begin) + lineOf(abort) + lineOf(end) + closing(160, 3);
    const recording::Recording read = recording::parseRecording(text);
    EXPECT_EQ(read.beginLines, 1u);
    ASSERT_EQ(read.calls.size(), 2u);
    EXPECT_EQ(read.calls[1].lastError, 995u);
}

// Gives the reader's message for a text, or a sentence that matches no expected refusal when the
// text is read, so a recording wrongly accepted fails the comparison. An exception of another type
// is not caught and fails the test.
std::string refusal(const std::string& text) {
    try {
        recording::parseRecording(text);
    } catch (const RecordingError& error) {
        return error.what();
    }
    return "(read without a fault)";
}

TEST(RecordingReader, ABadRecordingIsRefusedWithWhereAndWhy) {
    const std::string wait = lineOf(callOf(Function::WaitForIRQ, 0, 10, 20));
    // Ends at 30 us; put before the wait, it makes time go back from 30 to 20.
    const std::string later = lineOf(callOf(Function::AbortRequest, 0, 30, 30));
    // Each case has a label for the failure output, the recording, and the whole refusal expected.
    // The reader stops at the first fault it meets going down the lines, so many texts end at
    // their bad line without a closing one. Where the closing line is itself at fault or comes
    // after the fault, its count matters only if the lines before it pass.
    const struct {
        const char* what;
        std::string text;
        std::string refusal;
    } cases[] = {
        {"empty", "", "is empty: not a recording"},
        {"a rack file", "{\"cards\": []}\n",
         "line 1: not a recording: no \"format\": \"norvax-recording\""},
        {"a newer version",
         R"({"format":"norvax-recording","version":3,"start":"x","library":{}})"
         "\n",
         "line 1: format version 3; this build reads versions 1 to 2"},
        {"garbage line", header + wait + "GARBAGE\n" + closing(20, 1),
         "line 3: not JSON: parse error at line 1, column 1: syntax error while parsing value - "
         "invalid literal; last read: 'G'"},
        {"cut in a line", header + wait.substr(0, 30),
         "line 2: truncated: the line has no line "
         "break (the recording was cut off)"},
        {"no closing line", header + wait,
         "truncated: no closing line after line 2 (the recorded program did not end normally)"},
        {"times out of order", header + later + wait + closing(40, 2),
         "line 3: times out of order: 20 us after a line at 30 us"},
        {"an end before its start",
         header +
             R"({"event":"call","thread":1,"start_us":9,"end_us":8,"function":"WDGPet",)"
             R"("args":{"card":0},"result":1,"last_error":0})"
             "\n" +
             closing(9, 1),
         "line 2: \"end_us\" 8 is before \"start_us\" 9"},
        {"a line after the closing one", header + closing(0, 0) + wait,
         "line 3: a line after the closing line"},
        {"a closing line that counts wrong", header + wait + closing(20, 5),
         "line 3: the closing line counts 5 lines, the recording has 1"},
        {"an unknown function",
         header + R"({"event":"call","thread":1,"start_us":1,"end_us":1,"function":"Format",)"
                  R"("args":{},"result":0,"last_error":0})"
                  "\n",
         "line 2: unknown function \"Format\""},
        {"a card out of range",
         header + R"({"event":"call","thread":1,"start_us":1,"end_us":1,"function":"WDGPet",)"
                  R"("args":{"card":4294967296},"result":0,"last_error":0})"
                  "\n",
         "line 2: \"card\" is 4294967296, above 4294967295"},
        {"data that does not fit the groups",
         header +
             R"({"event":"call","thread":1,"start_us":1,"end_us":1,"function":"COSWaitForIRQ",)"
             R"("args":{"card":1,"groups":2},"result":1,"last_error":0,"out":{"data":"0102"}})"
             "\n",
         "line 2: \"data\" holds 2 bytes, not 3 for each of 2 groups"},
        {"a name longer than its buffer",
         header +
             R"({"event":"call","thread":1,"start_us":1,"end_us":1,"function":"QueryCardInfo",)"
             R"("args":{"card":1,"name_size":1},"result":1,"last_error":0,"out":{"name":"4142"}})"
             "\n",
         "line 2: \"name\" holds more than 1 bytes"},
        {"a decimal double",
         header + R"({"event":"call","thread":1,"start_us":1,"end_us":1,"function":"WDGReadTemp",)"
                  R"("args":{"card":3},"result":"40.5","last_error":0})"
                  "\n",
         "line 2: \"result\" is \"40.5\", not a hexadecimal double"},
        {"a port value above 16 bits",
         header + R"({"event":"call","thread":1,"start_us":1,"end_us":1,"function":"InPortB",)"
                  R"("args":{"port":97},"result":65536,"last_error":0})"
                  "\n",
         "line 2: \"result\" is 65536, above 65535"},
        {"an unknown key",
         header + R"({"event":"call","thread":1,"start_us":1,"end_us":1,"function":"WDGPet",)"
                  R"("args":{"card":0,"extra":1},"result":1,"last_error":0})"
                  "\n",
         "line 2: unknown key \"extra\" in \"args\""},
        {"a key twice",
         header + R"({"event":"call","thread":1,"start_us":1,"end_us":1,"function":"WDGPet",)"
                  R"("args":{"card":0},"result":4,"result":7,"last_error":0})"
                  "\n",
         "line 2: key \"result\" given twice"},
        {"a key twice in args",
         header + R"({"event":"call","thread":1,"start_us":1,"end_us":1,"function":"WDGPet",)"
                  R"("args":{"card":0,"card":1},"result":1,"last_error":0})"
                  "\n",
         "line 2: key \"card\" given twice"},
        {"a number past a double's range, in the reader's own words",
         header + R"({"event":"call","thread":1,"start_us":1,"end_us":1,"function":"WDGPet",)"
                  R"("args":{"card":0},"result":1e999,"last_error":0})"
                  "\n",
         "line 2: number overflow parsing '1e999'"},
        {"a begin line of a call that does not wait",
         header +
             R"({"event":"begin","thread":1,"start_us":1,"function":"WDGPet","args":{"card":0}})"
             "\n",
         "line 2: WDGPet does not wait and has no begin line"},
    };
    // The messages are compared in full, so a change of wording in the reader needs the same
    // change in the table.
    for (const auto& entry : cases)
        EXPECT_EQ(refusal(entry.text), entry.refusal) << entry.what;
}

// The kind and size of a file have to be checked before its contents are read. The test shows this
// by its files: reading the large one would be slow, and the FIFO has no writer to supply any
// data.
TEST(RecordingReader, AFileTooLargeOrOfTheWrongKindIsRefusedWithoutReadingIt) {
    racktest::TemporaryDirectory directory;
    // Sparse: a gibibyte that takes no room and would take seconds and memory to read.
    const std::string large = directory.file("large.jsonl");
    const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // 1 << 30 bytes are 1024 MiB, four times the limit of 256 MiB. Extending an empty file this
    // way writes no data.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
    const std::string fifo = directory.file("fifo");
    // Nothing opens the other end, so an ordinary blocking open for reading would wait here
    // without end and hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The last path is never created, so its refusal carries the system's own text for a file that
    // does not exist.
    const struct {
        std::string path;
        std::string refusal;
    } cases[] = {
        {large, "larger than 256 MiB, the most a recording may have"},
        {fifo, "cannot read: a FIFO, not a regular file"},
        {directory.path(), "cannot read: a directory, not a regular file"},
        {directory.file("missing"), "cannot read: No such file or directory"},
    };
    for (const auto& entry : cases) {
        // Stays as it is when nothing is thrown, and then fails the comparison, in the same way as
        // refusal() does for texts.
        std::string message = "(read without a fault)";
        try {
            recording::readRecording(entry.path);
        } catch (const RecordingError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, entry.refusal) << entry.path;
    }
}

} // namespace
