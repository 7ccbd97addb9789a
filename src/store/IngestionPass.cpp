#include "store/IngestionPass.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/IntText.h"
#include "common/LocaleFormat.h"
#include "common/MessageText.h"
#include "common/Text.h"
#include "store/ReportFiles.h"
#include "store/TableTransaction.h"

#include <future>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

namespace pt {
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

// Calls the observer when there is one.
class Notify {
public:
    Notify(PassObserver* observer, PassResult& result) : m_observer(observer), m_result(result) {}
    void progress(int value) const {
        if (m_observer)
            m_observer->progress(value);
    }
    void yield() const {
        if (m_observer)
            m_observer->yield();
    }
    void message(const std::string& text) const {
        m_result.messages.push_back(text);
        if (m_observer)
            m_observer->message(text);
    }

private:
    PassObserver* m_observer;
    PassResult& m_result;
};

void checkpoint(IniDocument& doc, const char* value) {
    doc.write(kTestSection, kTestSection, value);
}

// A value as the side file gives it back after it was written: one line, trimmed, at most 2047 characters.
std::string asRead(std::string_view written) {
    written = written.substr(0, written.find_first_of("\r\n"));
    return text::leftChars(text::trim(written), IniDocument::kMaxValueChars);
}

// One printer section's values as the side file holds them during the load.
struct SectionValues {
    std::string namesComp;
    std::string namePrint;
    std::string dataUpdate;
    std::string allCaunt;
    std::string allCauntOld;
    std::string lastLoadPrint;
    std::string cauntOtherCartridg;
    std::string cartridgCaunt;
    std::string dataZameniCartidg;
    std::string previousTotal; // all_caunt before this load
    std::int64_t fileTime = 0;
    bool kept = false;
};

} // namespace

IngestionPass::IngestionPass(PrinterStore& store, SummaryFigures& figures, PassObserver* observer)
    : m_store(store), m_figures(figures), m_observer(observer) {}

std::string IngestionPass::kindName(std::string_view printerName) {
    static const std::array<std::string, 3> markers{text::foldCase(" (Копия 1)"), text::foldCase("PCL 5"),
                                                    text::foldCase("PCL 6")};
    std::string name(printerName);
    std::string folded = text::foldCase(name);
    for (const std::string& marker : markers) {
        auto at = folded.find(marker);
        if (at == std::string::npos)
            continue;
        if (folded.size() == name.size())
            name.erase(at, marker.size());
        else // folding changed byte lengths: the folded text stands in, which compares the same
            name = folded.erase(at, marker.size());
        folded = text::foldCase(name);
    }
    return std::string(text::trim(name));
}

