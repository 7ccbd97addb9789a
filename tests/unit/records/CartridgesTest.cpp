/*
 * Tests PrinterRecords' cartridge replacement, its undo, printer deletion and journal clearing
 * against a store in a temporary home. Each operation must change four things together: the
 * printer table's rows, the printer's section in bdd/bd.ini (with its replaced-cartridges total),
 * the cartridges figure, and the bdd_stat journal. A replacement zeroes the pages-since count,
 * adds one to the count, stamps today's date and appends a numbered journal record. An undo
 * removes that printer's latest record and restores the values kept from it. The failure cases
 * break one step at a time and check that nothing of the four moved.
 */
#include "records/PrinterRecords.h"

#include "common/Error.h"
#include "common/LocaleFormat.h"
#include "common/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace pt {
namespace {

namespace fs = std::filesystem;

class CartridgesTest : public ::testing::Test {
protected:
    // Two printers: pc1's row and section stand at 120 pages since replacement and 3 cartridges,
    // and pc2's at 0 cartridges. The cartridges figure starts at 5, matching the total kept in
    // bd.ini.
    void SetUp() override {
        store.openPrinterTable();
        store.openJournal();
        // Columns in order: number, computer, printer, update date, total, last load, pages since
        // replacement (6), replacements (7), replacement date (8).
        store.printers().append({"1", "pc1", "HP", "10.12.2026", "5000", "40", "120", "3", "01.11.2026"});
        store.printers().append({"2", "pc2", "Canon", "10.12.2026", "900", "0", "0", "0", ""});
        home.write("bdd/bd.ini", sideFile);
        figures.setAll({"5900", "11,8", "5", "2", "2", "2"});
    }
    // The "(none)" default tells a missing key from an empty value.
    std::string section(const char* key) { return store.sideFile().readString("pc1_HP", key, "(none)"); }
    Row row(const char* number) { return *store.printers().find(number); }
    std::vector<std::string> journalColumn(PrinterColumn c) {
        std::vector<std::string> out;
        for (const Row& r : records.journalRows())
            out.push_back(r[static_cast<std::size_t>(c)]);
        return out;
    }
    // As a load does it: pages counted since the last load, in the section and the row alike.
    void pagesCounted(const std::string& sinceReplacement) {
        store.sideFile().writeString("pc1_HP", "caunt_other_cartridg", sinceReplacement);
        Row r = row("1");
        r[6] = sinceReplacement;
        store.printers().update(r);
    }

