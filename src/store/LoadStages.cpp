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

} // namespace

std::optional<Total> readStage(ReportCandidate&& report, std::vector<PassedOverFile>& passedOver,
                               const Settle& settle) {
    auto passOver = [&](std::string reason) {
        passedOver.push_back({report.path, std::move(reason), report.computer, report.printer});
    };
    if (report.computer.find_first_of("\r\n") != std::string::npos ||
        report.printer.find_first_of("\r\n") != std::string::npos) {
        // Such a name would break the side file's one-line format.
        passOver("в имени есть перевод строки");
        return std::nullopt;
    }
    FirstLine line = ReportFiles::readFirstLine(report.path);
    if (std::string problem = rowNamesProblem(report.computer, report.printer); !problem.empty()) {
        // No row either: it would show the names cut, and operations on it would address another section.
        passOver(line.status == FirstLine::Status::Unreadable ? line.error : problem);
        return std::nullopt;
    }
    // A file passed over keeps its printer's stored values.
    auto kept = [&](std::string reason, std::int64_t modified) {
        passOver(std::move(reason));
        return Total{std::move(report.computer), std::move(report.printer), {}, modified, true};
    };
    if (line.status != FirstLine::Status::Unreadable && settle.windowNs > 0) {
        const std::int64_t age = settle.startNs - line.modifiedNs;
        if (age < settle.windowNs && age > -settle.windowNs)
            return kept(ReportFiles::kJustWritten, line.modified);
    }
    if (line.status == FirstLine::Status::NoLine)
        return kept("файл пуст", line.modified);
    if (line.status == FirstLine::Status::Unreadable)
        return kept(line.error, 0);
    const std::string& total = line.text;
    if (!total.empty() && total.find(' ') == std::string::npos && !tryParseInt32(total))
        // The line may be up to 64 KiB of anything: the message quotes its start, control bytes escaped.
        return kept(formatMessage("'%s' is not a valid integer value",
                                  text::forMessage(total, IngestionPass::kQuotedLineChars)),
                    line.modified);
    return Total{std::move(report.computer), std::move(report.printer), std::move(line.text), line.modified};
}

std::vector<Total> scanAndReadStage(const std::filesystem::path& dataFolder, const Notify& notify,
                                    std::vector<PassedOverFile>& passedOver, const Settle& settle,
                                    std::vector<std::filesystem::path>* tooDeep) {
    std::vector<Total> totals;
    ReportFiles::scan(
        dataFolder,
        [&](ReportCandidate&& c) {
            notify.progress(40);
            notify.yield();
            if (ReportFiles::passesPathMarkers(c.pathText))
                if (std::optional<Total> total = readStage(std::move(c), passedOver, settle))
                    totals.push_back(std::move(*total));
            return true;
        },
        tooDeep);
    return totals;
}

void polledStage(const std::vector<PolledReport>& polled, std::vector<Total>& totals) {
    for (const PolledReport& p : polled)
        if (rowNamesProblem(p.computer, p.printer).empty())
            totals.push_back({p.computer, p.printer, p.total, p.time, p.kept});
}

