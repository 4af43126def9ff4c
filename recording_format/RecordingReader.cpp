/*
 * Reads a recording back and checks it line by line, from a text in memory or through a moving
 * window onto a file. The stream takes the header on construction, then hands out one record per
 * call of next until the closing line has been checked and nothing follows it. Each line is first
 * tried in the recorder's exact form and otherwise parsed as JSON, where strict checks give the
 * reason for a refusal. Inner checks throw a fault without a position; the outer functions add the
 * line number and throw RecordingError. The whole-recording functions are built on the same
 * stream.
 */
#include "RecordingReader.h"

#include "CanonicalCallLine.h"

#include "protocol/FileAccess.h"
#include "protocol/NumberText.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace recording {

namespace {

using json = nlohmann::json;

// Times beyond 2^53 us (285 years) cannot come from a recorder, and would lose precision in
// a JSON reader that keeps numbers as doubles.
constexpr std::uint64_t maxTimeUs = std::uint64_t{1} << 53;

// What is wrong with a line, without its number: the checks below don't know where the line
// stands. It must not leave this code, so each entry point catches it and rethrows a
// RecordingError that begins with "line N: ".
struct LineFault {
    std::string reason;
};

[[noreturn]] void fault(std::string reason) {
    throw LineFault{std::move(reason)};
}

// The reference points into the parsed object, so it is good only while that object lives.
const json& member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end())
        fault(std::string("no \"") + key + "\"");
    return *found;
}

std::uint64_t unsignedMember(const json& object, const char* key, std::uint64_t max) {
    const json& value = member(object, key);
    // A non-negative integer is accepted whether the library holds it as signed or unsigned. A
    // number written as 1.0 is a floating-point value to the library and is refused, as are
    // negative numbers and numbers in quotes.
    if (!value.is_number_unsigned() &&
        !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
        fault(std::string("\"") + key + "\" is not a whole number from 0");
    const std::uint64_t number = value.get<std::uint64_t>();
    if (number > max)
        fault(std::string("\"") + key + "\" is " + std::to_string(number) + ", above " +
              std::to_string(max));
    return number;
}

std::uint32_t uint32Member(const json& object, const char* key) {
    // The limit has been checked before the cast, so no high bits are lost.
    return static_cast<std::uint32_t>(
        unsignedMember(object, key, std::numeric_limits<std::uint32_t>::max()));
}

const std::string& stringMember(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string())
        fault(std::string("\"") + key + "\" is not a string");
    return value.get_ref<const std::string&>();
}

double doubleMember(const json& object, const char* key) {
    const std::string& text = stringMember(object, key);
    const auto value = parseDoubleText(text);
    if (!value)
        fault(std::string("\"") + key + "\" is " + protocol::quotedToken(text) +
              ", not a hexadecimal double");
    return *value;
}

const json& objectMember(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_object())
        fault(std::string("\"") + key + "\" is not an object");
    return value;
}

// Refuses keys outside the list but does not ask that the listed ones be present; that is left to
// the member functions, which fault on a missing key.
void allowOnly(const json& object, std::initializer_list<const char*> keys, const char* where) {
    for (const auto& item : object.items()) {
        bool known = false;
        for (const char* key : keys)
            known = known || item.key() == key;
        if (!known)
            fault(std::string("unknown key ") + protocol::quotedToken(item.key()) + " in " + where);
    }
}

std::string bytesMember(const json& object, const char* key, std::size_t maxBytes) {
    const std::string& text = stringMember(object, key);
    // The length is checked before decoding, so an oversized text costs no second buffer. With a
    // limit of 4 bytes, at most 8 digits pass.
    if (text.size() > 2 * maxBytes)
        fault(std::string("\"") + key + "\" holds more than " + std::to_string(maxBytes) +
              " bytes");
    auto bytes = parseHexText(text);
    if (!bytes)
        fault(std::string("\"") + key + "\" is not hexadecimal bytes");
    return std::move(*bytes);
}