namespace {

// A report file's first line as the read stage found it.
struct Total {
    const ReportCandidate* report;
    std::string text;
    std::int64_t modified = 0;
    bool kept = false; // the file was passed over: its stored values stand in
};

// The printers of the load: each one's section in the side file and its values, in load order.
using LoadedSections = std::vector<std::pair<IniDocument::SectionId, SectionValues*>>;

// Scan stage: the data folder's report files that pass the path markers, in scan order.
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

// Read stage: each report's first line. A file that cannot be used is passed over (with the reason); its
// printer stays in the list to keep the values bd.ini holds, unless its name cannot be a section's.
std::vector<Total> readStage(const std::vector<const ReportCandidate*>& reports, const Notify& notify,
                             std::vector<PassedOverFile>& passedOver) {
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

// Merge stage, first part: each printer's section brought up to date with its total, and the sheets figure.
// Sections match with surrounding spaces trimmed and without regard to letter case, so the trimmed, folded key
// addresses their values in `sections`.
LoadedSections sectionStage(IniDocument& doc, const std::vector<Total>& totals, SummaryFigures& figures,
                            const Notify& notify, std::unordered_map<std::string, SectionValues>& sections) {
    const std::string today = LocaleFormat::current().today();
    LoadedSections loaded;
    loaded.reserve(totals.size());
    std::int64_t sheets = 0;
    for (const auto& [report, readTotal, modified, kept] : totals) {
        const std::string key = printerKey(report->computer, report->printer);
        // A passed-over file's printer keeps the total and date its section holds, as if the file had not
        // changed; without a section there is nothing to keep.
        std::string keptTotal;
        if (kept) {
            keptTotal = doc.read(key, field::kAllCaunt);
            if (keptTotal.empty())
                continue;
        }
        const IniDocument::SectionId section = doc.section(key);
        const std::string& total = kept ? keptTotal : readTotal;
        const bool hasSpace = total.find(' ') != std::string::npos;
        const std::optional<std::int32_t> value = total.empty() || hasSpace ? std::nullopt : tryParseInt32(total);
        SectionValues& v = sections[text::foldCase(text::trim(key))];
        v.previousTotal = kept ? keptTotal : doc.read(section, field::kAllCaunt);
        v.fileTime = modified;
        v.kept = kept;
        const std::string date = kept ? doc.read(section, field::kDataUpdate) : today;
        doc.write(section, field::kNamesComp, report->computer);
        doc.write(section, field::kNamePrint, report->printer);
        doc.write(section, field::kDataUpdate, date);
        doc.write(section, field::kAllCaunt, hasSpace ? "0" : total);
        v.namesComp = asRead(report->computer);
        v.namePrint = asRead(report->printer);
        v.dataUpdate = asRead(date);
        v.allCaunt = asRead(hasSpace ? "0" : total);
        for (auto [name, slot] : {std::pair{field::kAllCauntOld, &v.allCauntOld},
                                  std::pair{field::kCauntOtherCartridg, &v.cauntOtherCartridg},
                                  std::pair{field::kCartridgCaunt, &v.cartridgCaunt}}) {
            *slot = doc.read(section, name);
            if (slot->empty()) {
                doc.write(section, name, "0");
                *slot = "0";
            }
        }
        v.dataZameniCartidg = doc.read(section, field::kDataZameniCartidg); // the load never writes it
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

// Merge stage: pages since the previous load and since the cartridge was replaced, the rows (numbered after
// rowsBefore), the new baselines and the remaining figures.
std::vector<Row> mergeStage(IniDocument& doc, LoadedSections& loaded, const SelectedValues& selected, int rowsBefore,
                            SummaryFigures& figures, const Notify& notify) {
    // Section "test" (the checkpoint and the selected row's two values) and the computers and kinds figures are
    // written many times over and read by nothing: each gets its first write where a key-by-key pass would first
    // write it, which fixes its place in the file, and its last value at the end.
    checkpoint(doc, "1");
    if (!loaded.empty()) {
        doc.write(kTestSection, field::kLastLoadPrint, selected.lastLoadPrint);
        doc.write(kTestSection, field::kCauntOtherCartridg, selected.cauntOtherCartridg);
    }
    // First loop: pages since the previous load and since the cartridge was replaced.
    for (auto& [section, v] : loaded) {
        notify.progress(70);
        notify.yield();
        // An empty total is not above zero: it gives no difference.
        const std::int64_t o = storedNumber(v->allCauntOld);
        const std::int64_t a = storedNumber(v->allCaunt);
        v->lastLoadPrint = o > 0 && a > 0 ? intToText(a - o) : "0";
        doc.write(section, field::kLastLoadPrint, v->lastLoadPrint);
        v->cauntOtherCartridg = clampedText(storedNumber(v->lastLoadPrint) + storedNumber(v->cauntOtherCartridg));
        doc.write(section, field::kCauntOtherCartridg, v->cauntOtherCartridg);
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
        rows.push_back(Row{std::to_string(rowsBefore + static_cast<int>(rows.size()) + 1), v->namesComp, v->namePrint,
                           v->dataUpdate, v->allCaunt, v->lastLoadPrint, v->cauntOtherCartridg, v->cartridgCaunt,
                           v->dataZameniCartidg});
        // An empty total leaves the baseline of the next difference as it was.
        if (!v->allCaunt.empty()) {
            doc.write(section, field::kAllCauntOld, v->allCaunt);
            v->allCauntOld = v->allCaunt;
        }
        if (!v->cartridgCaunt.empty()) {
            cartridges += storedNumber(v->cartridgCaunt);
            figures.set(Figure::Cartridges, intToText(cartridges));
        }
        computers.insert(text::foldCase(v->namesComp));
        figures.set(Figure::Computers, std::to_string(computers.size()));
        kinds.insert(text::foldCase(IngestionPass::kindName(v->namePrint)));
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

// Store stage: the rows inside the transaction, then the side file, then the transaction. When the commit itself
// fails, the side file gets its old bytes back.
void storeStage(Table& table, TableTransaction& transaction, const std::vector<Row>& rows, const IniDocument& doc,
                const std::filesystem::path& sideFile, const std::optional<std::string>& sideFileBefore) {
    table.appendAll(rows);
    doc.save(sideFile);
    try {
        transaction.commit();
    } catch (...) {
        try {
            std::error_code ec;
            if (sideFileBefore)
                replaceFileAtomically(sideFile, *sideFileBefore);
            else
                fs::remove(sideFile, ec);
        } catch (...) {
            // The commit's own error is the one to report.
        }
        throw;
    }
}

// What the load tells the history and the warnings about each printer it stored.
std::vector<LoadedPrinter> loadedPrinters(const LoadedSections& loaded) {
    std::vector<LoadedPrinter> printers;
    printers.reserve(loaded.size());
    for (const auto& [section, v] : loaded) {
        std::optional<std::int64_t> total;
        if (!v->allCaunt.empty())
            total = storedNumber(v->allCaunt);
        std::optional<std::int64_t> previous;
        if (auto p = tryParseInt32(v->previousTotal))
            previous = *p;
        printers.push_back(
            {v->namesComp, v->namePrint, total, storedNumber(v->lastLoadPrint), previous, v->fileTime, v->kept});
    }
    return printers;
}

} // namespace

PassResult IngestionPass::run(const std::filesystem::path& dataFolder, const SelectedValues& selected) {
    PassResult result;
    Notify notify(m_observer, result);
    std::error_code ec;
    if (dataFolder.empty() || !fs::is_directory(dataFolder, ec)) {
        result.status = PassStatus::NoDataFolder;
        result.error = kNoDataFolder;
        result.figures = m_figures.texts();
        return result;
    }

    const std::array<std::string, 6> figuresBefore = m_figures.texts();
    Table& table = m_store.printers();
    try {
        notify.progress(10);
        notify.yield();
        m_figures.reset();

        // The rows are swapped inside one transaction that commits together with the side file. A table this
        // store holds exclusively already stays open.
        bool exclusive = true;
        try {
            if (!table.isExclusive()) {
                table.close();
                table.openExclusive();
            }
        } catch (const Error&) {
            exclusive = false;
            notify.message(kCannotOpenExclusive);
            table.open(); // when even this fails, the load stops with the engine's error
        }
        TableTransaction transaction(table);
        if (exclusive) {
            try {
                table.empty();
            } catch (const Error&) {
                notify.message(kCannotEmpty);
            }
        }
        const int rowsBefore = table.rowCount();
        notify.progress(15);

        // The side file is parsed on a helper thread while the data folder is scanned and read.
        const IniFile sideFile = m_store.sideFile();
        const std::optional<std::string> sideFileBefore = readFileBytes(sideFile.path());
        // A side file that is there but cannot be read is not taken for an empty one: replacing it would lose every
        // printer's record.
        if (!sideFileBefore && fs::status(sideFile.path(), ec).type() != fs::file_type::not_found)
            throwUnableToWrite(pathText(sideFile.path()));
        std::future<IniDocument> parsed = std::async(std::launch::async, [&sideFileBefore] {
            return IniDocument::parse(sideFileBefore ? std::string_view(*sideFileBefore) : std::string_view());
        });

        notify.progress(20);
        const std::vector<ReportCandidate> candidates = ReportFiles::scan(dataFolder);
        notify.progress(30);
        const std::vector<const ReportCandidate*> reports = scanStage(candidates, notify);
        notify.progress(50);
        const std::vector<Total> totals = readStage(reports, notify, result.passedOver);

        IniDocument doc = parsed.get();
        std::unordered_map<std::string, SectionValues> sections;
        LoadedSections loaded = sectionStage(doc, totals, m_figures, notify, sections);
        const std::vector<Row> rows = mergeStage(doc, loaded, selected, rowsBefore, m_figures, notify);
        storeStage(table, transaction, rows, doc, sideFile.path(), sideFileBefore);
        result.rowsLoaded = static_cast<int>(rows.size());
        result.loaded = loadedPrinters(loaded);
        notify.progress(100);
    } catch (const std::exception& e) {
        m_figures.setAll(figuresBefore);
        result.status = PassStatus::Failed;
        result.error = e.what();
        result.figures = m_figures.texts();
        return result;
    }

    if (!result.passedOver.empty()) {
        std::string text = kPassedOverHeading;
        for (const PassedOverFile& f : result.passedOver)
            text += "\n" + text::forMessage(pathText(f.file)) + ": " + f.reason;
        notify.message(text);
    }
    result.figures = m_figures.texts();
    return result;
}

} // namespace pt
