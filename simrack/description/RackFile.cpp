#include "simrack/description/RackFile.h"

#include "protocol/FileAccess.h"
#include "protocol/NumberText.h"
#include "simrack/description/RackValidation.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace simrack {

using protocol::cutToken;
using protocol::FileIdentity;
using protocol::FileText;
using protocol::isWholeNumberText;
using protocol::parseHexBytes;
using protocol::parseHexNumber;
using protocol::quotedText;
using protocol::quotedToken;
using protocol::readRegularFile;
using protocol::withQuotedTextCut;

namespace {

using nlohmann::json;

// Room for 65,536 cards (every card number the close query aborts) at 256 bytes each; a
// file larger than this is not a rack description.
constexpr std::size_t maxFileBytes = std::size_t{16} << 20;

// A fault at one place of the description, such as "cards[1].base".
struct FieldError {
    std::string where;
    std::string what;
};

// Text of the file as it goes into a message: cut, and control bytes escaped, so that the
// message stays one short line.
std::string fileText(const std::string& text) {
    const std::string quoted = quotedText(cutToken(text));
    return quoted.substr(1, quoted.size() - 2);
}

// A place in the description: a name such as "cards[1]" or "port_driver", or a key of the
// file under such a name. It is spelled out only for a message, so that a valid rack of many
// cards builds no text for its fields.
struct Place {
    const std::string& name;
    const std::string* key = nullptr;

    std::string text() const { return key ? name + "." + fileText(*key) : name; }
};

[[noreturn]] void fieldError(const Place& where, const std::string& what) {
    throw FieldError{where.text(), what};
}

uint64_t readUnsigned(const json& value, const Place& where, uint64_t maximum) {
    const auto tooLarge = [maximum] {
        return "must be at most " + std::to_string(maximum);
    };
    std::optional<uint64_t> number;
    if (value.is_number_unsigned()) {
        number = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        fieldError(where, "must not be negative");
    } else if (value.is_number_float()) {
        // The JSON library reads a whole number beyond 64 bits as a double.
        const double approximately = value.get<double>();
        if (approximately < 0)
            fieldError(where, "must not be negative");
        if (std::floor(approximately) != approximately)
            fieldError(where, "must be a whole number or a \"0x\" string");
        if (approximately > static_cast<double>(maximum))
            fieldError(where, tooLarge());
        fieldError(where, "must be written without a point or an exponent, or as a \"0x\" string");
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        number = parseHexNumber(text);
        // "0x" and more hexadecimal digits than 64 bits hold.
        if (!number && isWholeNumberText(text) && text.size() > 2 &&
            (text[1] == 'x' || text[1] == 'X'))
            fieldError(where, tooLarge());
        if (!number)
            fieldError(where, quotedToken(text) + " is not a \"0x\" number");
    } else {
        fieldError(where, "must be a whole number or a \"0x\" string");
    }
    if (*number > maximum)
        fieldError(where, tooLarge());
    return *number;
}

uint32_t readUnsigned32(const json& value, const Place& where) {
    return static_cast<uint32_t>(readUnsigned(value, where, UINT32_MAX));
}

bool readBool(const json& value, const Place& where) {
    if (!value.is_boolean())
        fieldError(where, "must be true or false");
    return value.get<bool>();
}

CardDescription readCard(const json& card, const std::string& name) {
    const Place where{name};
    if (!card.is_object())
        fieldError(where, "must be an object");
    if (!card.contains("name"))
        fieldError(where, "\"name\" is missing");
    if (!card.contains("device_id"))
        fieldError(where, "\"device_id\" is missing");
    CardDescription description;
    for (const auto& [key, value] : card.items()) {
        const Place field{name, &key};
        if (key == "name") {
            if (!value.is_string())
                fieldError(field, "must be a string");
            description.name = value.get<std::string>();
        } else if (key == "device_id") {
            description.deviceId = readUnsigned32(value, field);
        } else if (key == "base") {
            description.base = readUnsigned32(value, field);
        } else if (key == "query_fails") {
            description.queryFails = readBool(value, field);
        } else if (key == "irq_every_ms") {
            description.irqEveryMs = readUnsigned32(value, field);
        } else if (key == "inputs_every_ms") {
            description.inputsEveryMs = readUnsigned32(value, field);
        } else if (key == "inputs") {
            const std::optional<std::vector<uint8_t>> bytes =
                value.is_string() ? parseHexBytes(value.get<std::string>()) : std::nullopt;
            if (!bytes)
                fieldError(field, "must be a string of hexadecimal bytes such as \"00 1F A3\"");
            description.inputs = *bytes;
        } else if (key == "temperature") {
            if (!value.is_number())
                fieldError(field, "must be a number");
            description.temperature = value.get<double>();
        } else if (key == "status") {
            description.status = readUnsigned32(value, field);
        } else {
            fieldError(field, "unknown key");
        }
    }
    return description;
}

RackDescription readRack(const json& root) {
    if (!root.is_object())
        fieldError(Place{"rack"}, "must be an object");
    RackDescription rack;
    for (const auto& [key, value] : root.items()) {
        if (key == "port_driver") {
            rack.portDriver = readBool(value, Place{key});
        } else if (key == "reboot_succeeds") {
            rack.rebootSucceeds = readBool(value, Place{key});
        } else if (key == "cards") {
            if (!value.is_array())
                fieldError(Place{key}, "must be an array");
            for (std::size_t i = 0; i < value.size(); ++i)
                rack.cards.push_back(readCard(value[i], "cards[" + std::to_string(i) + "]"));
        } else {
            fieldError(Place{fileText(key)}, "unknown key");
        }
    }
    return rack;
}

std::size_t lineOfByte(const std::string& text, std::size_t byte) {
    // nlohmann counts bytes from 1 and points at the last one it read.
    const std::size_t before = std::min(byte > 0 ? byte - 1 : 0, text.size());
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + before, '\n'));
}

