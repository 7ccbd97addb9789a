#include "store/LoadStages.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/IntText.h"
#include "common/LocaleFormat.h"
#include "common/MessageText.h"
#include "common/Text.h"
#include "store/Table.h"
#include "store/TableTransaction.h"

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>

namespace pt::load {
namespace {

namespace fs = std::filesystem;

const char* const kTestSection = "test";

// A stored count as a number. Text that is not a whole number (a hand-edited side file) counts as 0, so that one
// damaged section cannot stop everyone's load.
std::int64_t storedNumber(std::string_view text) {
    return tryParseInt32(text).value_or(0);
}

std::string clampedText(std::int64_t value) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return intToText(value < lo ? lo : value > hi ? hi : value);
}

void checkpoint(IniDocument& doc, const char* value) {
    doc.write(kTestSection, kTestSection, value);
}

// A value as the side file gives it back after it was written: one line, trimmed, at most 2047 characters.
std::string asRead(std::string_view written) {
    written = written.substr(0, written.find_first_of("\r\n"));
    return text::leftChars(text::trim(written), IniDocument::kMaxValueChars);
}

} // namespace

std::vector<const ReportCandidate*> scanStage(const std::vector<ReportCandidate>& candidates, const Notify& notify) {
    std::vector<const ReportCandidate*> reports;
    reports.reserve(candidates.size());
    for (const ReportCandidate& c : candidates) {
        if (ReportFiles::passesPathMarkers(c.pathText))
            reports.push_back(&c);
        notify.progress(40);
    }
    return reports;
}

std::vector<Total> readStage(const std::vector<const ReportCandidate*>& reports, const Notify& notify,
                             std::vector<PassedOverFile>& passedOver, const Settle& settle) {
    std::vector<Total> totals;
    totals.reserve(reports.size());
    for (const ReportCandidate* report : reports) {
        notify.yield();
        if (report->computer.find_first_of("\r\n") != std::string::npos ||
            report->printer.find_first_of("\r\n") != std::string::npos) {
            // Such a name would break the side file's one-line format.
            passedOver.push_back({report->path, "в имени есть перевод строки", report->computer, report->printer});
            continue;
        }
        FirstLine line = ReportFiles::readFirstLine(report->path);
        if (std::string problem = rowNamesProblem(report->computer, report->printer); !problem.empty()) {
            // No row either: it would show the names cut, and operations on it would address another section.
            const bool unreadable = line.status == FirstLine::Status::Unreadable;
            passedOver.push_back({report->path, unreadable ? line.error : problem, report->computer, report->printer});
            continue;
        }
        if (line.status != FirstLine::Status::Unreadable && settle.windowNs > 0) {
            const std::int64_t age = settle.startNs - line.modifiedNs;
            if (age < settle.windowNs && age > -settle.windowNs) {
                passedOver.push_back({report->path, ReportFiles::kJustWritten, report->computer, report->printer});
                totals.push_back({report, {}, line.modified, true});
                continue;
            }
        }
        if (line.status == FirstLine::Status::NoLine) {
            passedOver.push_back({report->path, "файл пуст", report->computer, report->printer});
            totals.push_back({report, {}, line.modified, true});
            continue;
        }
        if (line.status == FirstLine::Status::Unreadable) {
            passedOver.push_back({report->path, line.error, report->computer, report->printer});
            totals.push_back({report, {}, 0, true});
            continue;
        }
        const std::string& total = line.text;
        if (!total.empty() && total.find(' ') == std::string::npos && !tryParseInt32(total)) {
            // The line may be up to 64 KiB of anything: the message quotes its start, control bytes escaped.
            passedOver.push_back({report->path,
                                  formatMessage("'%s' is not a valid integer value",
                                                text::forMessage(total, IngestionPass::kQuotedLineChars)),
                                  report->computer, report->printer});
            totals.push_back({report, {}, line.modified, true});
            continue;
        }
        totals.push_back({report, std::move(line.text), line.modified});
    }
    return totals;
}

