#include "WatchTable.h"

#include <algorithm>

namespace {

constexpr std::size_t missedColumn = 4;      // in watchColumns()
constexpr std::size_t nameColumn = 16;       // in watchColumns()
constexpr std::size_t nameDisplayLimit = 40; // characters; longer names are cut
constexpr std::size_t narrowestName = 12;    // characters, "..." included
constexpr const char* emphasisOn = "\033[1;31m";
constexpr const char* emphasisOff = "\033[0m";
constexpr std::size_t columnGap = 2;

// The columns by use, the most useful first: what a narrow terminal keeps. At 80 columns the
// counts, the taken rate and its trend stay beside the name.
constexpr std::size_t columnsByUse[] = {0, 1, 2, 5, 4, 11, 15, 16, 12, 8, 9, 10, 13, 14, 7, 6, 3};

bool startsCharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// Characters, not bytes, so that names in UTF-8 line up.
std::size_t displayWidth(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), startsCharacter));
}

// The first characters of text, whole UTF-8 sequences.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t characters = 0, end = 0;
    while (end < text.size()) {
        if (startsCharacter(text[end]) && ++characters > count)
            break;
        ++end;
    }
    return text.substr(0, end);
}

std::string cutTo(const std::string& text, std::size_t limit) {
    if (displayWidth(text) <= limit)
        return text;
    if (limit < 3)
        return firstCharacters(text, limit);
    return firstCharacters(text, limit - 3) + "...";
}

struct Cell {
    std::string text;
    bool emphasised = false;
};

// A row's cells by column; an error row has the error in place of the third column, spanning
// the rest.
std::vector<Cell> cellsOf(const WatchRow& row) {
    std::vector<Cell> cells = {{row.card}, {row.kind}};
    if (!row.error.empty()) {
        cells.push_back({row.error});
        return cells;
    }
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        const bool missed = cells.size() == missedColumn && row.missedAny;
        cells.push_back({row.values[i] + (missed ? "!" : ""), missed});
    }
    cells.push_back({cutTo(row.name, nameDisplayLimit)});
    return cells;
}

// Which columns to show at which width: the most useful ones that fit, the name narrowed,
// and what room is left given back to the name.
std::vector<std::size_t> fitColumns(std::vector<std::size_t>& widths,
                                    std::optional<std::size_t> limit) {
    std::vector<bool> shown(widths.size(), !limit.has_value());
    if (limit) {
        const std::size_t naturalName = widths[nameColumn];
        std::size_t used = 0;
        for (const std::size_t column : columnsByUse) {
            const std::size_t least =
                column == nameColumn ? std::min(widths[column], narrowestName) : widths[column];
            const std::size_t gap = used == 0 ? 0 : columnGap;
            if (used + gap + least > *limit)
                continue;
            shown[column] = true;
            widths[column] = least;
            used += gap + least;
        }
        if (shown[nameColumn])
            widths[nameColumn] = std::min(naturalName, widths[nameColumn] + (*limit - used));
    }
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i])
            columns.push_back(i);
    }
    return columns;
}

} // namespace

const std::vector<std::string>& watchColumns() {
    static const std::vector<std::string> columns = {
        "CARD",     "KIND",     "PENDING",   "LATCHED", "MISSED",      "TAKEN",
        "RAISED",   "ARMED",    "RUNNING",   "LEFT_MS", "LAST_ACTION", "TAKEN/S",
        "~TAKEN/S", "MISSED/S", "~MISSED/S", "TREND",   "NAME"};
    return columns;
}

std::string renderWatchTable(const std::vector<WatchRow>& rows, bool emphasis,
                             std::optional<std::size_t> width) {
    std::vector<std::vector<Cell>> table;
    std::vector<Cell> header;
    for (const std::string& title : watchColumns())
        header.push_back({title});
    table.push_back(header);
    for (const WatchRow& row : rows)
        table.push_back(cellsOf(row));

    std::vector<std::size_t> widths(watchColumns().size(), 0);
    for (const std::vector<Cell>& cells : table) {
        // The error of a row cut short spans the columns it does not fill.
        const std::size_t aligned = cells.size() < widths.size() ? cells.size() - 1 : cells.size();
        for (std::size_t i = 0; i < aligned; ++i)
            widths[i] = std::max(widths[i], displayWidth(cells[i].text));
    }
    const std::vector<std::size_t> columns = fitColumns(widths, width);

    std::string text;
    for (const std::vector<Cell>& cells : table) {
        // An error row shows its error after the shown columns before it, whatever room is left.
        const bool cutShort = cells.size() < widths.size();
        std::vector<std::size_t> shown;
        for (const std::size_t column : columns) {
            if (column + 1 < cells.size() || (!cutShort && column < cells.size()))
                shown.push_back(column);
        }
        if (cutShort)
            shown.push_back(cells.size() - 1);
        std::string line;
        std::size_t used = 0;
        for (std::size_t c = 0; c < shown.size(); ++c) {
            const std::size_t column = shown[c];
            const bool last = c + 1 == shown.size();
            if (c > 0) {
                line += std::string(columnGap, ' ');
                used += columnGap;
            }
            std::size_t room = last || !width ? std::string::npos : widths[column];
            if (width)
                room = std::min(room, *width - std::min(*width, used));
            const Cell& cell = cells[column];
            const std::string shownText =
                room == std::string::npos ? cell.text : cutTo(cell.text, room);
            if (emphasis && cell.emphasised)
                line += emphasisOn + shownText + emphasisOff;
            else
                line += shownText;
            const std::size_t textWidth = displayWidth(shownText);
            used += textWidth;
            if (!last) {
                line += std::string(widths[column] - std::min(widths[column], textWidth), ' ');
                used += widths[column] - std::min(widths[column], textWidth);
            }
        }
        text += line + "\n";
    }
    return text;
}
