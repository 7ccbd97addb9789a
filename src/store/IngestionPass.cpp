#include "store/IngestionPass.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/IntText.h"
#include "common/LocaleFormat.h"
#include "common/Text.h"
#include "store/ReportFiles.h"
#include "store/TableTransaction.h"

#include <limits>
#include <optional>
#include <set>
#include <system_error>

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

        // The rows are swapped inside one transaction that commits together with the side file.
        table.close();
        bool exclusive = true;
        try {
            table.openExclusive();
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

        // Read stage: scan, pick report files, read each first line into the printer sections.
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

        const IniFile sideFile = m_store.sideFile();
        const std::optional<std::string> sideFileBefore = readFileBytes(sideFile.path());
        IniDocument doc = IniDocument::parse(sideFileBefore ? *sideFileBefore : std::string());
        const std::string today = LocaleFormat::current().today();
        std::vector<std::string> loaded;
        loaded.reserve(reports.size());
        std::int64_t sheets = 0;
        for (const ReportCandidate* report : reports) {
            notify.yield();
            FirstLine line = ReportFiles::readFirstLine(report->path);
            if (line.status == FirstLine::Status::NoLine)
                continue;
            if (line.status == FirstLine::Status::Unreadable) {
                result.passedOver.push_back({report->path, line.error});
                continue;
            }
            const std::string& total = line.text;
            const bool hasSpace = total.find(' ') != std::string::npos;
            std::optional<std::int32_t> value;
            if (!total.empty() && !hasSpace) {
                value = tryParseInt32(total);
                if (!value) {
                    result.passedOver.push_back(
                        {report->path, formatMessage("'%s' is not a valid integer value", total)});
                    continue;
                }
            }
            const std::string key = printerKey(report->computer, report->printer);
            loaded.push_back(key);
            doc.write(key, field::kNamesComp, report->computer);
            doc.write(key, field::kNamePrint, report->printer);
            doc.write(key, field::kDataUpdate, today);
            doc.write(key, field::kAllCaunt, hasSpace ? "0" : total);
            for (const char* name : {field::kAllCauntOld, field::kCauntOtherCartridg, field::kCartridgCaunt})
                if (doc.read(key, name).empty())
                    doc.write(key, name, "0");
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

        // Merge stage, first loop: pages since the previous load and since the cartridge was replaced.
        checkpoint(doc, "1");
        for (const std::string& key : loaded) {
            checkpoint(doc, "2");
            notify.progress(70);
            notify.yield();
            const std::string total = doc.read(key, field::kAllCaunt);
            checkpoint(doc, "3");
            const std::string previous = doc.read(key, field::kAllCauntOld);
            checkpoint(doc, "4");
            checkpoint(doc, "5");
            // An empty total is not above zero: it gives no difference.
            const std::int64_t o = storedNumber(previous);
            const std::int64_t a = storedNumber(total);
            doc.write(key, field::kLastLoadPrint, o > 0 && a > 0 ? intToText(a - o) : "0");
            checkpoint(doc, "6");
            checkpoint(doc, "7");
            const std::string sinceLoad = doc.read(key, field::kLastLoadPrint);
            checkpoint(doc, "8");
            const std::string sinceCartridge = doc.read(key, field::kCauntOtherCartridg);
            checkpoint(doc, "9");
            doc.write(kTestSection, field::kLastLoadPrint, selected.lastLoadPrint);
            doc.write(kTestSection, field::kCauntOtherCartridg, selected.cauntOtherCartridg);
            doc.write(key, field::kCauntOtherCartridg,
                      clampedText(storedNumber(sinceLoad) + storedNumber(sinceCartridge)));
        }
        checkpoint(doc, "10");

        // Second loop: the rows, the new baselines and the remaining figures.
        std::set<std::string> computers;
        std::set<std::string> kinds;
        std::int64_t cartridges = 0;
        std::vector<Row> rows;
        rows.reserve(loaded.size());
        for (const std::string& key : loaded) {
            notify.progress(80);
            notify.yield();
            checkpoint(doc, "11");
            Row row(printerSchema().fields.size());
            row[static_cast<std::size_t>(PrinterColumn::Number)] =
                std::to_string(rowsBefore + static_cast<int>(rows.size()) + 1);
            for (PrinterColumn c :
                 {PrinterColumn::NamesComp, PrinterColumn::NamePrint, PrinterColumn::DataUpdate,
                  PrinterColumn::AllCaunt, PrinterColumn::LastLoadPrint, PrinterColumn::CauntOtherCartridg,
                  PrinterColumn::DataZameniCartidg, PrinterColumn::CartridgCaunt}) {
                const auto i = static_cast<std::size_t>(c);
                row[i] = doc.read(key, printerSchema().fields[i].name);
            }
            checkpoint(doc, "12");
            const std::string total = doc.read(key, field::kAllCaunt);
            checkpoint(doc, "13");
            // An empty total leaves the baseline of the next difference as it was.
            if (!total.empty())
                doc.write(key, field::kAllCauntOld, total);
            checkpoint(doc, "14");
            const std::string& count = row[static_cast<std::size_t>(PrinterColumn::CartridgCaunt)];
            if (!count.empty()) {
                cartridges += storedNumber(count);
                m_figures.set(Figure::Cartridges, intToText(cartridges));
            }
            checkpoint(doc, "15");
            computers.insert(text::foldCase(row[static_cast<std::size_t>(PrinterColumn::NamesComp)]));
            m_figures.set(Figure::Computers, std::to_string(computers.size()));
            m_figures.store(Figure::Computers, doc);
            kinds.insert(text::foldCase(kindName(row[static_cast<std::size_t>(PrinterColumn::NamePrint)])));
            m_figures.set(Figure::Kinds, std::to_string(kinds.size()));
            m_figures.store(Figure::Kinds, doc);
            rows.push_back(std::move(row));
            notify.progress(90);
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
        notify.progress(100);
    } catch (const std::exception& e) {
        m_figures.setAll(figuresBefore);
        result.status = PassStatus::Failed;
        result.error = e.what();
        result.figures = m_figures.texts();
        return result;
    }

    if (!result.passedOver.empty()) {
        std::string text;
        for (const PassedOverFile& f : result.passedOver)
            text += (text.empty() ? "" : "\n") + pathText(f.file) + ": " + f.reason;
        notify.message(text);
    }
    result.figures = m_figures.texts();
    return result;
}

} // namespace pt