void polledStage(const std::vector<PolledReport>& polled, std::vector<ReportCandidate>& candidates,
                 std::vector<Total>& totals) {
    candidates.clear();
    candidates.reserve(polled.size()); // the totals point into it
    for (const PolledReport& p : polled) {
        if (!rowNamesProblem(p.computer, p.printer).empty())
            continue;
        candidates.push_back({{}, {}, p.computer, p.printer});
        totals.push_back({&candidates.back(), p.total, p.time, p.kept});
    }
}

LoadedSections sectionStage(IniDocument& doc, const std::vector<Total>& totals, SummaryFigures& figures,
                            const Notify& notify, std::unordered_map<std::string, SectionValues>& sections,
                            const std::string& today) {
    LoadedSections loaded;
    loaded.reserve(totals.size());
    std::int64_t sheets = 0;
    for (const auto& [report, readTotal, modified, kept] : totals) {
        // A passed-over file's printer keeps the total and date its section holds, as if the file had not
        // changed; without a section there is nothing to keep.
        std::string key;
        std::string keptTotal;
        if (kept) {
            std::optional<std::string> found = findPrinterSection(doc, report->computer, report->printer);
            if (!found)
                continue;
            key = std::move(*found);
            keptTotal = doc.read(key, storedName(PrinterColumn::TotalPages));
            if (keptTotal.empty())
                continue;
        } else {
            key = claimPrinterSection(doc, report->computer, report->printer);
        }
        const IniDocument::SectionId section = doc.section(key);
        const std::string& total = kept ? keptTotal : readTotal;
        const bool hasSpace = total.find(' ') != std::string::npos;
        const std::optional<std::int32_t> value = total.empty() || hasSpace ? std::nullopt : tryParseInt32(total);
        // Keyed as the side file matches section names (trimmed, letter case aside), so that names it cannot tell
        // apart share one section's values.
        SectionValues& v = sections[text::foldCase(text::trim(key))];
        v.previousTotal = kept ? keptTotal : doc.read(section, storedName(PrinterColumn::TotalPages));
        v.fileTime = modified;
        v.kept = kept;
        const std::string date = kept ? doc.read(section, storedName(PrinterColumn::LoadDate)) : today;
        doc.write(section, storedName(PrinterColumn::ComputerName), report->computer);
        doc.write(section, storedName(PrinterColumn::PrinterName), report->printer);
        doc.write(section, storedName(PrinterColumn::LoadDate), date);
        doc.write(section, storedName(PrinterColumn::TotalPages), hasSpace ? "0" : total);
        v.computerName = asRead(report->computer);
        v.printerName = asRead(report->printer);
        v.loadDate = asRead(date);
        v.totalPages = asRead(hasSpace ? "0" : total);
        for (auto [name, slot] : {std::pair{storedName(SideKey::TotalAtLastLoad), &v.totalAtLastLoad},
                                  std::pair{storedName(PrinterColumn::PagesSinceReplacement), &v.pagesSinceReplacement},
                                  std::pair{storedName(PrinterColumn::CartridgesReplaced), &v.cartridgesReplaced}}) {
            *slot = doc.read(section, name);
            if (slot->empty()) {
                doc.write(section, name, "0");
                slot->assign(1, '0'); // (not = "0": GCC 12 warns falsely of overlapping copies there)
            }
        }
        v.replacementDate = doc.read(section, storedName(PrinterColumn::ReplacementDate)); // the load never writes it
        loaded.emplace_back(section, &v);
        if (value) {
            sheets += *value;
            figures.set(Figure::PrintedSheets, intToText(sheets));
            notify.progress(60);
        }
    }
    notify.progress(63);
    figures.set(Figure::PaperPacks, SummaryFigures::paperPacks(sheets, LocaleFormat::current().decimalSeparator));
    figures.store(Figure::PrintedSheets, doc);
    figures.store(Figure::PaperPacks, doc);
    notify.progress(65);
    return loaded;
}

