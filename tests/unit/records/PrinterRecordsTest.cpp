/*
 * Tests the record operations of PrinterRecords against a PrinterStore kept in a temporary
 * directory. The operations are deleting a printer by name or a row by number, saving comments,
 * resetting the database, and replacing a cartridge after a real load. The fixture fills the
 * printer table, the journal, the bd.ini side file and the six summary figures. Each test then
 * calls one PrinterRecords method and checks what is left in each of them. Failures come back as
 * Error exceptions or as reset messages, and a refused write must leave both the table and the
 * side file as they were.
 */
#include "records/PrinterRecords.h"

#include "common/Error.h"
#include "common/Text.h"
#include "store/IngestionPass.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pt {
namespace {

namespace fs = std::filesystem;

// Members are built in declaration order, so home exists before store takes its path and store
// exists before records holds it; reordering them would hand records an unbuilt store.
class PrinterRecordsTest : public ::testing::Test {
protected:
    // Both tables are opened before any row is appended, and the side file and figures are set
    // after the rows, so every test starts from the same three rows, one journal record, two
    // printer sections and six non-zero figures.
    void SetUp() override {
        store.openPrinterTable();
        store.openJournal();
        // Rows numbered as a load that followed a deletion left them: numbers are not positions.
        store.printers().append({"2", "pc1", "HP", "", "100", "0", "0", "1", ""});
        // Row 5 differs from row 2 only in the case of its computer name, so both lead to the
        // section pc1_HP while staying separate rows; the deletion test depends on that.
        store.printers().append({"5", "PC1", "HP", "", "200", "0", "0", "0", ""});
        store.printers().append({"7", "pc2", "Canon", "", "300", "0", "0", "0", ""});
        store.journal().append({"1", "pc1", "HP", "", "100", "0", "0", "1", "01.12.2026"});
        home.write("bdd/bd.ini", sideFile);
        figures.setAll({"600", "1,2", "1", "3", "2", "2"});
    }
    // Field 0 of each row in table order, so a test can see which rows survived by their numbers,
    // for example {"5", "7"} after pc1/HP goes.
    std::vector<std::string> numbers() {
        std::vector<std::string> out;
        for (const Row& r : store.printers().rows())
            out.push_back(r[0]);
        return out;
    }

    // One section holds a comment for each printer, and one names no printer; every rewrite of the
    // file must keep the last one.
    const std::string sideFile = "[pc1_HP]\r\nnames_comp=pc1\r\nkoments=мой\r\n"
                                 "[pc2_Canon]\r\nnames_comp=pc2\r\nkoments=чужой\r\n"
                                 "[Сколько картриджей заменено]\r\nравно=1\r\n";
    test::TempDir home;
    PrinterStore store{home.path()};
    SummaryFigures figures;
    PrinterRecords records{store, figures};
};

TEST_F(PrinterRecordsTest, DeletionRemovesThePrintersRowAndSectionByNameOnly) {
    records.deletePrinter({"pc1", "HP"});
    // "PC1"/"HP" is another row, though its section name is the same to bd.ini.
    EXPECT_EQ(numbers(), (std::vector<std::string>{"5", "7"}));
    // The file is rewritten with the remaining sections in their old order, and a store section
    // with generation 1 is added by this first write.
    EXPECT_EQ(text::decodeLocal(home.read("bdd/bd.ini")), "[pc2_Canon]\r\nnames_comp=pc2\r\nkoments=чужой\r\n"
                                                          "[Сколько картриджей заменено]\r\nравно=1\r\n"
                                                          "[store]\r\ngeneration=1\r\n");
    EXPECT_EQ(store.journal().rowCount(), 1); // the journal keeps its records

    records.deletePrinter({"pc9", "Gone"}); // no row, no section: nothing changes, no bd.ini written
    EXPECT_EQ(numbers(), (std::vector<std::string>{"5", "7"}));

    records.deleteRow("7"); // the grid's own deletion: the row only
    EXPECT_EQ(numbers(), (std::vector<std::string>{"5"}));
    // deleteRow removed row 7 but not its section, so pc2/Canon's comment is still read from
    // bd.ini.
    EXPECT_EQ(records.comment({"pc2", "Canon"}), "чужой");
}

TEST_F(PrinterRecordsTest, ARefusedSideFileLeavesTheRowAndTheSection) {
    // A read-only side file makes every write to it fail. The checks below need the failed
    // deletion to leave row 2 and the exact old bytes, and the failed comment save to leave the
    // old comment readable.
    chmod((home / "bdd/bd.ini").c_str(), 0444);
    try {
        records.deletePrinter({"pc1", "HP"});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + (home / "bdd/bd.ini").string());
    }
    EXPECT_EQ(numbers(), (std::vector<std::string>{"2", "5", "7"}));
    EXPECT_EQ(home.read("bdd/bd.ini"), sideFile);
    EXPECT_THROW(records.saveComment({"pc1", "HP"}, "новый"), Error);
    EXPECT_EQ(records.comment({"pc1", "HP"}), "мой");
}

