// How readings and choices are written: the temperature's number format, the status byte and
// the action code handed to the driver.
#include "support/TestNames.h"
#include "watchdog/ActionCode.h"
#include "watchdog/GeneralNumberFormat.h"
#include "watchdog/StatusText.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

// A number and the text expected for it with a point as separator. GoogleTest requires the names
// to differ within one instantiation.
struct NumberCase {
    const char* name;
    double value;
    const char* text;
};

// Puts the case's name into failure output, where GoogleTest would otherwise print the struct's
// bytes.
void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << c.name;
}

class GeneralNumberFormatWithPoint : public ::testing::TestWithParam<NumberCase> {};

// Runs for the four groups of rows below, which differ only in the rule they probe.
TEST_P(GeneralNumberFormatWithPoint, ShowsTheValue) {
    EXPECT_EQ(generalNumberFormat(GetParam().value, "."), GetParam().text);
}

constexpr double infinity = std::numeric_limits<double>::infinity();
// Also used negated below, which flips the sign bit and still leaves a NaN.
constexpr double quietNan = std::numeric_limits<double>::quiet_NaN();

// At most fifteen significant digits are kept and trailing zeros dropped, so 2/3 ends in a rounded
// 7 and 40 has no point. The values 0.0001 and 999999999999999 still read in fixed notation;
// 0.00001 and 1e15 lie just outside and take an exponent, written without a plus sign or leading
// zeros: 1E-5 and 1E15.
INSTANTIATE_TEST_SUITE_P(
    DocumentedExamples, GeneralNumberFormatWithPoint,
    ::testing::Values(NumberCase{"twentyThreeAndAHalf", 23.5, "23.5"},
                      NumberCase{"forty", 40, "40"}, NumberCase{"negative", -5.25, "-5.25"},
                      NumberCase{"twoThirds", 2.0 / 3.0, "0.666666666666667"},
                      NumberCase{"smallestFixed", 0.0001, "0.0001"},
                      NumberCase{"tenTimesSmaller", 0.00001, "1E-5"},
                      NumberCase{"smallWithDigits", 0.000012345, "1.2345E-5"},
                      NumberCase{"largestFixed", 999999999999999.0, "999999999999999"},
                      NumberCase{"tenToTheFifteen", 1e15, "1E15"},
                      NumberCase{"large", 1.5e20, "1.5E20"}),
    testnames::byName);

// Infinity keeps its sign, but zero and NaN lose theirs: -0.0 reads 0 and a negated NaN reads NAN.
// Zero also has to stay in fixed notation although it lies below 0.0001.
INSTANTIATE_TEST_SUITE_P(SpecialValues, GeneralNumberFormatWithPoint,
                         ::testing::Values(NumberCase{"zero", 0.0, "0"},
                                           NumberCase{"negativeZero", -0.0, "0"},
                                           NumberCase{"infinity", infinity, "INF"},
                                           NumberCase{"negativeInfinity", -infinity, "-INF"},
                                           NumberCase{"notANumber", quietNan, "NAN"},
                                           NumberCase{"negativeNotANumber", -quietNan, "NAN"}),
                         testnames::byName);

