// The table of norvax-bench watch fitted to a terminal's width: what stays, what goes, and
// that every value stays under its own title.

#include "WatchTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Three rows that strain the table: one with a missed count to be marked, one with the widest
// pending value and a name of more than 40 characters, and a card that answered with an error and
// has no values.
std::vector<WatchRow> sampleRows() {
    WatchRow generic{
        "0",
        "generic",
        {"wait", "0", "12", "340", "352", "-", "-", "-", "-", "2.0", "1.9", "0.0", "0.1", "######"},
        "",
        true,
        "Counter card"};
    WatchRow watchdog{"3",
                      "watchdog",
                      {"watchdog_handling", "1", "0", "7", "8", "1", "1", "599120", "3", "0.0",
                       "0.0", "0.0", "0.0", "______"},
                      "",
                      false,
                      "Watchdog card with a name long enough to be cut at forty"};
    WatchRow gone{"5",   "-", {}, "error: no card 5 (the rack has 4 cards, numbered from 0 on)",
                  false, ""};
    return {generic, watchdog, gone};
}

// The text as it shows: escape sequences take no room, a UTF-8 character takes one.
std::size_t shownWidth(const std::string& line) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Jumps to the "m" that ends the sequence, and the loop's own step then passes it. Each
        // sequence in the line must therefore end in "m", as those for emphasis do.
        if (line[i] == '\033') {
            i = line.find('m', i);
            continue;
        }
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a
        // three-byte block character counts once, by its first byte.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80)
            ++width;
    }
    return width;
}

std::vector<std::string> linesOf(const std::string& table) {
    std::vector<std::string> lines;
    std::istringstream stream(table);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The word of line that begins under title in the header; empty when there is no such title.
std::string under(const std::vector<std::string>& lines, std::size_t row,
                  const std::string& title) {
    // The spaces around both make only a whole title match, so TAKEN is not found in TAKEN/S. The
    // space added in front shifts the header by one, so the place of the match is the title's own
    // place in the unpadded line. It is used on rows as a byte offset, so the table must be
    // rendered without emphasis.
    const std::size_t at = (" " + lines[0] + " ").find(" " + title + " ");
    if (at == std::string::npos || at >= lines[row].size())
        return "";
    // A value that had slipped to the right would start with a space here and give an empty word.
    // For the last word on a line find gives npos, and substr stops at the line's end.
    return lines[row].substr(at, lines[row].find(' ', at) - at);
}

bool hasTitle(const std::vector<std::string>& lines, const std::string& title) {
    return (" " + lines[0] + " ").find(" " + title + " ") != std::string::npos;
}

TEST(WatchTableWidth, WithoutAWidthShowsEveryColumnAndTheNameUpTo40Characters) {
    const std::vector<std::string> lines = linesOf(renderWatchTable(sampleRows(), false));
    for (const std::string& title : watchColumns())
        EXPECT_TRUE(hasTitle(lines, title)) << title;
    EXPECT_GT(shownWidth(lines[2]), 100u) << "the width that needs fitting";
    // 37 characters of the name and the three dots make the 40 allowed.
    EXPECT_NE(lines[2].find("Watchdog card with a name long enough..."), std::string::npos)
        << lines[2];
}

TEST(WatchTableWidth, KeepsTheMostUsefulColumnsThatFitAndEveryValueUnderItsTitle) {
    for (const std::size_t width : {80u, 60u, 40u, 24u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        // Emphasis takes bytes but no room.
        for (const std::string& line : linesOf(renderWatchTable(sampleRows(), true, width)))
            EXPECT_LE(shownWidth(line), width) << line;
        const std::string table = renderWatchTable(sampleRows(), false, width);
        const std::vector<std::string> lines = linesOf(table);
        // The header and three rows. It has to be an ASSERT, as the lines are indexed below.
        ASSERT_EQ(lines.size(), 4u) << table;
        for (const std::string& line : lines)
            EXPECT_LE(shownWidth(line), width) << line;
        EXPECT_EQ(under(lines, 1, "CARD"), "0");
        EXPECT_EQ(under(lines, 2, "KIND"), "watchdog");
        // CARD and KIND take 16 places with their gaps and "watchdog_handling" 17 more, 33 in all,
        // which 24 cannot hold. Two more for a gap and 5 for TAKEN come to exactly 40.
        if (width >= 40) {
            EXPECT_EQ(under(lines, 2, "PENDING"), "watchdog_handling") << table;
            EXPECT_EQ(under(lines, 1, "TAKEN"), "340") << table;
        }
        // MISSED may be dropped at the narrow widths, but where it is shown the mark has to stay
        // with the number.
        if (hasTitle(lines, "MISSED")) {
            EXPECT_EQ(under(lines, 1, "MISSED"), "12!") << table;
        }
        // The least useful go first.
        EXPECT_FALSE(hasTitle(lines, "LATCHED")) << table;
        // The error stands where the values would begin, after CARD and KIND, and is cut to the
        // width like the rest.
        EXPECT_EQ(lines[3].rfind("5     -         error", 0), 0u) << lines[3];
    }
    const std::vector<std::string> at80 = linesOf(renderWatchTable(sampleRows(), false, 80));
    for (const char* kept : {"PENDING", "TAKEN", "MISSED", "TAKEN/S", "TREND", "NAME"})
        EXPECT_TRUE(hasTitle(at80, kept)) << kept << " at 80:\n" << at80[0];
    // The last interval's rate, not the smoothed 1.9 that follows it in the row.
    EXPECT_EQ(under(at80, 1, "TAKEN/S"), "2.0");
    EXPECT_EQ(under(at80, 1, "TREND"), "######");
    EXPECT_EQ(under(at80, 2, "TREND"), "______");
    EXPECT_NE(at80[1].find("Counter card"), std::string::npos) << at80[1];
    // The room left goes to the name, cut with "..." where it does not fit.
    EXPECT_NE(at80[2].find("Watchdog"), std::string::npos) << at80[2];
    EXPECT_EQ(at80[2].substr(at80[2].size() - 3), "...") << at80[2];
}

} // namespace
