/*
 * Builds the text of a recording line by line, appending to a string that the caller owns and that
 * is not cleared here. The header goes through the JSON library because a path can hold characters
 * that need escaping; call and closing lines are concatenated from fixed pieces, numbers and text
 * that needs no escaping. The order of the keys is part of the form that the fast reader
 * recognises, so moving a key here sends lines to the slower JSON reader.
 */
#include "RecordingLines.h"

#include "protocol/NumberText.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace recording {

namespace {

// Call lines are written by hand rather than through a JSON library: the writer keeps up
// with an interrupt flood only when a line costs well under a microsecond.
void appendNumber(std::string& out, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
    // code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The caller keeps one flag per JSON object, true before its first key; it decides whether a comma
// goes in front.
void appendKey(std::string& out, bool& first, const char* key) {
    out += first ? "\"" : ",\"";
    out += key;
    out += "\":";
    first = false;
}

void appendNumberField(std::string& out, bool& first, const char* key, std::uint64_t value) {
    appendKey(out, first, key);
    appendNumber(out, value);
}

void appendTextField(std::string& out, bool& first, const char* key, const std::string& text) {
    appendKey(out, first, key);
    out += '"';
    out += text; // hexadecimal digits or a double's text: nothing to escape
    out += '"';
}

void appendArguments(std::string& out, const CallRecord& record) {
    bool first = true;
    out += "\"args\":{";
    const Function function = record.function;
    switch (function) {
    case Function::GetNumCards:
    case Function::EmergencyReboot:
        break;
    case Function::InPortB:
        appendNumberField(out, first, "port", record.arguments[0]);
        break;
    case Function::OutPortB:
        appendNumberField(out, first, "port", record.arguments[0]);
        appendNumberField(out, first, "value", record.arguments[1]);
        break;
    // The remaining functions all start with a card number; those with further arguments get them
    // in the chain below, after "card".
    default:
        appendNumberField(out, first, "card", record.arguments[0]);
        break;
    }
    if (function == Function::QueryCardInfo) {
        // The key is written even without a buffer size, as null: the reader demands it and so
        // tells "no size given" from a size of 0.
        appendKey(out, first, "name_size");
        if (record.hasNameBufferSize)
            appendNumber(out, record.arguments[1]);
        else
            out += "null";
    } else if (function == Function::COSWaitForIRQ) {
        appendNumberField(out, first, "groups", record.arguments[1]);
    } else if (function == Function::WDGHandleIRQ) {
        appendNumberField(out, first, "action", record.arguments[1]);
    } else if (takesDoubles(function)) {
        appendTextField(out, first, "value", doubleText(record.doubleArguments[0]));
        appendTextField(out, first, "factor", doubleText(record.doubleArguments[1]));
    }
    out += '}';
}

void appendOutValues(std::string& out, const CallRecord& record) {
    // Without a single out-value the whole "out" key is left out, not written as an empty object.
    if (!record.hasDeviceId && !record.hasBase && !record.hasNameSize && !record.hasBytes)
        return;
    bool first = true;
    out += ",\"out\":{";
    if (record.hasDeviceId)
        appendNumberField(out, first, "device_id", record.deviceId);
    if (record.hasBase)
        appendNumberField(out, first, "base", record.base);
    if (record.hasNameSize)
        appendNumberField(out, first, "name_size", record.nameSize);
    // The flag decides, not the length: an empty name is still written, as "".
    if (record.hasBytes) {
        appendTextField(
            out, first, record.function == Function::QueryCardInfo ? "name" : "data",
            protocol::hexBytesText(reinterpret_cast<const std::uint8_t*>(record.bytes.data()),
                                   record.bytes.size()));
    }
    out += '}';
}

} // namespace

void appendHeaderLine(std::string& out, const LibraryIdentity& library,
                      const std::string& startTimeUtc) {
    nlohmann::ordered_json header;
    header["format"] = formatName;
    header["version"] = formatVersion;
    header["start"] = startTimeUtc;
    nlohmann::ordered_json identity;
    identity["path"] = library.path;
    // An unknown size or digest becomes null, not a missing key, since the reader requires both
    // keys.
    identity["size"] = library.size ? nlohmann::ordered_json(*library.size) : nullptr;
    identity["sha256"] = library.sha256 ? nlohmann::ordered_json(*library.sha256) : nullptr;
    header["library"] = identity;
    // A path need not be UTF-8: its other bytes are replaced rather than refused.
    out += header.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    out += '\n';
}

// A begin line stops after the arguments, as nothing is answered yet:
// {"event":"begin","thread":7,"start_us":100,"function":"WaitForIRQ","args":{"card":0}}. A call
// line adds the end time, the result, the error codes and the out-values.
void appendCallLine(std::string& out, const CallRecord& record) {
    out += record.isBegin ? "{\"event\":\"begin\",\"thread\":" : "{\"event\":\"call\",\"thread\":";
    appendNumber(out, record.thread);
    out += ",\"start_us\":";
    appendNumber(out, record.startUs);
    if (!record.isBegin) {
        out += ",\"end_us\":";
        appendNumber(out, record.endUs);
    }
    out += ",\"function\":\"";
    out += functionName(record.function);
    out += "\",";
    appendArguments(out, record);
    if (!record.isBegin) {
        out += ",\"result\":";
        if (answersDouble(record.function)) {
            out += '"';
            out += doubleText(record.doubleResult);
            out += '"';
        } else {
            appendNumber(out, record.result);
        }
        out += ",\"last_error\":";
        appendNumber(out, record.lastError);
        // The key is optional even in version 2; an empty value leaves it out.
        if (record.errorBefore) {
            out += ",\"error_before\":";
            appendNumber(out, *record.errorBefore);
        }
        appendOutValues(out, record);
    }
    out += "}\n";
}

// The count in lines must cover call and begin lines but neither the header nor this line, because
// the reader compares it with its own count and refuses a difference.
void appendEndLine(std::string& out, std::uint64_t endUs, std::uint64_t lines, std::uint64_t lost) {
    out += "{\"event\":\"end\",\"end_us\":";
    appendNumber(out, endUs);
    out += ",\"lines\":";
    appendNumber(out, lines);
    out += ",\"lost\":";
    appendNumber(out, lost);
    out += "}\n";
}

} // namespace recording