// Fixed notation covers rounded magnitudes from 0.0001 up to below 10^15.
INSTANTIATE_TEST_SUITE_P(
    NotationEdges, GeneralNumberFormatWithPoint,
    ::testing::Values(NumberCase{"one", 1, "1"}, NumberCase{"tenth", 0.1, "0.1"},
                      NumberCase{"thousandth", 0.001, "0.001"},
                      NumberCase{"smallestFixedExponentWithDigits", 0.00012345, "0.00012345"},
                      NumberCase{"justBelowFixed", 9.99999999999999e-5, "9.99999999999999E-5"},
                      NumberCase{"roundsUpIntoFixed", 9.999999999999995e-5, "0.0001"},
                      NumberCase{"zerosFilledBeforePoint", 1e14, "100000000000000"},
                      NumberCase{"fifteenIntegerDigits", 123456789012345.0, "123456789012345"},
                      NumberCase{"sixteenIntegerDigits", 1234567890123456.0, "1.23456789012346E15"},
                      NumberCase{"roundsUpOutOfFixed", 999999999999999.9, "1E15"},
                      NumberCase{"hundredDigitExponent", 1e100, "1E100"},
                      NumberCase{"tinyExponent", 1e-300, "1E-300"},
                      NumberCase{"largestDouble", std::numeric_limits<double>::max(),
                                 "1.79769313486232E308"},
                      NumberCase{"smallestSubnormal", std::numeric_limits<double>::denorm_min(),
                                 "4.94065645841247E-324"},
                      NumberCase{"negativeScientificLarge", -1.5e20, "-1.5E20"},
                      NumberCase{"negativeScientificSmall", -0.00001, "-1E-5"},
                      NumberCase{"negativeFraction", -2.0 / 3.0, "-0.666666666666667"},
                      NumberCase{"negativeAtFixedLimit", -1e15, "-1E15"}),
    testnames::byName);

// Rounding goes by the 16th digit of the double's exact value, half up: not half to even as
// printf rounds, and not by the shortest text that reads back as the same double.
INSTANTIATE_TEST_SUITE_P(
    RoundingAtTheFifteenthDigit, GeneralNumberFormatWithPoint,
    ::testing::Values(NumberCase{"binaryNoiseDropped", 0.1 + 0.2, "0.3"},
                      NumberCase{"nextDoubleAfterOne", 1.0000000000000002, "1"},
                      NumberCase{"sixteenthDigitUp", 123456789.123456789, "123456789.123457"},
                      NumberCase{"exactTieRoundsUpFromEven", 123456789012344.5, "123456789012345"},
                      NumberCase{"exactTieRoundsUpFromZero", 1000000000000005.0,
                                 "1.00000000000001E15"},
                      // 1.000000000000145 is stored as 1.000000000000144995...
                      NumberCase{"storedBelowTheTie", 1.000000000000145, "1.00000000000014"},
                      // 9.999999999999995 is stored as 9.99999999999999467...
                      NumberCase{"storedBelowTheTieNoCarry", 9.999999999999995, "9.99999999999999"},
                      NumberCase{"carryThroughAllDigits", 999999.9999999999, "1000000"},
                      NumberCase{"negativeCarry", -99.99999999999999, "-100"},
                      NumberCase{"oneThird", 1.0 / 3.0, "0.333333333333333"}),
    testnames::byName);

// The separator is a string and not a single char, because it can take several bytes in UTF-8, as
// in the multiByte row.
struct SeparatorCase {
    const char* name;
    double value;
    const char* separator;
    const char* text;
};

// Each PrintTo stands in the same namespace as its type, since GoogleTest finds it through the
// type of its argument.
void PrintTo(const SeparatorCase& c, std::ostream* out) {
    *out << c.name;
}

class GeneralNumberFormatSeparator : public ::testing::TestWithParam<SeparatorCase> {};

// Only the separator may differ from the results with a point; digits, sign and exponent stay the
// same.
TEST_P(GeneralNumberFormatSeparator, UsesTheGivenSeparator) {
    EXPECT_EQ(generalNumberFormat(GetParam().value, GetParam().separator), GetParam().text);
}

// Where no fraction is left, no separator may appear: 40 and 1E15 read the same under a comma. The
// expected text of the last row is split before its 5, because a hex escape takes in every hex
// digit that follows and would swallow it.
INSTANTIATE_TEST_SUITE_P(
    RegionalSettings, GeneralNumberFormatSeparator,
    ::testing::Values(SeparatorCase{"commaFixed", 23.5, ",", "23,5"},
                      SeparatorCase{"commaNegative", -5.25, ",", "-5,25"},
                      SeparatorCase{"commaLeadingZero", 0.0001, ",", "0,0001"},
                      SeparatorCase{"commaScientific", 1.5e20, ",", "1,5E20"},
                      SeparatorCase{"commaSmallScientific", 0.000012345, ",", "1,2345E-5"},
                      SeparatorCase{"commaNotNeeded", 40, ",", "40"},
                      SeparatorCase{"commaNotNeededScientific", 1e15, ",", "1E15"},
                      // Arabic decimal separator, two bytes in UTF-8.
                      SeparatorCase{"multiByte", 23.5, "\xd9\xab",
                                    "23\xd9\xab"
                                    "5"}),
    testnames::byName);

