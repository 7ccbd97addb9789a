#include "store/IngestionPass.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/MessageText.h"
#include "common/Text.h"
#include "store/LoadStages.h"
#include "store/TableTransaction.h"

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

PassResult IngestionPass::run(const std::filesystem::path& dataFolder, const SelectedValues& selected) {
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
        std::vector<fs::path> tooDeep;
        const std::vector<ReportCandidate> candidates = ReportFiles::scan(dataFolder, &tooDeep);
        for (std::size_t i = 0; i < tooDeep.size() && i < kMostDeepFoldersTold; ++i)
            notify.message("Папка " + pathText(tooDeep[i]) + " глубже " + std::to_string(ReportFiles::kMostLevels) +
                           " уровней в папке данных: её отчёты не загружены");
        if (tooDeep.size() > kMostDeepFoldersTold)
            notify.message("И ещё папок глубже " + std::to_string(ReportFiles::kMostLevels) +
                           " уровней: " + std::to_string(tooDeep.size() - kMostDeepFoldersTold));
        notify.progress(30);
        const std::vector<const ReportCandidate*> reports = load::scanStage(candidates, notify);
        notify.progress(50);
        const std::vector<load::Total> totals = load::readStage(reports, notify, result.passedOver);

        IniDocument doc = parsed.get();
        std::unordered_map<std::string, load::SectionValues> sections;
        load::LoadedSections loaded = load::sectionStage(doc, totals, m_figures, notify, sections);
        const std::vector<Row> rows = load::mergeStage(doc, loaded, selected, rowsBefore, m_figures, notify);
        load::storeStage(table, transaction, rows, doc, sideFile.path(), sideFileBefore);
        result.rowsLoaded = static_cast<int>(rows.size());
        result.loaded = load::loadedPrinters(loaded);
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
