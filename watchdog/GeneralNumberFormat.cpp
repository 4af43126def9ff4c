#include "watchdog/GeneralNumberFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {

constexpr int significantDigits = 15;
// Magnitudes written as 0.d1d2... x 10^k are shown in fixed notation for k in this range.
constexpr int fixedExponentLow = -3;
constexpr int fixedExponentHigh = 15;
// No double has more significant decimal digits than this, so a scientific expansion to this
// precision is the exact value and the 16th digit can be rounded on half up, not on the
// round-half-even of a shorter conversion.
constexpr int exactPrecision = 767;

struct RoundedDigits {
    std::string digits; // d1 d2 ..., d1 not zero, no trailing zeros
    int exponent = 0;   // k of 0.d1d2... x 10^k
};

RoundedDigits roundedDigits(double magnitude) {
    std::array<char, exactPrecision + 16> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                      std::chars_format::scientific, exactPrecision);
    const std::string_view expansion(text.data(), result.ptr - text.data());

    // "d.ddd...e+XX": the digits without the point, then the exponent of d.ddd.
    const auto exponentAt = expansion.find('e');
    std::string digits;
    digits.push_back(expansion[0]);
    digits.append(expansion.substr(2, exponentAt - 2));
    int scientificExponent = 0;
    const auto exponentText = expansion.substr(exponentAt + 1);
    const char* exponentBegin = exponentText.data() + (exponentText[0] == '+' ? 1 : 0);
    std::from_chars(exponentBegin, exponentText.data() + exponentText.size(), scientificExponent);

    RoundedDigits rounded;
    rounded.exponent = scientificExponent + 1;
    const bool roundUp = digits[significantDigits] >= '5';
    digits.resize(significantDigits);
    if (roundUp) {
        int position = significantDigits - 1;
        while (position >= 0 && digits[position] == '9') {
            digits[position] = '0';
            --position;
        }
        if (position >= 0) {
            ++digits[position];
        } else {
            // 999...9 rounds to 1000...0: one more digit before the point.
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++rounded.exponent;
        }
    }
    digits.erase(digits.find_last_not_of('0') + 1);
    rounded.digits = std::move(digits);
    return rounded;
}

std::string fixedNotation(const RoundedDigits& rounded, std::string_view decimalSeparator) {
    const auto& digits = rounded.digits;
    const int k = rounded.exponent;
    std::string text;
    if (k > 0) {
        const auto integerDigits = static_cast<std::size_t>(k);
        if (digits.size() <= integerDigits) {
            text = digits;
            text.append(integerDigits - digits.size(), '0');
        } else {
            text = digits.substr(0, integerDigits);
            text.append(decimalSeparator);
            text.append(digits.substr(integerDigits));
        }
    } else {
        text = "0";
        text.append(decimalSeparator);
        text.append(static_cast<std::size_t>(-k), '0');
        text.append(digits);
    }
    return text;
}

std::string scientificNotation(const RoundedDigits& rounded, std::string_view decimalSeparator) {
    const auto& digits = rounded.digits;
    std::string text(1, digits[0]);
    if (digits.size() > 1) {
        text.append(decimalSeparator);
        text.append(digits.substr(1));
    }
    const int exponent = rounded.exponent - 1;
    text.push_back('E');
    if (exponent < 0) {
        text.push_back('-');
    }
    text.append(std::to_string(std::abs(exponent)));
    return text;
}

} // namespace

std::string generalNumberFormat(double value, std::string_view decimalSeparator) {
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-INF" : "INF";
    }
    if (value == 0) {
        return "0";
    }
    const RoundedDigits rounded = roundedDigits(std::fabs(value));
    std::string text = value < 0 ? "-" : "";
    if (rounded.exponent >= fixedExponentLow && rounded.exponent <= fixedExponentHigh) {
        text.append(fixedNotation(rounded, decimalSeparator));
    } else {
        text.append(scientificNotation(rounded, decimalSeparator));
    }
    return text;
}