std::string parseErrorReason(const json::parse_error& error) {
    // what() reads "[json.exception.parse_error.101] parse error at line 1, column 2: <reason>";
    // the line is given by us, so only the reason is kept.
    const std::string what = error.what();
    const std::size_t colon = what.find(": ", what.find("parse error"));
    return withQuotedTextCut(colon == std::string::npos ? what : what.substr(colon + 2),
                             "last read: '");
}

std::string exceptionReason(const json::exception& error) {
    // what() reads "[json.exception.out_of_range.406] <reason>".
    const std::string what = error.what();
    const std::size_t bracket = what.find("] ");
    return withQuotedTextCut(bracket == std::string::npos ? what : what.substr(bracket + 2),
                             "parsing '");
}

// nlohmann keeps the last of two equal keys; a description with both is ambiguous. So the
// text is read in one pass that builds the document and looks for them: the parser's callback
// form takes time in the square of an array's length (it looks through the array at the end
// of every object), which a rack of tens of thousands of cards would feel, and a second pass
// of its own doubled the time the rack takes to load.
class DocumentWithoutDuplicateKeys : public nlohmann::json_sax<json> {
public:
    explicit DocumentWithoutDuplicateKeys(json& root)
        : document_(root, true) {}

    bool null() override { return document_.null(); }
    bool boolean(bool value) override { return document_.boolean(value); }
    bool number_integer(number_integer_t value) override { return document_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) override {
        return document_.number_unsigned(value);
    }
    bool number_float(number_float_t value, const string_t& text) override {
        return document_.number_float(value, text);
    }
    bool string(string_t& value) override { return document_.string(value); }
    bool binary(binary_t& value) override { return document_.binary(value); }
    bool start_object(std::size_t elements) override {
        keys_.emplace_back();
        return document_.start_object(elements);
    }
    bool key(string_t& key) override {
        if (!keys_.back().insert(key).second && duplicate.empty())
            duplicate = key;
        return document_.key(key);
    }
    bool end_object() override {
        keys_.pop_back();
        return document_.end_object();
    }
    bool start_array(std::size_t elements) override { return document_.start_array(elements); }
    bool end_array() override { return document_.end_array(); }
    // Thrown as json::parse would throw it, with its own type.
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) override {
        if (const auto* parse = dynamic_cast<const json::parse_error*>(&error))
            throw *parse;
        if (const auto* range = dynamic_cast<const json::out_of_range*>(&error))
            throw *range;
        throw json::parse_error::create(101, position, token + ": " + error.what(), nullptr);
    }

    std::string duplicate;

private:
    nlohmann::detail::json_sax_dom_parser<json> document_;
    std::vector<std::set<std::string>> keys_;
};

} // namespace

RackDescription parseRackJson(const std::string& text, const std::string& sourceName) {
    // The JSON library takes a NUL byte for the end of the text, so a rack followed by one and
    // anything at all would pass for that rack alone.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
        throw RackFileError(sourceName + ": a NUL byte at offset " + std::to_string(nul) +
                            ", not a rack description");
    json root;
    DocumentWithoutDuplicateKeys duplicates(root);
    try {
        json::sax_parse(text, &duplicates, json::input_format_t::json, true, true);
    } catch (const json::parse_error& error) {
        throw RackFileError(sourceName + ":" + std::to_string(lineOfByte(text, error.byte)) + ": " +
                            parseErrorReason(error));
    } catch (const json::exception& error) {
        // A number beyond a double's range; nlohmann tells no place for it.
        throw RackFileError(sourceName + ": " + exceptionReason(error));
    }
    if (!duplicates.duplicate.empty())
        throw RackFileError(sourceName + ": key " + quotedToken(duplicates.duplicate) +
                            " given twice");
    RackDescription rack;
    try {
        rack = readRack(root);
    } catch (const FieldError& error) {
        throw RackFileError(sourceName + ": " + error.where + ": " + error.what);
    }
    try {
        validateRack(rack);
    } catch (const std::invalid_argument& error) {
        throw RackFileError(sourceName + ": " + error.what());
    }
    return rack;
}

RackDescription loadRackFile(const std::string& path, FileIdentity* identity) {
    const FileText file = readRegularFile(path, maxFileBytes);
    if (file.tooLarge)
        throw RackFileError(path + ": larger than " + std::to_string(maxFileBytes >> 20) +
                            " MiB, not a rack description");
    if (!file.read)
        throw RackFileError(path + ": cannot read: " + file.refusal);
    if (identity)
        *identity = file.identity;
    return parseRackJson(file.text, path);
}

std::string rackFileRefusal(const std::string& path, const std::exception& error) {
    // A RackFileError names the file itself; whatever else went wrong gets its name here.
    if (dynamic_cast<const RackFileError*>(&error))
        return std::string("NORVAX_SIM_RACK: ") + error.what();
    return "NORVAX_SIM_RACK: " + path + ": " + error.what();
}

} // namespace simrack
