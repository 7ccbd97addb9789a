#include "history/MonthlyReport.h"

#include "common/Text.h"
#include "history/Departments.h"
#include "history/PrinterCosts.h"
#include "history/Statistics.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>

namespace pt::history {
namespace {

const char* const kMonthNames[] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                   "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};

void addTo(MonthlyLine& sum, const MonthlyLine& line) {
    sum.pages += line.pages;
    if (line.cost)
        sum.cost = sum.cost.value_or(0) + *line.cost;
    sum.unpricedPages += line.unpricedPages;
    sum.cartridges += line.cartridges;
}

bool before(const std::string& a, const std::string& b) {
    if (int c = text::compareNames(a, b))
        return c < 0;
    return a < b;
}

// Departments in reading order, the printers without one last.
bool departmentBefore(const std::string& a, const std::string& b) {
    const bool aNone = a == DepartmentBook::kNoDepartment;
    const bool bNone = b == DepartmentBook::kNoDepartment;
    if (aNone != bNone)
        return bNone;
    return before(a, b);
}

// Lines that each stand for one group: a map from the group's folded key to its line, in first-seen order.
class Groups {
public:
    MonthlyLine& at(const std::string& key, const MonthlyLine& shape) {
        auto [it, added] = m_index.emplace(key, m_lines.size());
        if (added) {
            m_lines.push_back(shape);
            m_lines.back().pages = 0;
            m_lines.back().cost.reset();
            m_lines.back().unpricedPages = 0;
            m_lines.back().cartridges = 0;
        }
        return m_lines[it->second];
    }
    std::vector<MonthlyLine> take() { return std::move(m_lines); }

private:
    std::unordered_map<std::string, std::size_t> m_index;
    std::vector<MonthlyLine> m_lines;
};

std::vector<reports::Cell> figures(const MonthlyLine& line) {
    using reports::Cell;
    return {Cell::count(line.pages), line.cost ? Cell::money(*line.cost) : Cell::empty(), Cell::count(line.cartridges)};
}

reports::Sheet sheetOf(std::string name, std::string title, std::vector<reports::SheetColumn> leading,
                       const std::vector<MonthlyLine>& lines, const MonthlyLine& total,
                       const std::function<std::vector<std::string>(const MonthlyLine&)>& names) {
    using reports::Cell;
    reports::Sheet sheet;
    sheet.name = std::move(name);
    sheet.title = std::move(title);
    sheet.columns = std::move(leading);
    const std::size_t nameColumns = sheet.columns.size();
    sheet.columns.push_back({kPagesTitle, 12});
    sheet.columns.push_back({kCostTitle, 16});
    sheet.columns.push_back({"Заменено картриджей", 14});
    for (const MonthlyLine& line : lines) {
        std::vector<Cell> row;
        for (std::string& n : names(line))
            row.push_back(Cell::of(std::move(n)));
        for (Cell& c : figures(line))
            row.push_back(std::move(c));
        sheet.rows.push_back(std::move(row));
    }
    std::vector<Cell> totalRow{Cell::of(kTotalRow)};
    totalRow.resize(nameColumns);
    for (Cell& c : figures(total))
        totalRow.push_back(std::move(c));
    sheet.closing.push_back(std::move(totalRow));
    if (total.unpricedPages != 0)
        sheet.closing.push_back({Cell::of(unpricedLine(total.unpricedPages))});
    return sheet;
}

} // namespace

std::optional<std::pair<int, int>> parseMonth(std::string_view text) {
    if (text.size() != 7 || text[4] != '-')
        return std::nullopt;
    const auto day = parseIsoDay(std::string(text) + "-01");
    if (!day)
        return std::nullopt;
    const Date d = dateOf(*day);
    if (d.year < 1970)
        return std::nullopt;
    return std::make_pair(d.year, d.month);
}

MonthlyReport buildMonthlyReport(HistoryStore& history, int year, int month) {
    MonthlyReport report;
    report.year = year;
    report.month = month;
    report.from = dayFromDate(year, month, 1);
    report.to = nextMonthStart(report.from) - 1;

    const std::vector<HistoryPrinter> printers = history.printers();
    const PrinterCosts costs = PrinterCosts::query(history, report.from, report.to);
    const DepartmentOf departments = DepartmentBook(history).resolver();

    // Replacements in the month, less the undos in it; never below none for a printer.
    std::unordered_map<int, std::int64_t> replaced;
    for (const HistoryEventRecord& e : history.events()) {
        const Day day = dayOf(e.at);
        if (day < report.from || day > report.to)
            continue;
        replaced[e.printerId] += e.kind == HistoryEvent::Replacement ? 1 : -1;
    }

    std::vector<MonthlyLine> lines;
    for (const HistoryPrinter& p : printers) {
        const PrinterCost& c = costs.of(p.id);
        const auto r = replaced.find(p.id);
        const std::int64_t cartridges = r == replaced.end() ? 0 : std::max<std::int64_t>(0, r->second);
        if (!c.recorded && cartridges == 0)
            continue;
        MonthlyLine line;
        line.department = departments.of(p);
        if (line.department.empty())
            line.department = DepartmentBook::kNoDepartment;
        line.computer = p.computer;
        line.printer = p.printer;
        line.pages = c.pages;
        if (c.priced())
            line.cost = c.cost.kopecks();
        line.unpricedPages = c.unpricedPages;
        line.cartridges = cartridges;
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end(), [](const MonthlyLine& a, const MonthlyLine& b) {
        if (a.department != b.department && text::foldCase(a.department) != text::foldCase(b.department))
            return departmentBefore(a.department, b.department);
        if (text::foldCase(a.computer) != text::foldCase(b.computer))
            return before(a.computer, b.computer);
        return before(a.printer, b.printer);
    });

    Groups byDepartment, byComputer;
    for (const MonthlyLine& line : lines) {
        const std::string department = text::foldCase(line.department);
        MonthlyLine shape = line;
        shape.printer.clear();
        addTo(byComputer.at(department + '\n' + text::foldCase(text::trim(line.computer)), shape), line);
        shape.computer.clear();
        addTo(byDepartment.at(department, shape), line);
        addTo(report.total, line);
    }
    report.printers = std::move(lines);
    report.computers = byComputer.take();
    report.departments = byDepartment.take();
    return report;
}

std::string monthlyHeading(const MonthlyReport& report) {
    const int m = std::clamp(report.month, 1, 12);
    return std::string("Отчёт о печати за ") + kMonthNames[m - 1] + " " + std::to_string(report.year) + " г.";
}

std::vector<reports::Sheet> monthlySheets(const MonthlyReport& report) {
    std::vector<reports::Sheet> sheets;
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

void writeMonthlyReport(HistoryStore& history, int year, int month, const std::filesystem::path& file) {
    reports::sheetFormatOf(file); // an unknown extension stops before the history is read
    const MonthlyReport report = buildMonthlyReport(history, year, month);
    reports::writeSheets(file, monthlyHeading(report), monthlySheets(report));
}

} // namespace pt::history