std::vector<Row> mergeStage(IniDocument& doc, LoadedSections& loaded, const SelectedValues& selected, int rowsBefore,
                            SummaryFigures& figures, const Notify& notify) {
    // Section "test" (the checkpoint and the selected row's two values) and the computers and kinds figures are
    // written many times over and read by nothing: each gets its first write where a key-by-key pass would first
    // write it, which fixes its place in the file, and its last value at the end.
    checkpoint(doc, "1");
    if (!loaded.empty()) {
        doc.write(kTestSection, storedName(PrinterColumn::PagesSinceLoad), selected.pagesSinceLoad);
        doc.write(kTestSection, storedName(PrinterColumn::PagesSinceReplacement), selected.pagesSinceReplacement);
    }
    // First loop: pages since the previous load and since the cartridge was replaced.
    for (auto& [section, v] : loaded) {
        notify.progress(70);
        notify.yield();
        // An empty total is not above zero: it gives no difference.
        const std::int64_t o = storedNumber(v->totalAtLastLoad);
        const std::int64_t a = storedNumber(v->totalPages);
        v->pagesSinceLoad = o > 0 && a > 0 ? intToText(a - o) : "0";
        doc.write(section, storedName(PrinterColumn::PagesSinceLoad), v->pagesSinceLoad);
        // Pages since the replacement cannot be negative: a counter that fell (another printer in its place)
        // restarts them from the new counter, and a negative value left by an earlier version counts as 0.
        const std::int64_t pages = storedNumber(v->pagesSinceLoad);
        const std::int64_t since = std::max<std::int64_t>(0, storedNumber(v->pagesSinceReplacement));
        v->pagesSinceReplacement = clampedText(pages < 0 ? 0 : since + pages);
        doc.write(section, storedName(PrinterColumn::PagesSinceReplacement), v->pagesSinceReplacement);
    }

    // Second loop: the rows, the new baselines and the remaining figures.
    std::set<std::string> computers;
    std::set<std::string> kinds;
    std::int64_t cartridges = 0;
    std::vector<Row> rows;
    rows.reserve(loaded.size());
    for (auto& [section, v] : loaded) {
        notify.progress(80);
        notify.yield();
        rows.push_back(Row{std::to_string(rowsBefore + static_cast<int>(rows.size()) + 1), v->computerName,
                           v->printerName, v->loadDate, v->totalPages, v->pagesSinceLoad, v->pagesSinceReplacement,
                           v->cartridgesReplaced, v->replacementDate});
        // An empty total leaves the baseline of the next difference as it was.
        if (!v->totalPages.empty()) {
            doc.write(section, storedName(SideKey::TotalAtLastLoad), v->totalPages);
            v->totalAtLastLoad = v->totalPages;
        }
        if (!v->cartridgesReplaced.empty()) {
            cartridges += storedNumber(v->cartridgesReplaced);
            figures.set(Figure::Cartridges, intToText(cartridges));
        }
        computers.insert(text::foldCase(v->computerName));
        figures.set(Figure::Computers, std::to_string(computers.size()));
        kinds.insert(text::foldCase(IngestionPass::kindName(v->printerName)));
        figures.set(Figure::Kinds, std::to_string(kinds.size()));
        if (rows.size() == 1) {
            figures.store(Figure::Computers, doc);
            figures.store(Figure::Kinds, doc);
        }
        notify.progress(90);
    }
    checkpoint(doc, loaded.empty() ? "10" : "15");
    if (!loaded.empty()) {
        figures.store(Figure::Computers, doc);
        figures.store(Figure::Kinds, doc);
    }
    figures.set(Figure::Printers, std::to_string(rowsBefore + static_cast<int>(rows.size())));
    figures.store(Figure::Printers, doc);
    return rows;
}

void storeStage(Table& table, TableTransaction& transaction, const std::vector<Row>& rows, IniDocument& doc,
                PrinterStore& store) {
    table.appendAll(rows);
    transaction.commit();
    store.committedSideFile().write(doc);
}

std::vector<LoadedPrinter> loadedPrinters(const LoadedSections& loaded) {
    std::vector<LoadedPrinter> printers;
    printers.reserve(loaded.size());
    for (const auto& [section, v] : loaded) {
        std::optional<std::int64_t> total;
        if (!v->totalPages.empty())
            total = storedNumber(v->totalPages);
        std::optional<std::int64_t> previous;
        if (auto p = tryParseInt32(v->previousTotal))
            previous = *p;
        printers.push_back(
            {v->computerName, v->printerName, total, storedNumber(v->pagesSinceLoad), previous, v->fileTime, v->kept});
    }
    return printers;
}

} // namespace pt::load
