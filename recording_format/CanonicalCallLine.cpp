#include "CanonicalCallLine.h"

#include <limits>

namespace recording {

namespace {

class Cursor {
public:
    explicit Cursor(std::string_view line)
        : line_(line) {}

    bool literal(std::string_view text) {
        if (line_.substr(at_, text.size()) != text)
            return false;
        at_ += text.size();
        return true;
    }

    // A JSON whole number as the recorder writes one: digits, no sign, no leading zero.
    bool number(std::uint64_t max, std::uint64_t& value) {
        const std::size_t from = at_;
        std::uint64_t result = 0;
        while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') {
            const unsigned digit = static_cast<unsigned>(line_[at_] - '0');
            if (result > (max - digit) / 10)
                return false;
            result = result * 10 + digit;
            ++at_;
        }
        const std::size_t digits = at_ - from;
        if (digits == 0 || (digits > 1 && line_[from] == '0'))
            return false;
        value = result;
        return true;
    }

    bool number32(std::uint32_t& value) {
        std::uint64_t wide = 0;
        if (!number(std::numeric_limits<std::uint32_t>::max(), wide))
            return false;
        value = static_cast<std::uint32_t>(wide);
        return true;
    }

    // A name of plain letters up to its closing quote.
    bool name(std::string_view& value) {
        const std::size_t from = at_;
        while (at_ < line_.size() && line_[at_] != '"' && line_[at_] != '\\')
            ++at_;
        if (at_ >= line_.size() || line_[at_] != '"')
            return false;
        value = line_.substr(from, at_ - from);
        ++at_;
        return true;
    }

    bool atEnd() const { return at_ == line_.size(); }

private:
    std::string_view line_;
    std::size_t at_ = 0;
};

// Times beyond 2^53 us cannot come from a recorder (the JSON reader's bound too).
constexpr std::uint64_t maxTimeUs = std::uint64_t{1} << 53;

bool readArguments(Cursor& cursor, CallRecord& record) {
    if (!cursor.literal("\"args\":{"))
        return false;
    switch (record.function) {
    case Function::GetNumCards:
    case Function::EmergencyReboot:
        break;
    case Function::InPortB:
        if (!cursor.literal("\"port\":") || !cursor.number32(record.arguments[0]))
            return false;
        break;
    case Function::OutPortB: {
        std::uint64_t value = 0;
        if (!cursor.literal("\"port\":") || !cursor.number32(record.arguments[0]) ||
            !cursor.literal(",\"value\":") || !cursor.number(0xFF, value))
            return false;
        record.arguments[1] = static_cast<std::uint32_t>(value);
        break;
    }
    case Function::COSWaitForIRQ:
        if (!cursor.literal("\"card\":") || !cursor.number32(record.arguments[0]) ||
            !cursor.literal(",\"groups\":") || !cursor.number32(record.arguments[1]))
            return false;
        break;
    case Function::WDGHandleIRQ:
        if (!cursor.literal("\"card\":") || !cursor.number32(record.arguments[0]) ||
            !cursor.literal(",\"action\":") || !cursor.number32(record.arguments[1]))
            return false;
        break;
    case Function::QueryCardInfo:
    case Function::WDGSetTimeout:
    case Function::WDGSetResetDuration:
        // Out-values and doubles: the JSON reader's.
        return false;
    default:
        if (!cursor.literal("\"card\":") || !cursor.number32(record.arguments[0]))
            return false;
        break;
    }
    return cursor.literal("}");
}

} // namespace

bool readCanonicalCall(std::string_view line, CallRecord& record, int version) {
    Cursor cursor(line);
    record = CallRecord{};
    if (cursor.literal("{\"event\":\"call\",\"thread\":"))
        record.isBegin = false;
    else if (cursor.literal("{\"event\":\"begin\",\"thread\":"))
        record.isBegin = true;
    else
        return false;
    // Thread 0 is none the recorder writes: the JSON reader's to judge.
    if (!cursor.number32(record.thread) || record.thread == 0 ||
        !cursor.literal(",\"start_us\":") || !cursor.number(maxTimeUs, record.startUs))
        return false;
    record.endUs = record.startUs;
    if (!record.isBegin &&
        (!cursor.literal(",\"end_us\":") || !cursor.number(maxTimeUs, record.endUs) ||
         record.endUs < record.startUs))
        return false;
    std::string_view name;
    if (!cursor.literal(",\"function\":\"") || !cursor.name(name))
        return false;
    const std::optional<Function> function = functionNamed(name);
    if (!function || answersDouble(*function) || (record.isBegin && !isWait(*function)))
        return false;
    record.function = *function;
    if (!cursor.literal(",") || !readArguments(cursor, record))
        return false;
    if (!record.isBegin) {
        std::uint64_t result = 0;
        const std::uint64_t max = record.function == Function::InPortB
                                      ? 0xFFFF
                                      : std::numeric_limits<std::uint32_t>::max();
        if (!cursor.literal(",\"result\":") || !cursor.number(max, result) ||
            !cursor.literal(",\"last_error\":") || !cursor.number32(record.lastError))
            return false;
        record.result = static_cast<std::uint32_t>(result);
        std::uint32_t before = 0;
        if (version >= 2 && cursor.literal(",\"error_before\":")) {
            if (!cursor.number32(before))
                return false;
            record.errorBefore = before;
        }
        // A change-of-state wait that succeeded carries its data: the JSON reader's.
        if (record.function == Function::COSWaitForIRQ && record.result != 0)
            return false;
        if (record.function == Function::GetNumCards && record.result > maxCards)
            return false;
    }
    return cursor.literal("}") && cursor.atEnd();
}

} // namespace recording
