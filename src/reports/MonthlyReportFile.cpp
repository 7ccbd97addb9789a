/*
 * Lays out a monthly print report as three sheets (by department, by computer and by printer) and
 * writes them under a heading naming the month. sheetOf builds each sheet from its leading name
 * columns, the three figure columns, one row per report line and the closing rows; figures turns a
 * line into pages, cost and cartridge cells. writeMonthlyReport checks the file's format first,
 * then builds the report from the history store and passes the heading and sheets to writeSheets.
 */
#include "reports/MonthlyReportFile.h"

#include "history/Statistics.h"

#include <algorithm>
#include <functional>

namespace pt::reports {
namespace {

using history::MonthlyLine;

const char* const kMonthNames[] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                   "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};

// Cost is optional: a line without a price gets an empty cell rather than zero money.
std::vector<Cell> figures(const MonthlyLine& line) {
    return {Cell::count(line.pages), line.cost ? Cell::money(*line.cost) : Cell::empty(), Cell::count(line.cartridges)};
}

Sheet sheetOf(std::string name, std::string title, std::vector<SheetColumn> leading,
              const std::vector<MonthlyLine>& lines, const MonthlyLine& total,
              const std::function<std::vector<std::string>(const MonthlyLine&)>& names) {
    Sheet sheet;
    sheet.name = std::move(name);
    sheet.title = std::move(title);
    sheet.columns = std::move(leading);
    // Taken before the figure columns are added, so the total row can be padded out to the name
    // columns.
    const std::size_t nameColumns = sheet.columns.size();
    sheet.columns.push_back({history::kPagesTitle, 12});
    sheet.columns.push_back({history::kCostTitle, 16});
    sheet.columns.push_back({"Заменено картриджей", 14});
    for (const MonthlyLine& line : lines) {
        std::vector<Cell> row;
        // names yields one text per leading column, in the same order as leading.
        for (std::string& n : names(line))
            row.push_back(Cell::of(std::move(n)));
        for (Cell& c : figures(line))
            row.push_back(std::move(c));
        sheet.rows.push_back(std::move(row));
    }
    std::vector<Cell> totalRow{Cell::of(history::kTotalRow)};
    // Pads the total row after its label with default cells, so its figures fall under the figure
    // columns: on the printer sheet, three name columns give the label, two blanks, then pages,
    // cost and cartridges.
    totalRow.resize(nameColumns);
    for (Cell& c : figures(total))
        totalRow.push_back(std::move(c));
    sheet.closing.push_back(std::move(totalRow));
    if (total.unpricedPages != 0)
        sheet.closing.push_back({Cell::of(history::unpricedLine(total.unpricedPages))});
    return sheet;
}

} // namespace

std::string monthlyHeading(const history::MonthlyReport& report) {
    // Keeps the month index in range: month 13 reads as декабрь and 0 as январь.
    const int m = std::clamp(report.month, 1, 12);
    return std::string("Отчёт о печати за ") + kMonthNames[m - 1] + " " + std::to_string(report.year) + " г.";
}

std::vector<Sheet> monthlySheets(const history::MonthlyReport& report) {
    std::vector<Sheet> sheets;
    sheets.push_back(sheetOf("Отделы", "По отделам", {{"Отдел", 28}}, report.departments, report.total,
                             [](const MonthlyLine& l) { return std::vector<std::string>{l.department}; }));
    sheets.push_back(sheetOf("Компьютеры", "По компьютерам", {{"Отдел", 24}, {"Компьютер", 24}}, report.computers,
                             report.total, [](const MonthlyLine& l) {
                                 return std::vector<std::string>{l.department, l.computer};
                             }));
    sheets.push_back(sheetOf("Принтеры", "По принтерам", {{"Отдел", 20}, {"Компьютер", 20}, {"Принтер", 34}},
                             report.printers, report.total, [](const MonthlyLine& l) {
                                 return std::vector<std::string>{l.department, l.computer, l.printer};
                             }));
    return sheets;
}

void writeMonthlyReport(history::HistoryStore& history, int year, int month, const std::filesystem::path& file) {
    sheetFormatOf(file); // an unknown extension stops before the history is read
    const history::MonthlyReport report = history::buildMonthlyReport(history, year, month);
    writeSheets(file, monthlyHeading(report), monthlySheets(report));
}

} // namespace pt::reports