// The status is a 32-bit value, so rows can go beyond one byte.
struct StatusCase {
    uint32_t status;
    const char* text;
};

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << "status 0x" << std::hex << std::uppercase << c.status;
}

class StatusTextCases : public ::testing::TestWithParam<StatusCase> {};

// Padding fills up to two digits and never shortens: 0x5 becomes 05, while 0x100 stays 100.
TEST_P(StatusTextCases, UpperCaseHexOfAtLeastTwoDigits) {
    EXPECT_EQ(statusText(GetParam().status), GetParam().text);
}

// The rows run from the padded values through 0x100, the smallest with three digits, to the
// largest 32-bit value with eight. 0xABCDEF checks all six letters for upper case.
INSTANTIATE_TEST_SUITE_P(StatusByte, StatusTextCases,
                         ::testing::Values(StatusCase{0x0, "00"}, StatusCase{0x5, "05"},
                                           StatusCase{0xA3, "A3"}, StatusCase{0x100, "100"},
                                           StatusCase{0x1A3, "1A3"}, StatusCase{0xABCDEF, "ABCDEF"},
                                           StatusCase{0xFFFFFFFF, "FFFFFFFF"}),
                         [](const auto& info) {
                             // Built from the status, which differs in every row, because
                             // GoogleTest refuses duplicate names.
                             return "Status" + testnames::hexName(info.param.status);
                         });

// The two radio choices, the check box and the resulting code; both choices false means no
// restart. Soft counts 2, mostly soft 4, neither 0, and disable adds 1, so mostly soft with
// disable gives 5.
struct ActionCase {
    bool soft;
    bool mostlySoft;
    bool disable;
    uint32_t code;
};

// Spells out all three flags, since this struct has no name field to print.
void PrintTo(const ActionCase& c, std::ostream* out) {
    *out << (c.soft ? "soft" : "not soft") << (c.mostlySoft ? ", mostly soft" : ", not mostly soft")
         << (c.disable ? ", disabled" : "");
}

class ActionCodeTable : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionCodeTable, RestartChoiceAndDisableFlag) {
    const auto& c = GetParam();
    EXPECT_EQ(actionCode(c.soft, c.mostlySoft, c.disable), c.code);
}

// Six rows pair each of the three restart choices with disable off and on. The seventh sets both
// choices, which radio buttons in one group would not allow, and must give 2: neither 4 nor the
// sum 6.
INSTANTIATE_TEST_SUITE_P(
    RadioAndCheck, ActionCodeTable,
    ::testing::Values(ActionCase{true, false, false, 2}, ActionCase{true, false, true, 3},
                      ActionCase{false, true, false, 4}, ActionCase{false, true, true, 5},
                      ActionCase{false, false, false, 0}, ActionCase{false, false, true, 1},
                      // The soft choice is tested first.
                      ActionCase{true, true, false, 2}),
    [](const auto& info) {
        // Begins with a std::string because two C strings cannot be added with a plus sign.
        // NoRestart fills in when both choices are false; without it the row with no flag set
        // would have an empty name. The row with both choices becomes SoftMostlySoft, which no
        // other row yields.
        return std::string(info.param.soft ? "Soft" : "") +
               (info.param.mostlySoft ? "MostlySoft" : "") +
               (!info.param.soft && !info.param.mostlySoft ? "NoRestart" : "") +
               (info.param.disable ? "Disabled" : "");
    });

} // namespace