LoadedSections sectionStage(IniDocument& doc, const std::vector<Total>& totals, SummaryFigures& figures,
                            const Notify& notify, std::unordered_map<IniDocument::SectionId, SectionValues>& sections,
                            const std::string& today) {
    LoadedSections loaded;
    loaded.reserve(totals.size());
    std::int64_t sheets = 0;
    for (const auto& [computer, printer, readTotal, modified, kept] : totals) {
        // A passed-over file's printer keeps the total and date its section holds, as if the file had not
        // changed; without a section there is nothing to keep.
        std::string key;
        std::string keptTotal;
        if (kept) {
            std::optional<std::string> found = findPrinterSection(doc, computer, printer);
            if (!found)
                continue;
            key = std::move(*found);
            keptTotal = doc.read(key, storedName(PrinterColumn::TotalPages));
            if (keptTotal.empty())
                continue;
        } else {
            key = claimPrinterSection(doc, computer, printer);
        }
        const IniDocument::SectionId section = doc.section(key);
        const std::string& total = kept ? keptTotal : readTotal;
        const bool hasSpace = total.find(' ') != std::string::npos;
        const std::optional<std::int32_t> value = total.empty() || hasSpace ? std::nullopt : tryParseInt32(total);
        // Names the side file cannot tell apart (trimmed, letter case aside) are one section, whose values they
        // share.
        SectionValues& v = sections[section];
        v.previousTotal = kept ? keptTotal : doc.read(section, storedName(PrinterColumn::TotalPages));
        v.fileTime = modified;
        v.kept = kept;
        const std::string date = kept ? doc.read(section, storedName(PrinterColumn::LoadDate)) : today;
        doc.write(section, storedName(PrinterColumn::ComputerName), computer);
        doc.write(section, storedName(PrinterColumn::PrinterName), printer);
        doc.write(section, storedName(PrinterColumn::LoadDate), date);
        doc.write(section, storedName(PrinterColumn::TotalPages), hasSpace ? "0" : total);
        for (const char* name : {storedName(SideKey::TotalAtLastLoad), storedName(PrinterColumn::PagesSinceReplacement), storedName(PrinterColumn::CartridgesReplaced)})
            if (doc.read(section, name).empty())
                doc.write(section, name, "0");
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

int mergeStage(IniDocument& doc, const LoadedSections& loaded, const SelectedValues& selected, int rowsBefore,
               SummaryFigures& figures, const Notify& notify, const RowSink& store) {
    // Section "test" (the checkpoint and the selected row's two values) and the computers and kinds figures are
    // written many times over and read by nothing: each gets its first write where a key-by-key pass would first
    // write it, which fixes its place in the file, and its last value at the end.
    checkpoint(doc, "1");
    if (!loaded.empty()) {
        doc.write(kTestSection, storedName(PrinterColumn::PagesSinceLoad), selected.pagesSinceLoad);
        doc.write(kTestSection, storedName(PrinterColumn::PagesSinceReplacement), selected.pagesSinceReplacement);
    }
    // First loop: pages since the previous load and since the cartridge was replaced.
    for (const auto& [section, v] : loaded) {
        notify.progress(70);
        notify.yield();
        // An empty total is not above zero: it gives no difference.
        const std::int64_t o = storedNumber(doc.read(section, storedName(SideKey::TotalAtLastLoad)));
        const std::int64_t a = storedNumber(doc.read(section, storedName(PrinterColumn::TotalPages)));
        const std::int64_t pages = o > 0 && a > 0 ? a - o : 0;
        doc.write(section, storedName(PrinterColumn::PagesSinceLoad), intToText(pages));
        // Pages since the replacement cannot be negative: a counter that fell (another printer in its place)
        // restarts them from the new counter, and a negative value left by an earlier version counts as 0. The
        // difference as stored (a 32-bit number) is what counts.
        const std::int64_t stored = storedNumber(intToText(pages));
        const std::int64_t since = std::max<std::int64_t>(0, storedNumber(doc.read(section, storedName(PrinterColumn::PagesSinceReplacement))));
        doc.write(section, storedName(PrinterColumn::PagesSinceReplacement), clampedText(stored < 0 ? 0 : since + stored));
    }

    // Second loop: the rows, the new baselines and the remaining figures.
    std::set<std::string> computers;
    std::set<std::string> kinds;
    std::int64_t cartridges = 0;
    int count = 0;
    Row row(static_cast<std::size_t>(PrinterColumn::Count));
    for (const auto& [section, v] : loaded) {
        notify.progress(80);
        notify.yield();
        ++count;
        row[0] = std::to_string(rowsBefore + count);
        std::size_t i = 1;
        for (const char* name : {storedName(PrinterColumn::ComputerName), storedName(PrinterColumn::PrinterName), storedName(PrinterColumn::LoadDate), storedName(PrinterColumn::TotalPages),
                                 storedName(PrinterColumn::PagesSinceLoad), storedName(PrinterColumn::PagesSinceReplacement), storedName(PrinterColumn::CartridgesReplaced),
                                 storedName(PrinterColumn::ReplacementDate)})
            row[i++] = doc.read(section, name);
        store(row);
        const std::string& totalPages = row[static_cast<std::size_t>(PrinterColumn::TotalPages)];
        const std::string& cartridgesReplaced = row[static_cast<std::size_t>(PrinterColumn::CartridgesReplaced)];
        // An empty total leaves the baseline of the next difference as it was.
        if (!totalPages.empty())
            doc.write(section, storedName(SideKey::TotalAtLastLoad), totalPages);
        if (!cartridgesReplaced.empty()) {
            cartridges += storedNumber(cartridgesReplaced);
            figures.set(Figure::Cartridges, intToText(cartridges));
        }
        computers.insert(text::foldCase(row[static_cast<std::size_t>(PrinterColumn::ComputerName)]));
        figures.set(Figure::Computers, std::to_string(computers.size()));
        kinds.insert(text::foldCase(IngestionPass::kindName(row[static_cast<std::size_t>(PrinterColumn::PrinterName)])));
        figures.set(Figure::Kinds, std::to_string(kinds.size()));
        if (count == 1) {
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
    figures.set(Figure::Printers, std::to_string(rowsBefore + count));
    figures.store(Figure::Printers, doc);
    return count;
}

void storeStage(TableTransaction& transaction, IniDocument& doc, PrinterStore& store) {
    transaction.commit();
    store.committedSideFile().write(std::move(doc));
}

std::vector<LoadedPrinter> loadedPrinters(const IniDocument& doc, const LoadedSections& loaded) {
    std::vector<LoadedPrinter> printers;
    printers.reserve(loaded.size());
    for (const auto& [section, v] : loaded) {
        std::optional<std::int64_t> total;
        if (const std::string totalPages = doc.read(section, storedName(PrinterColumn::TotalPages)); !totalPages.empty())
            total = storedNumber(totalPages);
        std::optional<std::int64_t> previous;
        if (auto p = tryParseInt32(v->previousTotal))
            previous = *p;
        printers.push_back({doc.read(section, storedName(PrinterColumn::ComputerName)), doc.read(section, storedName(PrinterColumn::PrinterName)), total,
                            storedNumber(doc.read(section, storedName(PrinterColumn::PagesSinceLoad))), previous, v->fileTime, v->kept});
    }
    return printers;
}

} // namespace pt::load
