/*
 * Tests the summary figures: how a sheet count becomes a pack count, how stored values are
 * restored and reset, and how a cartridge step is written to the side file before it is shown. Six
 * figures are kept as text and start as "0". restore() takes only the sections the document holds
 * and notifies the change listener once for each figure it takes. stepCartridges() writes first;
 * when the write fails or the shown text is not an integer, both the file and the shown value stay
 * as they were.
 */
#include "store/SummaryFigures.h"
#include "common/Error.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace pt {
namespace {

namespace fs = std::filesystem;

TEST(SummaryFiguresTest, PaperPacksInTheShortestForm) {
    struct Case {
        std::int64_t sheets;
        const char* separator;
        const char* packs;
    };
    // The cases imply packs of 500 sheets: 750/500 = 1,5 and 1/500 = 0,002. The shortest form
    // drops trailing zeros, so 1000 gives "2" and 510 gives "1.02", and the separator is taken
    // from the argument. Negatives keep their sign, and 5000000000 needs the 64-bit argument.
    const Case cases[] = {
        {750, ",", "1,5"},   {1000, ",", "2"},    {0, ",", "0"},
        {1, ",", "0,002"},   {499, ",", "0,998"}, {510, ".", "1.02"},
        {-750, ",", "-1,5"}, {250, ",", "0,5"},   {5000000000LL, ",", "10000000"},
        {-1, ",", "-0,002"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SummaryFigures::paperPacks(c.sheets, c.separator), c.packs) << c.sheets;
}

TEST(SummaryFiguresTest, RestoreTakesStoredValuesAndKeepsTheRest) {
    SummaryFigures figures;
    EXPECT_EQ(figures.texts(), (std::array<std::string, 6>{"0", "0", "0", "0", "0", "0"}));
    // This is set before the listener exists and is absent from the document, so it is neither
    // heard nor overwritten by restore.
    figures.set(Figure::Kinds, "9");
    std::vector<Figure> heard;
    figures.setChangeListener([&](Figure f) { heard.push_back(f); });
    IniDocument doc = IniDocument::parse("[Сколько распечатано всего листов]\r\nравно=750\r\n"
                                         "[Сколько картриджей заменено]\r\nравно=\r\n");
    figures.restore(doc);
    // An empty stored value is taken as empty text, not as "0".
    EXPECT_EQ(figures.texts(), (std::array<std::string, 6>{"750", "0", "", "0", "0", "9"}));
    // Only the two figures found in the document are heard, in this order.
    EXPECT_EQ(heard, (std::vector<Figure>{Figure::PrintedSheets, Figure::Cartridges}));
    figures.reset();
    EXPECT_EQ(figures.texts(), (std::array<std::string, 6>{"0", "0", "0", "0", "0", "0"}));
}

TEST(SummaryFiguresTest, CartridgeStepStoresThenShows) {
    test::TempDir home;
    IniFile side(home / "bd.ini");
    SummaryFigures figures;
    figures.set(Figure::Cartridges, "4");
    figures.stepCartridges(+1, side);
    EXPECT_EQ(figures.text(Figure::Cartridges), "5");
    EXPECT_EQ(side.readString("Сколько картриджей заменено", "равно"), "5");
    figures.set(Figure::Cartridges, "0");
    // A step below zero is allowed: 0 - 1 shows "-1".
    figures.stepCartridges(-1, side);
    EXPECT_EQ(figures.text(Figure::Cartridges), "-1");
    EXPECT_EQ(side.readString("Сколько картриджей заменено", "равно"), "-1");

    // A refused write changes neither the file nor the shown value.
    IniFile blocked(home / "blocked" / "bd.ini");
    // blocked.path() is the file's own path, so a directory created there makes the write fail.
    fs::create_directories(blocked.path()); // a folder stands where the file should be
    EXPECT_THROW(figures.stepCartridges(+1, blocked), Error);
    EXPECT_EQ(figures.text(Figure::Cartridges), "-1");

    figures.set(Figure::Cartridges, "abc");
    try {
        figures.stepCartridges(+1, side);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    // The failed step left the file at the last good value.
    EXPECT_EQ(side.readString("Сколько картриджей заменено", "равно"), "-1");
}

} // namespace
} // namespace pt