    const std::string sideFile = "[pc1_HP]\r\nnames_comp=pc1\r\nname_print=HP\r\ndata_update=10.12.2026\r\n"
                                 "all_caunt=5000\r\nlast_load_print=40\r\ncaunt_other_cartridg=120\r\n"
                                 "cartridg_caunt=3\r\ndata_zameni_cartidg=01.11.2026\r\nkoments=мой\r\n"
                                 "[pc2_Canon]\r\nnames_comp=pc2\r\nname_print=Canon\r\ncartridg_caunt=0\r\n"
                                 "[Сколько картриджей заменено]\r\nравно=5\r\n";
    // Today's date in the locale's format, which a replacement writes as its date.
    const std::string today = LocaleFormat::current().today();
    const PrinterId pc1{"pc1", "HP"};
    test::TempDir home;
    PrinterStore store{home.path()};
    SummaryFigures figures;
    PrinterRecords records{store, figures};
};

TEST_F(CartridgesTest, TwoReplacementsAndTheirUndosKeepEveryCount) {
    CartridgeResult first = records.replaceCartridge(pc1);
    // Pages since replacement 120 → 0, count 3 → 4, date today; journal record 1 copies the new
    // row.
    EXPECT_EQ(first.row, (Row{"1", "pc1", "HP", "10.12.2026", "5000", "40", "0", "4", today}));
    EXPECT_EQ(row("1"), first.row);
    EXPECT_EQ(first.journalRecord, (Row{"1", "pc1", "HP", "10.12.2026", "5000", "40", "0", "4", today}));
    EXPECT_EQ(section("cartridg_caunt"), "4");
    EXPECT_EQ(section("caunt_other_cartridg"), "0");
    EXPECT_EQ(section("data_zameni_cartidg"), today);
    // A key the operation does not own survives its rewrite of the section.
    EXPECT_EQ(section("koments"), "мой");
    EXPECT_EQ(figures.text(Figure::Cartridges), "6");
    // The figure and the bd.ini total both go from 5 to 6.
    EXPECT_EQ(store.sideFile().readString("Сколько картриджей заменено", "равно"), "6");

    // A second press counts a second cartridge: the count is read again from the row.
    records.replaceCartridge(pc1);
    EXPECT_EQ(row("1")[7], "5");
    EXPECT_EQ(figures.text(Figure::Cartridges), "7");
    EXPECT_EQ(journalColumn(PrinterColumn::Number), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(journalColumn(PrinterColumn::CartridgesReplaced), (std::vector<std::string>{"4", "5"}));

    // 30 pages printed since; the undo gives back the date and adds them to what stood before.
    pagesCounted("30");
    CartridgeResult undo = records.undoReplacement(pc1);
    // The undo brings back what the second replacement replaced: 0 pages plus the 30 counted since
    // gives 30, with count 4 and the first replacement's date. It removes journal record 2.
    EXPECT_EQ(undo.row, (Row{"1", "pc1", "HP", "10.12.2026", "5000", "40", "30", "4", today}));
    EXPECT_EQ(undo.journalRecord[0], "2");
    EXPECT_EQ(figures.text(Figure::Cartridges), "6");
    EXPECT_EQ(journalColumn(PrinterColumn::Number), (std::vector<std::string>{"1"}));

    records.undoReplacement(pc1);
    // Undoing the first replacement: the kept 120 plus 30 gives 150, and count 3 and the old date
    // return.
    EXPECT_EQ(row("1"), (Row{"1", "pc1", "HP", "10.12.2026", "5000", "40", "150", "3", "01.11.2026"}));
    EXPECT_EQ(section("caunt_other_cartridg"), "150");
    EXPECT_EQ(section("data_zameni_cartidg"), "01.11.2026");
    EXPECT_EQ(section("cartridg_prev"), "(none)"); // nothing more kept
    // After two replacements and two undos the figure is back at 5.
    EXPECT_EQ(figures.text(Figure::Cartridges), "5");
    EXPECT_TRUE(records.journalRows().empty());
}

TEST_F(CartridgesTest, UndoWithoutKeptValuesAndWithAnotherPrintersRecordLast) {
    // The journal holds two records for pc1\HP, one for another printer, and last one whose names
    // differ only in letter case.
    store.journal().append({"1", "pc1", "HP", "", "", "", "0", "2", "01.10.2026"});
    store.journal().append({"2", "pc1", "HP", "", "", "", "0", "3", "01.11.2026"});
    store.journal().append({"3", "pc2", "Canon", "", "", "", "0", "1", "05.11.2026"});
    store.journal().append({"4", "PC1", "hp", "", "", "", "0", "1", "06.11.2026"}); // another printer to the journal
    CartridgeResult undo = records.undoReplacement(pc1);
    // The latest record with exactly these names is record 2; record 4 does not count because its
    // names differ in case.
    EXPECT_EQ(undo.journalRecord[0], "2");
    EXPECT_EQ(journalColumn(PrinterColumn::Number), (std::vector<std::string>{"1", "3", "4"}));
    // A section from before the kept values: what the undo always did.
    EXPECT_EQ(row("1"), (Row{"1", "pc1", "HP", "10.12.2026", "5000", "40", "0", "2", ""}));
    EXPECT_EQ(section("data_zameni_cartidg"), "");
    // The count falls from 3 to 2 and the figure from 5 to 4.
    EXPECT_EQ(figures.text(Figure::Cartridges), "4");

    // Numbers stay unique after a record in the middle went: the next is the highest plus one.
    EXPECT_EQ(records.replaceCartridge(pc1).journalRecord[0], "5");
}

// Report folders whose names differ only in letter case share one section, and a load gives each a row with the
// section's names: every operation on that section changes all its rows, so that none shows what it no longer holds.
TEST_F(CartridgesTest, RowsThatShareTheSectionChangeTogether) {
    // A second row with the same names, standing for a second folder that shares pc1's section.
    store.printers().append({"3", "pc1", "HP", "10.12.2026", "5000", "40", "120", "3", "01.11.2026"});
    const auto cartridgeFields = [&](const char* number) {
        const Row r = row(number);
        return std::vector<std::string>{r[6], r[7], r[8]};
    };
    records.replaceCartridge(pc1);
    EXPECT_EQ(cartridgeFields("1"), (std::vector<std::string>{"0", "4", today}));
    EXPECT_EQ(cartridgeFields("3"), (std::vector<std::string>{"0", "4", today}));
    records.undoReplacement(pc1);
    EXPECT_EQ(cartridgeFields("1"), (std::vector<std::string>{"120", "3", "01.11.2026"}));
    EXPECT_EQ(cartridgeFields("3"), (std::vector<std::string>{"120", "3", "01.11.2026"}));
    // The other printer's row is untouched.
    EXPECT_EQ(row("2")[7], "0");

    records.deletePrinter(pc1);
    EXPECT_FALSE(store.printers().find("1"));
    EXPECT_FALSE(store.printers().find("3"));
    EXPECT_TRUE(store.printers().find("2"));
}

TEST_F(CartridgesTest, AJournalRecordCopiesTheSectionAndNamesThePrinterExactly) {
    // pc2's section was written by hand: no date of update, no totals, no names in this letter case.
    home.write("bdd/bd.ini", "[PC2_canon]\r\ncartridg_caunt=0\r\n");
    EXPECT_EQ(records.replaceCartridge({"pc2", "Canon"}).journalRecord,
              (Row{"1", "pc2", "Canon", "", "", "", "0", "1", today}));
    EXPECT_EQ(records.undoReplacement({"pc2", "Canon"}).journalRecord[0], "1");
}

TEST_F(CartridgesTest, TheEventHookIsPartOfTheOperationAndItsFailureUndoesIt) {
    std::vector<std::string> heard;
    // The hook runs inside the operation. Throwing on its second call makes the undo fail, and all
    // of the undo's writes are undone.
    records.setEventHook([&](const CartridgeEvent& e) {
        heard.push_back((e.undo ? "undo " : "replace ") + e.id.text() + " " + std::to_string(e.cartridges));
        if (heard.size() == 2)
            throw Error("history.db is read-only");
    });
    // The first call passes, so the replacement completes with no warning.
    EXPECT_EQ(records.replaceCartridge(pc1).warning, "");
    const std::string side = home.read("bdd/bd.ini");
    const auto journal = store.journal().rows();
    EXPECT_THROW(records.undoReplacement(pc1), Error);
    EXPECT_EQ(row("1")[7], "4"); // the undo did not happen: row, journal and bd.ini as they were
    EXPECT_EQ(store.journal().rows(), journal);
    EXPECT_EQ(home.read("bdd/bd.ini"), side);
    // pc2 has nothing to undo; the refusal comes before the hook, so the hook hears nothing.
    EXPECT_THROW(records.undoReplacement({"pc2", "Canon"}), Error);
    EXPECT_EQ(heard, (std::vector<std::string>{"replace pc1\\HP 4", "undo pc1\\HP 3"})); // nothing for a refusal
}

TEST_F(CartridgesTest, UndoAtZeroChangesNothingAndTheFigureNeverFallsBelowZero) {
    const std::string before = home.read("bdd/bd.ini");
    try {
        // pc2's count is 0 and it has no journal record, so the undo refuses with an Error and
        // writes nothing.
        records.undoReplacement({"pc2", "Canon"});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Для этого принтера замена картриджа не записана");
    }
    EXPECT_EQ(home.read("bdd/bd.ini"), before);
    EXPECT_EQ(row("2")[7], "0");
    EXPECT_EQ(figures.text(Figure::Cartridges), "5");

    figures.set(Figure::Cartridges, "0"); // after a reset, say
    records.undoReplacement(pc1);
    // The undo still takes the count from 3 to 2, but the figure stays at 0 rather than going
    // negative.
    EXPECT_EQ(figures.text(Figure::Cartridges), "0");
    EXPECT_EQ(row("1")[7], "2");
}

TEST_F(CartridgesTest, AFailingStepLeavesRowSectionFigureAndJournalAsTheyWere) {
    // A record for pc2 gives the journal contents to compare.
    store.journal().append({"1", "pc2", "Canon", "", "", "", "0", "1", "05.11.2026"});
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        std::function<CartridgeResult()> run;
        std::string message;
    };
    // A second handle on the journal table. In the locked case it holds an uncommitted append, so
    // the operation's journal write reports the lock.
    Table other(store.journal().folder(), "bdd_stat");
    const std::string path = (home / "bdd/bd.ini").string();
    const std::vector<Case> cases{
        {"bd.ini read-only", [&] { chmod(path.c_str(), 0444); }, [&] { chmod(path.c_str(), 0644); },
         [&] { return records.replaceCartridge(pc1); }, "Unable to write to " + path},
        {"bd.ini read-only, undo", [&] { chmod(path.c_str(), 0444); }, [&] { chmod(path.c_str(), 0644); },
         [&] { return records.undoReplacement(pc1); }, "Unable to write to " + path},
        {"journal locked by another writer",
         [&] {
             other.open();
             other.begin();
             other.append({"9", "x", "y", "", "", "", "", "", ""});
         },
         [&] { other.close(); }, [&] { return records.replaceCartridge(pc1); }, "locked"},
        {"count not a number",
         [&] {
             // An empty count cannot be read as a number, so the replacement fails, and nothing
             // may stay changed.
             Row r = row("1");
             r[7] = "";
             store.printers().update(r);
         },
         [&] {
             Row r = row("1");
             r[7] = "3";
             store.printers().update(r);
         },
         [&] { return records.replaceCartridge(pc1); }, "'' is not a valid integer value"},
        {"no such printer", [] {}, [] {},
         [&] {
             // The id must match a row's names in letter case, so "pc1\hp" finds no printer.
             return records.replaceCartridge({"pc1", "hp"});
         },
         "Принтер «pc1\\hp» не найден в базе"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case breaks one thing, runs an operation that must throw an Error containing its
        // message, and then checks that bd.ini, row 1 and the figure are unchanged.
        c.breakIt();
        const std::string sideBefore = home.read("bdd/bd.ini");
        const Row rowBefore = row("1");
        const std::vector<Row> journalBefore = records.journalRows();
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(home.read("bdd/bd.ini"), sideBefore);
        EXPECT_EQ(row("1"), rowBefore);
        EXPECT_EQ(figures.text(Figure::Cartridges), "5");
        // The journal is compared only after mendIt, once the locking writer has closed the table.
        c.mendIt();
        EXPECT_EQ(records.journalRows(), journalBefore);
    }
}

TEST_F(CartridgesTest, ClearingTheJournalRestartsTheNumbering) {
    records.replaceCartridge(pc1);
    records.replaceCartridge(pc1);
    {
        Table holder(store.journal().folder(), "bdd_stat");
        holder.open();
        // While another handle holds the table open, clearJournal returns the error text and
        // removes nothing.
        EXPECT_EQ(records.clearJournal(), std::vector<std::string>{"cannot open table in exclusive mode"});
        EXPECT_EQ(records.journalRows().size(), 2u); // held by another: nothing removed, still usable
    }
    // An empty list means the clear succeeded.
    EXPECT_TRUE(records.clearJournal().empty());
    EXPECT_TRUE(records.journalRows().empty());
    // With the journal empty, numbering starts again at 1.
    EXPECT_EQ(records.replaceCartridge(pc1).journalRecord[0], "1");
    // The count, 3 plus three replacements, is not reset by clearing the journal.
    EXPECT_EQ(row("1")[7], "6"); // the printer's counts are not the journal's
}

} // namespace
} // namespace pt
