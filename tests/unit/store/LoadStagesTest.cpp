// The load's merge stage alone, over a side file held in memory: what each printer's section values give.

#include "store/LoadStages.h"

#include "store/SummaryFigures.h"

#include <gtest/gtest.h>

namespace pt::load {
namespace {

// Pages since the previous load and since the cartridge was replaced, from the values a section holds: the
// difference counts only when both totals are above zero, a fall gives a negative difference, the running count
// is held within the 32-bit range the table's fields take, stored text that is no number counts as 0, and an
// empty total leaves the baseline of the next difference as it was.
TEST(LoadStages, MergeCountsEachSectionFromItsOwnValues) {
    struct Case {
        const char* what;
        const char* totalPages;
        const char* totalAtLastLoad;
        const char* since; // pages since replacement before the load
        const char* pagesSinceLoad;
        const char* sinceAfter;
        const char* totalAtLastLoadAfter;
    } cases[] = {
        {"growth", "150", "100", "20", "50", "70", "150"},
        {"first load: no baseline yet", "150", "0", "0", "0", "0", "150"},
        {"counter fell", "80", "100", "20", "-20", "0", "80"},
        {"held at the largest count", "2147483647", "1", "2147483000", "2147483646", "2147483647", "2147483647"},
        {"a fall restarts the pages since replacement", "1", "2147483647", "-2147483000", "-2147483646", "0", "1"},
        {"a negative count stored earlier counts as 0", "150", "100", "-70", "50", "50", "150"},
        {"stored text that is no number", "150", "x1", "y", "0", "0", "150"},
        {"empty total keeps the baseline", "", "100", "20", "0", "20", "100"},
    };
    IniDocument doc;
    std::vector<SectionValues> values(std::size(cases));
    LoadedSections loaded;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const IniDocument::SectionId section = doc.section(printerKey("PC" + std::to_string(i), "HP"));
        doc.write(section, storedName(PrinterColumn::ComputerName), "PC" + std::to_string(i));
        doc.write(section, storedName(PrinterColumn::PrinterName), "HP");
        doc.write(section, storedName(PrinterColumn::TotalPages), c.totalPages);
        doc.write(section, storedName(SideKey::TotalAtLastLoad), c.totalAtLastLoad);
        doc.write(section, storedName(PrinterColumn::PagesSinceReplacement), c.since);
        doc.write(section, storedName(PrinterColumn::CartridgesReplaced), "1");
        loaded.emplace_back(section, &values[i]);
    }
    SummaryFigures figures;
    PassResult result;
    std::vector<Row> rows;
    const int count =
        mergeStage(doc, loaded, {}, 3, figures, Notify(nullptr, result), [&rows](const Row& row) { rows.push_back(row); });
    EXPECT_EQ(count, static_cast<int>(std::size(cases)));

    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string key = printerKey("PC" + std::to_string(i), "HP");
        EXPECT_EQ(doc.read(key, storedName(PrinterColumn::PagesSinceLoad)), c.pagesSinceLoad);
        EXPECT_EQ(doc.read(key, storedName(PrinterColumn::PagesSinceReplacement)), c.sinceAfter);
        EXPECT_EQ(doc.read(key, storedName(SideKey::TotalAtLastLoad)), c.totalAtLastLoadAfter); // an empty total leaves the baseline
        EXPECT_EQ(rows[i][static_cast<std::size_t>(PrinterColumn::Number)], std::to_string(4 + i));
        EXPECT_EQ(rows[i][static_cast<std::size_t>(PrinterColumn::PagesSinceLoad)], c.pagesSinceLoad);
        EXPECT_EQ(rows[i][static_cast<std::size_t>(PrinterColumn::PagesSinceReplacement)], c.sinceAfter);
    }
    EXPECT_EQ(figures.text(Figure::Cartridges), std::to_string(std::size(cases)));
    EXPECT_EQ(figures.text(Figure::Computers), std::to_string(std::size(cases)));
    EXPECT_EQ(figures.text(Figure::Kinds), "1");
    EXPECT_EQ(figures.text(Figure::Printers), std::to_string(3 + std::size(cases)));
}

} // namespace
} // namespace pt::load
