#pragma once
// The temperature's text in the general number format: 15 significant digits, fixed notation
// for magnitudes from 0.0001 up to below 10^15 and scientific notation beyond.

#include <string>
#include <string_view>

// "0" for either zero, "INF", "-INF" and "NAN" for the special values. The separator is the
// user's regional one at the call site (QLocale::system().decimalPoint()), as UTF-8; so is
// the result.
std::string generalNumberFormat(double value, std::string_view decimalSeparator);
