/*
 * Builds one month's report. Each printer with a recorded day or a replacement in the month
 * becomes a line. The lines are sorted by department, computer and printer, then folded into
 * computer lines, department lines and a total. Costs come from PrinterCosts over the month's
 * days, replacement counts from the history's events and departments from DepartmentBook. Groups
 * keys its lines by case-folded names, so names that differ only in letter case merge under the
 * spelling met first.
 */
#include "history/MonthlyReport.h"

#include "common/Text.h"
#include "history/Departments.h"
#include "history/PrinterCosts.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace pt::history {
namespace {


void addTo(MonthlyLine& sum, const MonthlyLine& line) {
    sum.pages += line.pages;
    // A cost is added only when the line has one, so a sum stays empty until some priced line
    // arrives.
    if (line.cost)
        sum.cost = sum.cost.value_or(0) + *line.cost;
    sum.unpricedPages += line.unpricedPages;
    sum.cartridges += line.cartridges;
}

bool before(const std::string& a, const std::string& b) {
    // Names that compareNames calls equal fall back to byte order, which gives std::sort a strict
    // order.
    if (int c = text::compareNames(a, b))
        return c < 0;
    return a < b;
}

// Departments in reading order, the printers without one last.
bool departmentBefore(const std::string& a, const std::string& b) {
    const bool aNone = a == DepartmentBook::kNoDepartment;
    const bool bNone = b == DepartmentBook::kNoDepartment;
    // When exactly one side is the no-department name, that side goes last.
    if (aNone != bNone)
        return bNone;
    return before(a, b);
}

// Lines that each stand for one group: a map from the group's folded key to its line, in first-seen order.
class Groups {
public:
    MonthlyLine& at(const std::string& key, const MonthlyLine& shape) {
        auto [it, added] = m_index.emplace(key, m_lines.size());
        // Only the first call for a key copies the shape's names and zeroes its figures; later
        // calls return that line whatever shape they pass.
        if (added) {
            m_lines.push_back(shape);
            m_lines.back().pages = 0;
            m_lines.back().cost.reset();
            m_lines.back().unpricedPages = 0;
            m_lines.back().cartridges = 0;
        }
        return m_lines[it->second];
    }
    // Moves the lines out; call it only after the last at().
    std::vector<MonthlyLine> take() { return std::move(m_lines); }

private:
    std::unordered_map<std::string, std::size_t> m_index;
    std::vector<MonthlyLine> m_lines;
};

} // namespace

std::optional<std::pair<int, int>> parseMonth(std::string_view text) {
    if (text.size() != 7 || text[4] != '-')
        return std::nullopt;
    // The shape is checked here, and the digits and month range are left to parseIsoDay by
    // appending a first day.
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
    // The month's last day is the day before the next month starts.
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
        // Any event that is not a Replacement counts as an undo and subtracts one.
        replaced[e.printerId] += e.kind == HistoryEvent::Replacement ? 1 : -1;
    }

    std::vector<MonthlyLine> lines;
    for (const HistoryPrinter& p : printers) {
        const PrinterCost& c = costs.of(p.id);
        const auto r = replaced.find(p.id);
        // Clamped at zero: a month with more undos than replacements shows no cartridges.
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
        // cost stays empty unless some priced day was added to the printer, even if that day had
        // no pages.
        if (c.priced())
            line.cost = c.cost.kopecks();
        line.unpricedPages = c.unpricedPages;
        line.cartridges = cartridges;
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end(), [](const MonthlyLine& a, const MonthlyLine& b) {
        // Departments equal but for letter case sort as one department, so their printers
        // interleave by computer.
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
        // The computer key includes the department, so one computer name in two departments gives
        // two lines. Trimming and case folding merge spellings of one computer.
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

} // namespace pt::history