// Fills the arguments from the keys that belong to the function, and refuses other keys. It must
// run before readOutValues, which measures the out-values against the buffer size and group count
// stored here.
void readArguments(const json& line, CallRecord& record) {
    const json& args = objectMember(line, "args");
    const Function function = record.function;
    switch (function) {
    case Function::GetNumCards:
    case Function::EmergencyReboot:
        allowOnly(args, {}, "\"args\"");
        return;
    case Function::InPortB:
        allowOnly(args, {"port"}, "\"args\"");
        record.arguments[0] = uint32Member(args, "port");
        return;
    case Function::OutPortB:
        allowOnly(args, {"port", "value"}, "\"args\"");
        record.arguments[0] = uint32Member(args, "port");
        // The value written to a port is held to one byte, 0 to 255, though the field has room for
        // 32 bits.
        record.arguments[1] = static_cast<std::uint32_t>(unsignedMember(args, "value", 0xFF));
        return;
    case Function::QueryCardInfo: {
        allowOnly(args, {"card", "name_size"}, "\"args\"");
        record.arguments[0] = uint32Member(args, "card");
        // The key must be there even when its value is null; null means that the call gave no
        // buffer size, which differs from a size of 0.
        record.hasNameBufferSize = !member(args, "name_size").is_null();
        if (record.hasNameBufferSize)
            record.arguments[1] = uint32Member(args, "name_size");
        return;
    }
    case Function::COSWaitForIRQ:
        allowOnly(args, {"card", "groups"}, "\"args\"");
        record.arguments[0] = uint32Member(args, "card");
        record.arguments[1] = uint32Member(args, "groups");
        return;
    case Function::WDGHandleIRQ:
        allowOnly(args, {"card", "action"}, "\"args\"");
        record.arguments[0] = uint32Member(args, "card");
        record.arguments[1] = uint32Member(args, "action");
        return;
    case Function::WDGSetTimeout:
    case Function::WDGSetResetDuration:
        allowOnly(args, {"card", "value", "factor"}, "\"args\"");
        record.arguments[0] = uint32Member(args, "card");
        record.doubleArguments[0] = doubleMember(args, "value");
        record.doubleArguments[1] = doubleMember(args, "factor");
        return;
    default:
        allowOnly(args, {"card"}, "\"args\"");
        record.arguments[0] = uint32Member(args, "card");
        return;
    }
}

void readOutValues(const json& line, CallRecord& record) {
    if (!line.contains("out"))
        return;
    const json& out = objectMember(line, "out");
    if (record.function == Function::QueryCardInfo) {
        allowOnly(out, {"device_id", "base", "name_size", "name"}, "\"out\"");
        // The assignment inside the condition is meant: it records whether the key is present and
        // tests that at once. The same form is used for the three keys below.
        if ((record.hasDeviceId = out.contains("device_id")))
            record.deviceId = uint32Member(out, "device_id");
        if ((record.hasBase = out.contains("base")))
            record.base = uint32Member(out, "base");
        if ((record.hasNameSize = out.contains("name_size")))
            record.nameSize = uint32Member(out, "name_size");
        if ((record.hasBytes = out.contains("name"))) {
            // A name cannot be longer than the buffer the caller offered, nor than what is
            // recorded at all. With a name_size of 32 at most 64 digits pass; with null the limit
            // is 0 and only an empty name is accepted.
            const std::size_t buffer = record.hasNameBufferSize ? record.arguments[1] : 0;
            record.bytes = bytesMember(out, "name", std::min(buffer, maxRecordedBytes));
        }
        return;
    }
    if (record.function == Function::COSWaitForIRQ) {
        allowOnly(out, {"data"}, "\"out\"");
        // Here an "out" object must carry "data": bytesMember faults when the key is absent.
        record.hasBytes = true;
        record.bytes = bytesMember(out, "data", maxRecordedBytes);
        // Three bytes for each group: 2 groups need 6 bytes, that is 12 digits. The product is
        // taken in 64 bits because a group count near the 32-bit limit would wrap around and could
        // match a short text.
        if (record.bytes.size() != std::uint64_t{record.arguments[1]} * 3)
            fault("\"data\" holds " + std::to_string(record.bytes.size()) +
                  " bytes, not 3 for each of " + std::to_string(record.arguments[1]) + " groups");
        return;
    }
    // For the other functions even an empty "out" object is refused.
    fault(std::string(functionName(record.function)) + " has no out-values");
}

