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
};

} // namespace

IngestionPass::IngestionPass(PrinterStore& store, SummaryFigures& figures, PassObserver* observer)
    : m_store(store), m_figures(figures), m_observer(observer) {}

std::string IngestionPass::kindName(std::string_view printerName) {
    static const std::array<std::string, 3> markers{text::foldCase(" (Копия 1)"), text::foldCase("PCL 5"),
                                                    text::foldCase("PCL 6")};
    std::string name(printerName);
    for (const std::string& marker : markers) {
        std::string folded = text::foldCase(name);
        auto at = folded.find(marker);
        if (at == std::string::npos)
            continue;
        if (folded.size() == name.size())
            name.erase(at, marker.size());
        else // folding changed byte lengths: the folded text stands in, which compares the same
            name = folded.erase(at, marker.size());
    }
    return std::string(text::trim(name));
}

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

        // Read stage: scan, pick report files, read each first line, then bring the printer sections up to date.
        notify.progress(20);
        std::vector<ReportCandidate> candidates = ReportFiles::scan(dataFolder);
        notify.progress(30);
        std::vector<const ReportCandidate*> reports;
        reports.reserve(candidates.size());
        for (const ReportCandidate& c : candidates) {
            if (ReportFiles::passesPathMarkers(c.pathText))
                reports.push_back(&c);
            notify.progress(40);
        }
        notify.progress(50);

        struct Total {
            const ReportCandidate* report;
            std::string text;
        };
        std::vector<Total> totals;
        totals.reserve(reports.size());
        for (const ReportCandidate* report : reports) {
            notify.yield();
            if (report->computer.find_first_of("\r\n") != std::string::npos ||
                report->printer.find_first_of("\r\n") != std::string::npos) {
                // Such a name would break the side file's one-line format.
                result.passedOver.push_back({report->path, "в имени есть перевод строки"});
                continue;
            }
            FirstLine line = ReportFiles::readFirstLine(report->path);
            if (line.status == FirstLine::Status::NoLine) {
                result.passedOver.push_back({report->path, "файл пуст"});
                continue;
            }
            if (line.status == FirstLine::Status::Unreadable) {
                result.passedOver.push_back({report->path, line.error});
                continue;
            }
            if (std::string problem = rowNamesProblem(report->computer, report->printer); !problem.empty()) {
                result.passedOver.push_back({report->path, std::move(problem)});
                continue;
            }
            const std::string& total = line.text;
            if (!total.empty() && total.find(' ') == std::string::npos && !tryParseInt32(total)) {
                // The line may be up to 64 KiB of anything: the message quotes its start, control bytes escaped.
                result.passedOver.push_back({report->path, formatMessage("'%s' is not a valid integer value",
                                                                         text::forMessage(total, kQuotedLineChars))});
                continue;
            }
            totals.push_back({report, std::move(line.text)});
        }

        IniDocument doc = parsed.get();
        const std::string today = LocaleFormat::current().today();
        // Each printer section's values as the side file reads them, kept beside it so that the merge stage does
        // not look them up again. Sections match with surrounding spaces trimmed and without regard to letter case,
        // so the trimmed, folded key addresses them.
        std::unordered_map<std::string, SectionValues> sections;
        std::vector<std::pair<std::string, SectionValues*>> loaded;
        loaded.reserve(totals.size());
        std::int64_t sheets = 0;
        for (const auto& [report, total] : totals) {
            const bool hasSpace = total.find(' ') != std::string::npos;
            const std::optional<std::int32_t> value = total.empty() || hasSpace ? std::nullopt : tryParseInt32(total);
            std::string key = printerKey(report->computer, report->printer);
            SectionValues& v = sections[text::foldCase(text::trim(key))];
            doc.write(key, field::kNamesComp, report->computer);
            doc.write(key, field::kNamePrint, report->printer);
            doc.write(key, field::kDataUpdate, today);
            doc.write(key, field::kAllCaunt, hasSpace ? "0" : total);
            v.namesComp = asRead(report->computer);
            v.namePrint = asRead(report->printer);
            v.dataUpdate = asRead(today);
            v.allCaunt = asRead(hasSpace ? "0" : total);
            for (auto [name, slot] : {std::pair{field::kAllCauntOld, &v.allCauntOld},
                                      std::pair{field::kCauntOtherCartridg, &v.cauntOtherCartridg},
                                      std::pair{field::kCartridgCaunt, &v.cartridgCaunt}}) {
                *slot = doc.read(key, name);
                if (slot->empty()) {
                    doc.write(key, name, "0");
                    *slot = "0";
                }
            }
            v.dataZameniCartidg = doc.read(key, field::kDataZameniCartidg); // the load never writes it
            loaded.emplace_back(std::move(key), &v);
            if (value) {
                sheets += *value;
                m_figures.set(Figure::PrintedSheets, intToText(sheets));
                notify.progress(60);
            }
        }
        notify.progress(63);
        m_figures.set(Figure::PaperPacks, SummaryFigures::paperPacks(sheets, LocaleFormat::current().decimalSeparator));
        m_figures.store(Figure::PrintedSheets, doc);
        m_figures.store(Figure::PaperPacks, doc);
        notify.progress(65);

        // Merge stage. Section "test" (the checkpoint and the selected row's two values) and the computers and
        // kinds figures are written many times over and read by nothing: each gets its first write where a
        // key-by-key pass would first write it, which fixes its place in the file, and its last value at the end.
        checkpoint(doc, "1");
        if (!loaded.empty()) {
            doc.write(kTestSection, field::kLastLoadPrint, selected.lastLoadPrint);
            doc.write(kTestSection, field::kCauntOtherCartridg, selected.cauntOtherCartridg);
        }
        // First loop: pages since the previous load and since the cartridge was replaced.
        for (auto& [key, v] : loaded) {
            notify.progress(70);
            notify.yield();
            // An empty total is not above zero: it gives no difference.
            const std::int64_t o = storedNumber(v->allCauntOld);
            const std::int64_t a = storedNumber(v->allCaunt);
            v->lastLoadPrint = o > 0 && a > 0 ? intToText(a - o) : "0";
            doc.write(key, field::kLastLoadPrint, v->lastLoadPrint);
            v->cauntOtherCartridg = clampedText(storedNumber(v->lastLoadPrint) + storedNumber(v->cauntOtherCartridg));
            doc.write(key, field::kCauntOtherCartridg, v->cauntOtherCartridg);
        }

        // Second loop: the rows, the new baselines and the remaining figures.
        std::set<std::string> computers;
        std::set<std::string> kinds;
        std::int64_t cartridges = 0;
        std::vector<Row> rows;
        rows.reserve(loaded.size());
        for (auto& [key, v] : loaded) {
            notify.progress(80);
            notify.yield();
            rows.push_back(Row{std::to_string(rowsBefore + static_cast<int>(rows.size()) + 1), v->namesComp,
                               v->namePrint, v->dataUpdate, v->allCaunt, v->lastLoadPrint, v->cauntOtherCartridg,
                               v->cartridgCaunt, v->dataZameniCartidg});
            // An empty total leaves the baseline of the next difference as it was.
            if (!v->allCaunt.empty()) {
                doc.write(key, field::kAllCauntOld, v->allCaunt);
                v->allCauntOld = v->allCaunt;
            }
            if (!v->cartridgCaunt.empty()) {
                cartridges += storedNumber(v->cartridgCaunt);
                m_figures.set(Figure::Cartridges, intToText(cartridges));
            }
            computers.insert(text::foldCase(v->namesComp));
            m_figures.set(Figure::Computers, std::to_string(computers.size()));
            kinds.insert(text::foldCase(kindName(v->namePrint)));
            m_figures.set(Figure::Kinds, std::to_string(kinds.size()));
            if (rows.size() == 1) {
                m_figures.store(Figure::Computers, doc);
                m_figures.store(Figure::Kinds, doc);
            }
            notify.progress(90);
        }
        checkpoint(doc, loaded.empty() ? "10" : "15");
        if (!loaded.empty()) {
            m_figures.store(Figure::Computers, doc);
            m_figures.store(Figure::Kinds, doc);
        }
        m_figures.set(Figure::Printers, std::to_string(rowsBefore + static_cast<int>(rows.size())));
        m_figures.store(Figure::Printers, doc);

        // Commit: the rows inside the transaction, then the side file, then the transaction. When the commit
        // itself fails, the side file gets its old bytes back.
        table.appendAll(rows);
        doc.save(sideFile.path());
        try {
            transaction.commit();
        } catch (...) {
            try {
                if (sideFileBefore)
                    replaceFileAtomically(sideFile.path(), *sideFileBefore);
                else
                    fs::remove(sideFile.path(), ec);
            } catch (...) {
                // The commit's own error is the one to report.
            }
            throw;
        }
        result.rowsLoaded = static_cast<int>(rows.size());
        result.loaded.reserve(loaded.size());
        for (const auto& [key, v] : loaded) {
            std::optional<std::int64_t> total;
            if (!v->allCaunt.empty())
                total = storedNumber(v->allCaunt);
            result.loaded.push_back({v->namesComp, v->namePrint, total, storedNumber(v->lastLoadPrint)});
        }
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
