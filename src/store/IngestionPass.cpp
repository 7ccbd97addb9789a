#include "store/IngestionPass.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/IntText.h"
#include "common/MessageText.h"
#include "common/Text.h"
#include "common/LocaleFormat.h"
#include "store/LoadStages.h"
#include "store/StoreTransaction.h"
#include "store/TableTransaction.h"

#include <cstdlib>

#include <future>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace pt {

namespace fs = std::filesystem;

namespace {
// Folders passed over for their depth are named one by one up to this many; the rest are counted.
constexpr std::size_t kMostDeepFoldersTold = 10;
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

std::string IngestionPass::noReportsMessage(const std::filesystem::path& dataFolder) {
    return std::string(kNoReports) + pathText(dataFolder);
}

std::chrono::nanoseconds IngestionPass::defaultSettleWindow() {
    if (const char* value = std::getenv("PAGETALLY_SETTLE_MS"))
        if (auto ms = tryParseInt32(value); ms && *ms >= 0)
            return std::chrono::milliseconds(*ms);
    return std::chrono::seconds(2);
}

PassResult IngestionPass::run(const std::filesystem::path& dataFolder, const SelectedValues& selected,
                              const BeforeCommit& beforeCommit) {
    const auto started = std::chrono::system_clock::now();
    const std::string today = m_today.empty() ? LocaleFormat::current().shortDate(started) : m_today;
    const load::Settle settle{std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count(),
                              m_settle.count()};
    PassResult result;
    load::Notify notify(m_observer, result);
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
        // An empty data folder beside a table with rows is most likely a share that is not mounted: loading it
        // would empty the grid and zero the figures, so the load refuses and changes nothing. The walk stops at
        // the first report file it finds.
        const bool anyReport = !ReportFiles::scan(dataFolder, [](ReportCandidate&&) { return false; });
        if (!anyReport && table.isOpen() && table.rowCount() > 0) {
            result.status = PassStatus::Failed;
            result.error = noReportsMessage(dataFolder);
            result.figures = m_figures.texts();
            return result;
        }
    } catch (const std::exception& e) {
        result.status = PassStatus::Failed;
        result.error = e.what();
        result.figures = m_figures.texts();
        return result;
    }
    try {
        notify.progress(10);
        notify.yield();
        m_figures.reset();

        // The rows are swapped inside one transaction over every store, which bd.ini follows. A table this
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
        StoreTransaction storeTransaction(m_store);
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

        // The side file as committed (a damaged one stops the load here, before anything is written); it is
        // parsed on a helper thread while the data folder is scanned and read, and its bytes are let go as soon
        // as they are parsed. Whatever holds one entry per printer lives only as long as a stage needs it: a load
        // of a hundred thousand printers holds the document, and beside it one stage's data at a time.
        std::optional<std::string> sideFileBefore = m_store.readSideFile();
        std::future<IniDocument> parsed = std::async(std::launch::async, [&sideFileBefore] {
            const std::string bytes = sideFileBefore ? std::move(*sideFileBefore) : std::string();
            return IniDocument::parse(bytes);
        });

        notify.progress(20);
        notify.progress(30);
        std::vector<fs::path> tooDeep;
        std::vector<load::Total> totals =
            load::scanAndReadStage(dataFolder, notify, result.passedOver, settle, &tooDeep);
        for (std::size_t i = 0; i < tooDeep.size() && i < kMostDeepFoldersTold; ++i)
            notify.message("Папка " + pathText(tooDeep[i]) + " глубже " + std::to_string(ReportFiles::kMostLevels) +
                           " уровней в папке данных: её отчёты не загружены");
        if (tooDeep.size() > kMostDeepFoldersTold)
            notify.message("И ещё папок глубже " + std::to_string(ReportFiles::kMostLevels) +
                           " уровней: " + std::to_string(tooDeep.size() - kMostDeepFoldersTold));
        notify.progress(50);
        load::polledStage(m_polled, totals);

        std::optional<IniDocument> doc = parsed.get();
        std::unordered_map<IniDocument::SectionId, load::SectionValues> sections;
        load::LoadedSections loaded = load::sectionStage(*doc, totals, m_figures, notify, sections, today);
        std::vector<load::Total>().swap(totals); // (assigning {} would keep the room)
        result.rowsLoaded = load::mergeStage(*doc, loaded, selected, rowsBefore, m_figures, notify,
                                             [&table](const Row& row) { table.append(row); });
        result.loaded = load::loadedPrinters(*doc, loaded);
        load::LoadedSections().swap(loaded);
        std::unordered_map<IniDocument::SectionId, load::SectionValues>().swap(sections);
        load::storeStage(transaction, *doc, m_store);
        doc.reset();
        if (beforeCommit)
            beforeCommit(result);
        storeTransaction.commit();
        notify.progress(100);
    } catch (const std::exception& e) {
        m_figures.setAll(figuresBefore);
        result.rowsLoaded = 0;
        result.loaded.clear();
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