CallRecord readCall(const json& line, bool isBegin, int version) {
    if (isBegin)
        allowOnly(line, {"event", "thread", "start_us", "function", "args"}, "a begin line");
    else
        allowOnly(line,
                  {"event", "thread", "start_us", "end_us", "function", "args", "result",
                   "last_error", version >= 2 ? "error_before" : "last_error", "out"},
                  "a call line");
    CallRecord record;
    record.isBegin = isBegin;
    const std::string& name = stringMember(line, "function");
    const auto function = functionNamed(name);
    if (!function)
        fault("unknown function " + protocol::quotedToken(name));
    record.function = *function;
    if (isBegin && !isWait(record.function))
        fault(name + " does not wait and has no begin line");
    record.thread = uint32Member(line, "thread");
    record.startUs = unsignedMember(line, "start_us", maxTimeUs);
    // A begin line has no end, so its start is used for both times and the order check below
    // holds.
    record.endUs = isBegin ? record.startUs : unsignedMember(line, "end_us", maxTimeUs);
    if (record.endUs < record.startUs)
        fault("\"end_us\" " + std::to_string(record.endUs) + " is before \"start_us\" " +
              std::to_string(record.startUs));
    readArguments(line, record);
    if (isBegin)
        return record;
    if (answersDouble(record.function)) {
        record.doubleResult = doubleMember(line, "result");
    } else {
        // The other whole-number results may use all 32 bits; this one is limited to 16.
        const std::uint64_t max = record.function == Function::InPortB
                                      ? 0xFFFF
                                      : std::numeric_limits<std::uint32_t>::max();
        record.result = static_cast<std::uint32_t>(unsignedMember(line, "result", max));
    }
    record.lastError = uint32Member(line, "last_error");
    // Optional in version 2 as well: when the key is absent, errorBefore stays empty.
    if (version >= 2 && line.contains("error_before"))
        record.errorBefore = uint32Member(line, "error_before");
    // Needs the function and arguments already in the record.
    readOutValues(line, record);
    if (record.function == Function::GetNumCards && record.result > maxCards)
        fault("GetNumCards answers " + std::to_string(record.result) + " cards, more than the " +
              std::to_string(maxCards) + " a rack holds");
    return record;
}

void readHeader(const json& line, Recording& recording) {
    // The format name is tested first, so some other JSON object is called "not a recording" and
    // not blamed for a missing key.
    const auto format = line.find("format");
    if (format == line.end() || *format != formatName)
        fault("not a recording: no \"format\": \"norvax-recording\"");
    const json& version = member(line, "version");
    if (!version.is_number_integer())
        fault("\"version\" is not a whole number");
    const std::int64_t number = version.get<std::int64_t>();
    // The version is judged before the keys: a header of a later version with additional keys is
    // reported as an unsupported version, not as an unknown key.
    if (number < oldestFormatVersion || number > formatVersion)
        fault("format version " + version.dump() + "; this build reads versions " +
              std::to_string(oldestFormatVersion) + " to " + std::to_string(formatVersion));
    recording.version = static_cast<int>(number);
    allowOnly(line, {"format", "version", "start", "library"}, "the header");
    recording.startTimeUtc = stringMember(line, "start");
    const json& library = objectMember(line, "library");
    allowOnly(library, {"path", "size", "sha256"}, "\"library\"");
    recording.library.path = stringMember(library, "path");
    // Null leaves the optional empty; an absent key is a fault, here and for the digest.
    if (!member(library, "size").is_null())
        recording.library.size =
            unsignedMember(library, "size", std::numeric_limits<std::uint64_t>::max());
    if (!member(library, "sha256").is_null())
        recording.library.sha256 = stringMember(library, "sha256");
}

std::string parseFaultReason(const json::parse_error& error) {
    // what() reads "[json.exception.parse_error.101] parse error at line 1, column 2: <reason>"
    // of the line alone: its column is kept, as the line is ours.
    const std::string what = error.what();
    // Drops the library's tag in front of these words; when the wording is not found, the whole
    // message is kept.
    const std::size_t at = what.find("parse error");
    // What it read may be most of a long line.
    return protocol::withQuotedTextCut(
        "not JSON: " + (at == std::string::npos ? what : what.substr(at)), "; last read: '");
}

