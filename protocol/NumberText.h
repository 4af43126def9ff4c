#pragma once
// Numbers as rack files and control commands write them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// "0x" followed by hexadecimal digits (either case), the whole text.
std::optional<uint64_t> parseHexNumber(std::string_view text);
// Decimal digits, or a "0x" hexadecimal number, the whole text.
std::optional<uint64_t> parseUnsignedNumber(std::string_view text);
// Decimal digits only, or "0x" and hexadecimal digits only: a whole number, however large.
bool isWholeNumberText(std::string_view text);
// A finite decimal number, the whole text.
std::optional<double> parseFiniteNumber(std::string_view text);
// Why parseFiniteNumber refuses the text, in words that follow "bad X \"text\": ".
std::string finiteNumberFault(std::string_view text);
// Bytes of one or two hexadecimal digits each, separated by white space ("00 1F A3").
std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view text);

// Two upper-case hexadecimal digits per byte, no separator ("001FA3").
std::string hexBytesText(const uint8_t* bytes, std::size_t size);
std::string hexBytesText(const std::vector<uint8_t>& bytes);
// Upper-case hexadecimal with "0x" in front.
std::string hexNumberText(uint64_t value);
// The text in double quotes, with quotes, backslashes and control bytes escaped, so that
// it stays on one line.
std::string quotedText(std::string_view text);
// quotedText of at most the first 60 characters, with "..." after the quotes when the text
// was longer: for echoing what someone typed into a reply or message of bounded length.
std::string quotedToken(std::string_view text);
// The text cut after its first 60 characters (whole UTF-8 sequences), with "..." when cut.
std::string cutToken(std::string_view text);
// A JSON library's message with the text it quotes whole after opening ("last read: '...'"),
// however long, cut as cutToken cuts; what follows the quote is cut too, since it is the
// input's own text when the quoted part holds "'; expected ".
std::string withQuotedTextCut(const std::string& reason, const std::string& opening);
// The shortest text that reads back as the same double.
std::string shortestDoubleText(double value);

} // namespace protocol
