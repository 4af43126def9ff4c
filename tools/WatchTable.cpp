#include "WatchTable.h"

#include <algorithm>

namespace {

constexpr std::size_t missedColumn = 4;      // in watchColumns()
constexpr std::size_t nameDisplayLimit = 40; // characters; longer names are cut
constexpr const char* emphasisOn = "\033[1;31m";
constexpr const char* emphasisOff = "\033[0m";
constexpr const char* columnGap = "  ";

// Characters, not bytes, so that names in UTF-8 line up.
std::size_t displayWidth(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string cutName(const std::string& name) {
    if (displayWidth(name) <= nameDisplayLimit)
        return name;
    std::size_t characters = 0, end = 0;
    while (end < name.size()) {
        if ((static_cast<unsigned char>(name[end]) & 0xC0) != 0x80 &&
            ++characters > nameDisplayLimit - 3)
            break;
        ++end;
    }
    return name.substr(0, end) + "...";
}

struct Cell {
    std::string text;
    bool emphasised = false;
};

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
    cells.push_back({cutName(row.name)});
    return cells;
}

} // namespace

const std::vector<std::string>& watchColumns() {
    static const std::vector<std::string> columns = {"CARD",    "KIND",    "PENDING",     "LATCHED",
                                                     "MISSED",  "TAKEN",   "RAISED",      "ARMED",
                                                     "RUNNING", "LEFT_MS", "LAST_ACTION", "NAME"};
    return columns;
}

std::string renderWatchTable(const std::vector<WatchRow>& rows, bool emphasis) {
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

    std::string text;
    for (const std::vector<Cell>& cells : table) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = cells[i];
            const bool last = i + 1 == cells.size();
            const std::size_t padding =
                last ? 0 : widths[i] - std::min(widths[i], displayWidth(cell.text));
            if (emphasis && cell.emphasised)
                line += emphasisOn + cell.text + emphasisOff;
            else
                line += cell.text;
            if (!last)
                line += std::string(padding, ' ') + columnGap;
        }
        text += line + "\n";
    }
    return text;
}