json parsedObject(std::string_view line) {
    // The JSON library keeps the last of two equal keys; a line with both is ambiguous.
    std::vector<std::set<std::string>> keys;
    std::string duplicate;
    const auto noteKeys = [&](int, json::parse_event_t event, json& value) {
        if (event == json::parse_event_t::object_start) {
            keys.emplace_back();
        } else if (event == json::parse_event_t::object_end && !keys.empty()) {
            keys.pop_back();
        } else if (event == json::parse_event_t::key && !keys.empty() && value.is_string() &&
                   !keys.back().insert(value.get<std::string>()).second && duplicate.empty()) {
            duplicate = value.get<std::string>();
        }
        // True keeps the element; false would make the library drop it from the result.
        return true;
    };
    json parsed;
    try {
        parsed = json::parse(line, noteKeys);
    } catch (const json::parse_error& error) {
        fault(parseFaultReason(error));
    }
    if (!duplicate.empty())
        fault("key " + protocol::quotedToken(duplicate) + " given twice");
    if (!parsed.is_object())
        fault("not a JSON object");
    return parsed;
}

// The JSON library's own reason, without its "[json.exception.out_of_range.406] " tag.
std::string libraryReason(const json::exception& error) {
    const std::string what = error.what();
    // The search runs backwards from the first space, so it finds the end of the tag and not a
    // later "] " in the reason itself. In "[json.exception.out_of_range.406] number ..." the first
    // space directly follows the bracket.
    const std::size_t tagEnd = what.rfind("] ", what.find(' '));
    return protocol::cutToken(
        tagEnd == std::string::npos || what.front() != '[' ? what : what.substr(tagEnd + 2));
}

std::string tooLargeFault() {
    return "larger than " + std::to_string(maxRecordingBytes >> 20) +
           " MiB, the most a recording may have";
}

} // namespace

// Position and progress of one pass over a recording. Without a file the lines come from text and
// bufferOffset stays 0; with a file they come from buffer, which readMore shifts and refills. A
// line view from the file is good only until the next line is asked for.
struct RecordingStream::State {
    // The text, or a window onto the file: buffer holds the file's bytes from bufferOffset.
    std::string_view text;
    std::unique_ptr<protocol::FileReader> file;
    std::string buffer;
    std::uint64_t bufferOffset = 0;
    std::size_t at = 0; // in text or buffer
    bool fileEnded = false;

    RecordingHeader header;
    RecordingEnd end;
    std::uint64_t lineNumber = 0;
    // Where the line last taken starts, counted in bytes from the start of the recording.
    std::uint64_t lineOffset = 0;
    std::uint64_t lastTimeUs = 0;
    // Call and begin lines handed out so far, for comparison with the closing line's count.
    std::uint64_t lines = 0;
    bool ended = false;

    std::string where() const { return "line " + std::to_string(lineNumber) + ": "; }

    // The next line without its break; none at the end.
    std::optional<std::string_view> nextLine() {
        if (!file) {
            if (at >= text.size())
                return std::nullopt;
            const std::size_t lineEnd = text.find('\n', at);
            return takeLine(text, lineEnd, at);
        }
        for (;;) {
            const std::size_t lineEnd = buffer.find('\n', at);
            // At the end of the file a remainder without a line break still goes to takeLine,
            // which reports it as truncated; only an empty remainder is a regular end.
            if (lineEnd != std::string::npos || fileEnded) {
                if (at >= buffer.size())
                    return std::nullopt;
                return takeLine(buffer, lineEnd, at);
            }
            // Stops a line without a break from growing the buffer without bound. A line of the
            // full 262144 bytes and its break take 262145, so beyond that no break can follow in
            // time. The line was not taken yet, so its number is counted here for the message.
            if (buffer.size() - at > maxLineBytes + 1) {
                ++lineNumber;
                throw RecordingError(where() + "longer than " + std::to_string(maxLineBytes) +
                                     " bytes");
            }
            readMore();
        }
    }