TEST_F(PrinterRecordsTest, ResetEmptiesTheTableDeletesTheSideFileAndZeroesTheFigures) {
    ResetResult result = records.resetDatabase();
    EXPECT_TRUE(result.messages.empty());
    EXPECT_TRUE(result.tableEmptied);
    EXPECT_EQ(store.printers().rowCount(), 0);
    EXPECT_FALSE(fs::exists(home / "bdd/bd.ini"));
    EXPECT_EQ(figures.texts(), (std::array<std::string, 6>{"0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(store.journal().rowCount(), 1);
}

// Each case hits exactly one failure. A locked table keeps its three rows, while bd.ini is still
// deleted and the figures still zeroed. A bd.ini that cannot be deleted empties the table but
// keeps the file and the old figures, for example "5" printed sheets.
TEST_F(PrinterRecordsTest, ResetReportsALockedTableAndAnUndeletableSideFile) {
    struct Case {
        const char* what;
        bool lockTable;
        bool undeletableSideFile;
        const char* message;
        int rowsAfter;
    };
    const std::vector<Case> cases{
        {"locked table", true, false, "cannot open table in exclusive mode", 3},
        {"undeletable bd.ini", false, true,
         "Не удалось удалить файл %s: данные принтеров в нём вернутся при следующей загрузке", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        PrinterStore s(dir.path());
        s.openPrinterTable();
        s.openJournal();
        for (const char* n : {"1", "2", "3"})
            s.printers().append({n, "pc", n, "", "", "", "", "", ""});
        if (c.undeletableSideFile)
            dir.write("bdd/bd.ini/inside", "a folder in the file's place cannot be removed as a file");
        else
            dir.write("bdd/bd.ini", "[x]\r\ny=1\r\n");
        // A second Table on the same folder and name; opening it holds the printer table, so the
        // reset cannot get it in exclusive mode.
        Table other(dir / "bdd", "basa");
        if (c.lockTable)
            other.open();
        SummaryFigures f;
        f.setAll({"5", "0,01", "1", "3", "1", "1"});
        PrinterRecords r(s, f);
        ResetResult result = r.resetDatabase();
        // Both expected messages go through formatMessage with the bd.ini path, so the comparison
        // uses the same text the reset would produce.
        EXPECT_EQ(result.messages, std::vector<std::string>{formatMessage(c.message, (dir / "bdd/bd.ini").string())});
        EXPECT_EQ(s.printers().rowCount(), c.rowsAfter);
        EXPECT_TRUE(s.printers().isOpen()); // the grid can go on showing it
        EXPECT_EQ(fs::exists(dir / "bdd/bd.ini"), c.undeletableSideFile);
        EXPECT_EQ(f.text(Figure::PrintedSheets), c.undeletableSideFile ? "5" : "0");
    }
}

// The id is split at the last backslash, so "a\\b\\Epson" keeps "a\\b" as the computer. An empty
// computer is accepted, but an empty printer or a text with no backslash gives nullopt.
TEST(PrinterIdTest, ParsesComputerBackslashPrinter) {
    struct Case {
        const char* text;
        std::optional<PrinterId> id;
    };
    const Case cases[] = {
        {"pc1\\HP LaserJet", PrinterId{"pc1", "HP LaserJet"}},
        {"a\\b\\Epson", PrinterId{"a\\b", "Epson"}}, // a computer two folders down
        {"\\HP", PrinterId{"", "HP"}},
        {"pc1_HP", std::nullopt},
        {"pc1\\", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrinterId::parse(c.text), c.id) << c.text;
}

// A row names its printer by the names it shows; a load must not make a row whose names lead the record
// operations to another section than the one the load keeps for that printer.
TEST(RecordsAfterLoadTest, EveryLoadedRowAddressesTheSectionTheLoadWrote) {
    test::TempDir home;
    // 200 + 1 + 100 = 301 characters; this computer name is the case the load must pass over.
    const std::string deep = std::string(200, 'a') + "/" + std::string(100, 'b'); // a computer name of 301
    const struct {
        std::string file;
        bool loaded;
    } cases[] = {
        {"pc1/HP.txt", true},
        {std::string(255, 'c') + "/" + std::string(251, 'p') + ".txt", true}, // both names 255 characters long
        {deep + "/HP.txt", false},
    };
    for (const auto& c : cases)
        home.write("data/" + c.file, "10\n");
    PrinterStore store(home.path());
    store.openPrinterTable();
    store.openJournal();
    SummaryFigures figures;
    // The load runs with no progress target and default options, and it must finish with Done
    // before any row is checked.
    const PassResult pass = IngestionPass(store, figures, nullptr).run(home.path() / "data", {});
    ASSERT_EQ(pass.status, PassStatus::Done) << pass.error;

    PrinterRecords records(store, figures);
    std::size_t rows = 0;
    // For each loaded row, the id taken back from the row's shown names must lead to a section the
    // load wrote. replaceCartridge must then set cartridg_caunt to 1 in that same section while
    // all_caunt stays as the load left it.
    for (const Row& row : store.printers().rows()) {
        ++rows;
        const auto selected = Selection::fromRow(row);
        ASSERT_TRUE(selected);
        const std::string key = selected->id.key();
        ASSERT_TRUE(store.sideFile().load().hasSection(key)) << key;
        const std::string sectionBefore = store.sideFile().readString(key, "all_caunt");
        records.replaceCartridge(selected->id);
        EXPECT_EQ(store.sideFile().readString(key, "cartridg_caunt"), "1") << key;
        EXPECT_EQ(store.sideFile().readString(key, "all_caunt"), sectionBefore);
    }
    // Each file is either listed as passed over or became a row, never both: the row count equals
    // the cases less those passed over.
    std::size_t passedOver = 0;
    for (const auto& c : cases) {
        bool listed = false;
        for (const PassedOverFile& f : pass.passedOver)
            listed = listed || f.file == home.path() / "data" / c.file;
        EXPECT_EQ(listed, !c.loaded) << c.file;
        passedOver += c.loaded ? 0 : 1;
    }
    EXPECT_EQ(rows, std::size(cases) - passedOver);
}

} // namespace
} // namespace pt