    std::string_view takeLine(std::string_view from, std::size_t lineEnd, std::size_t& cursor) {
        ++lineNumber;
        // Must come before the cursor moves. With a window starting at byte 1000 and the cursor at
        // 24, the line starts at byte 1024.
        lineOffset = bufferOffset + cursor;
        // Even the last line needs its break: without one there is no telling whether the line is
        // complete.
        if (lineEnd == std::string_view::npos)
            throw RecordingError(where() + "truncated: the line has no line break (the recording "
                                           "was cut off)");
        const std::string_view line = from.substr(cursor, lineEnd - cursor);
        cursor = lineEnd + 1;
        if (line.size() > maxLineBytes)
            throw RecordingError(where() + "longer than " + std::to_string(maxLineBytes) +
                                 " bytes");
        return line;
    }

    void readMore() {
        constexpr std::size_t piece = 1u << 20;
        // Dropping the used bytes and adding their number to bufferOffset belong together, so that
        // bufferOffset + had below is the file position right after the bytes kept. The erase also
        // invalidates views of earlier lines.
        buffer.erase(0, at);
        bufferOffset += at;
        at = 0;
        const std::size_t had = buffer.size();
        buffer.resize(had + piece);
        std::string error;
        const std::optional<std::size_t> got =
            file->readAt(bufferOffset + had, buffer.data() + had, piece, error);
        if (!got)
            throw RecordingError("cannot read: " + error);
        // Cuts off the part of the piece that was not filled. A short read is not taken as the
        // end; only a read of 0 bytes is.
        buffer.resize(had + *got);
        fileEnded = *got == 0;
    }

    void readHeaderLine() {
        const std::optional<std::string_view> line = nextLine();
        if (!line)
            throw RecordingError("is empty: not a recording");
        try {
            // readHeader fills a whole Recording; its three header fields are moved out and the
            // rest is discarded.
            Recording parts;
            readHeader(parsedObject(*line), parts);
            header.startTimeUtc = std::move(parts.startTimeUtc);
            header.library = std::move(parts.library);
            header.version = parts.version;
        } catch (const LineFault& lineFault) {
            throw RecordingError(where() + lineFault.reason);
        } catch (const json::exception& error) {
            throw RecordingError(where() + libraryReason(error));
        }
    }

    // Returns true with a call or begin line, and false once the closing line was read and nothing
    // follows. The loop goes round again only after the closing line, to make sure that it is the
    // last one.
    bool next(CallRecord& record) {
        for (;;) {
            const std::optional<std::string_view> line = nextLine();
            if (!line) {
                if (!ended)
                    throw RecordingError("truncated: no closing line after line " +
                                         std::to_string(lineNumber) +
                                         " (the recorded program did not end normally)");
                return false;
            }
            if (ended)
                throw RecordingError(where() + "a line after the closing line");
            try {
                std::uint64_t timeUs = 0;
                // A false here is no verdict, so the line is read again as JSON, which either
                // accepts it or gives the reason.
                if (readCanonicalCall(*line, record, header.version)) {
                    timeUs = record.lineTimeUs();
                } else {
                    const json parsed = parsedObject(*line);
                    const std::string& event = stringMember(parsed, "event");
                    if (event == "end") {
                        readEnd(parsed);
                        timeUs = end.endUs;
                    } else if (event == "call" || event == "begin") {
                        record = readCall(parsed, event == "begin", header.version);
                        timeUs = record.lineTimeUs();
                    } else {
                        fault("unknown event " + protocol::quotedToken(event));
                    }
                }
                // Lines are written in the order of their time: a line's end, or a wait's start.
                if (timeUs < lastTimeUs)
                    fault("times out of order: " + std::to_string(timeUs) + " us after a line at " +
                          std::to_string(lastTimeUs) + " us");
                lastTimeUs = timeUs;
            } catch (const LineFault& lineFault) {
                throw RecordingError(where() + lineFault.reason);
            } catch (const json::exception& error) {
                throw RecordingError(where() + libraryReason(error));
            }
            // Only the closing line sets ended, so any other line that gets here is a record for
            // the caller.
            if (!ended) {
                ++lines;
                return true;
            }
        }
    }

    void readEnd(const json& parsed) {
        allowOnly(parsed, {"event", "end_us", "lines", "lost"}, "the closing line");
        end.endUs = unsignedMember(parsed, "end_us", maxTimeUs);
        end.lines = unsignedMember(parsed, "lines", std::numeric_limits<std::uint64_t>::max());
        // After a header, one begin line and one call line the count must be 2. ended is set last,
        // so a closing line that fails a check does not count as read.
        if (end.lines != lines)
            fault("the closing line counts " + std::to_string(end.lines) +
                  " lines, the recording has " + std::to_string(lines));
        end.lost = unsignedMember(parsed, "lost", std::numeric_limits<std::uint64_t>::max());
        ended = true;
    }
};

// The header is read at once, so header() is valid for every stream that was constructed, and a
// bad or empty recording throws before a stream exists.
RecordingStream::RecordingStream(std::unique_ptr<State> state)
    : state_(std::move(state)) {
    state_->readHeaderLine();
}

// Defined after State because destroying it through the unique_ptr needs the complete type. A
// stream that was moved from has no state, so none of its other methods may be called until it is
// assigned again.
RecordingStream::~RecordingStream() = default;
RecordingStream::RecordingStream(RecordingStream&&) noexcept = default;
RecordingStream& RecordingStream::operator=(RecordingStream&&) noexcept = default;

// The file is read piece by piece as lines are asked for, so read errors can also surface later,
// from next. maxRecordingBytes is not applied here.
RecordingStream RecordingStream::ofFile(const std::string& path) {
    auto state = std::make_unique<State>();
    std::string refusal;
    state->file = protocol::FileReader::open(path, refusal);
    if (!state->file)
        throw RecordingError("cannot read: " + refusal);
    return RecordingStream(std::move(state));
}

// The text is not copied: the caller must keep it alive and unchanged as long as the stream is
// read.
RecordingStream RecordingStream::ofText(std::string_view text) {
    auto state = std::make_unique<State>();
    state->text = text;
    return RecordingStream(std::move(state));
}

const RecordingHeader& RecordingStream::header() const {
    return state_->header;
}

bool RecordingStream::next(CallRecord& record) {
    return state_->next(record);
}

// Holds the closing line's values only after next has returned false.
const RecordingEnd& RecordingStream::end() const {
    return state_->end;
}

std::uint64_t RecordingStream::lineOffset() const {
    return state_->lineOffset;
}

std::uint64_t RecordingStream::lineNumber() const {
    return state_->lineNumber;
}

// Reads a single line on its own, with the caller's number used only for messages. The version
// must be that of the recording's header, as it decides whether "error_before" is allowed. Order
// of times and line counts are not checked, since they need the neighbouring lines.
CallRecord readCallLine(std::string_view line, std::uint64_t number, int version) {
    const std::string where = "line " + std::to_string(number) + ": ";
    try {
        CallRecord record;
        if (readCanonicalCall(line, record, version))
            return record;
        const json parsed = parsedObject(line);
        const std::string& event = stringMember(parsed, "event");
        // The closing line is refused too: it carries no record.
        if (event != "call" && event != "begin")
            fault("not a call line");
        return readCall(parsed, event == "begin", version);
    } catch (const LineFault& lineFault) {
        throw RecordingError(where + lineFault.reason);
    } catch (const json::exception& error) {
        throw RecordingError(where + libraryReason(error));
    }
}

Recording parseRecording(std::string_view text) {
    if (text.size() > maxRecordingBytes)
        throw RecordingError(tooLargeFault());
    RecordingStream stream = RecordingStream::ofText(text);
    Recording recording;
    recording.version = stream.header().version;
    recording.startTimeUtc = stream.header().startTimeUtc;
    recording.library = stream.header().library;
    CallRecord record;
    while (stream.next(record)) {
        // Begin lines are only counted; the call line written when the wait ends has the same
        // start time and the answer as well.
        if (record.isBegin)
            ++recording.beginLines;
        else
            recording.calls.push_back(std::move(record));
    }
    // These come from the closing line, so they can be taken only after the loop has run to its
    // end.
    recording.endUs = stream.end().endUs;
    recording.lost = stream.end().lost;
    return recording;
}

Recording readRecording(const std::string& path) {
    const protocol::FileText file = protocol::readRegularFile(path, maxRecordingBytes);
    // Tested first, so that an oversized file gets the message about the limit and not a general
    // read error.
    if (file.tooLarge)
        throw RecordingError(tooLargeFault());
    if (!file.read)
        throw RecordingError("cannot read: " + file.refusal);
    return parseRecording(file.text);
}

} // namespace recording
