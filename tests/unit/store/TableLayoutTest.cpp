// The tables as files that any SQLite tool reads, and the conversion of files kept in the earlier layout.

#include "common/Error.h"
#include "common/FileUtil.h"
#include "store/LockFile.h"
#include "store/PrinterStore.h"
#include "store/Table.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sqlite3.h>

namespace pt {
namespace {

namespace fs = std::filesystem;

// Runs one query on the file as an outside tool would (no table engine) and gives the rows as "a|b|c" lines.
std::vector<std::string> query(const fs::path& file, const std::string& sql) {
    // The tables are read directly through SQLite, so these checks do not depend on Table reading
    // its own files back.
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed on that path too.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << file;
        return out;
    }
    sqlite3_stmt* stmt = nullptr;
    // A bad query is reported as a test failure and gives no rows. sqlite3_finalize on the null
    // statement is harmless.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string line;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* t = sqlite3_column_text(stmt, c);
                // A NULL column becomes empty text, so every line has the same count of
                // separators, with none before the first column.
                line += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
            }
            out.push_back(line);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// Sorted table names let a test demand exactly the expected tables, so any extra table left in the
// file fails the check.
std::vector<std::string> tableNames(const fs::path& file) {
    return query(file, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
}

// A copy of the fixture folder (bdd/basa.db and bdd_stat/bdd_stat.db as the numbered-column layout wrote them).
void copyOldLayout(const test::TempDir& home) {
    // The copy is recursive, so bdd/ and bdd_stat/ land directly in the home folder.
    fs::copy(fs::path(PT_TEST_DATA) / "old-layout", home.path(), fs::copy_options::recursive);
}

// A store that starts with no files creates both tables. The column names used by outside tools
// are: 1 names_comp, 2 name_print, 4 all_caunt, 7 cartridg_caunt, 8 data_zameni_cartidg.
TEST(TableLayoutTest, AFreshStoreIsReadByColumnName) {
    test::TempDir home;
    PrinterStore store(home.path());
    store.openPrinterTable();
    store.openJournal();
    store.printers().append({"1", "pc1", "HP", "12.12.2026", "400000", "300000", "-5", "2", ""});
    store.journal().append({"1", "pc1", "HP", "12.12.2026", "400000", "300000", "0", "2", "12.12.2026"});
    EXPECT_EQ(query(home / "bdd" / "basa.db", "select names_comp, name_print, all_caunt from basa order by \"№\""),
              std::vector<std::string>{"pc1|HP|400000"});
    EXPECT_EQ(query(home / "bdd_stat" / "bdd_stat.db",
                    "select \"№\", cartridg_caunt, data_zameni_cartidg from bdd_stat order by \"№\""),
              std::vector<std::string>{"1|2|12.12.2026"});
    // The printer file holds only its one table.
    EXPECT_EQ(tableNames(home / "bdd" / "basa.db"), std::vector<std::string>{"basa"});
}

// The fixture's printer rows come back whole. The one whose computer name is exactly 20 characters
// was cut when the old narrow layout wrote it, not by this conversion.
TEST(TableLayoutTest, TodaysFilesAreConvertedWithEveryRowAndWidened) {
    test::TempDir home;
    copyOldLayout(home);
    {
        PrinterStore store(home.path());
        store.openPrinterTable();
        store.openJournal();
        EXPECT_EQ(store.printers().rows(), (std::vector<Row>{
                                               {"1", "Бухгалтерия", "HP LaserJet 1020", "12.12.2026", "123456", "12345",
                                                "-42", "3", "01.12.2026"},
                                               {"2", "pc2", "Canon LBP2900", "12.12.2026", "20", "0", "0", "0", ""},
                                               {"5", "Очень-длинное-имя-ко", "Принтер", "", "", "", "", "", ""},
                                           }));
        EXPECT_EQ(store.journal().rowCount(), 2);
        // After conversion both tables match printerSchema in width and required flag, field by
        // field.
        for (Table* t : {&store.printers(), &store.journal()}) {
            const TableSchema& s = t->schema();
            ASSERT_EQ(s.fields.size(), printerSchema().fields.size());
            for (std::size_t i = 0; i < s.fields.size(); ++i) {
                EXPECT_EQ(s.fields[i].width, printerSchema().fields[i].width) << s.fields[i].name;
                EXPECT_EQ(s.fields[i].required, printerSchema().fields[i].required) << s.fields[i].name;
            }
        }
        // The widened fields now take what the narrow ones cut.
        Row full{"6", std::string(255, 'c'), std::string(255, 'p'), "", "-2147483648", "123456", "", "", ""};
        store.printers().append(full);
        EXPECT_EQ(*store.printers().find("6"), full);
    }
    // The store's scope has ended, so both files are read here with no Table holding them.
    EXPECT_EQ(tableNames(home / "bdd" / "basa.db"), std::vector<std::string>{"basa"});
    EXPECT_EQ(tableNames(home / "bdd_stat" / "bdd_stat.db"), std::vector<std::string>{"bdd_stat"});
    EXPECT_EQ(query(home / "bdd" / "basa.db", "select names_comp, name_print, all_caunt from basa order by \"№\"")[0],
              "Бухгалтерия|HP LaserJet 1020|123456");
    // The journal keeps its own rows. Its cartridge counts, 2 and 1, are not the printer table's.
    EXPECT_EQ(query(home / "bdd_stat" / "bdd_stat.db", "select \"№\", names_comp, cartridg_caunt from bdd_stat"),
              (std::vector<std::string>{"1|Бухгалтерия|2", "2|pc2|1"}));

    // A second start finds nothing to convert and changes no byte.
    const std::string before = *readFileBytes(home / "bdd" / "basa.db");
    // conform() returns false when the layout already matches, and it must then leave the file
    // byte for byte as it was.
    Table again(home / "bdd", "basa");
    EXPECT_FALSE(again.conform(printerSchema()));
    EXPECT_EQ(*readFileBytes(home / "bdd" / "basa.db"), before);
}

// conform() raises each narrower field to the width in printerSchema but never lowers a wider one.
// Lowering it would cut stored text, as the forty-character date shows.
TEST(TableLayoutTest, NarrowNamedFieldsAreWidenedAndWiderOnesStay) {
    test::TempDir dir;
    TableSchema narrow = printerSchema();
    narrow.fields[1].width = 20; // names_comp narrower than today
    narrow.fields[5].width = 5;  // last_load_print narrower
    narrow.fields[3].width = 40; // data_update wider than today: kept, so nothing stored is cut
    {
        Table t(dir.path(), "basa");
        t.create(narrow);
        t.open();
        t.append({"3", "pc", "HP", "a date of forty characters or so", "1", "12345", "", "", ""});
    }
    Table t(dir.path(), "basa");
    // conform() runs on a closed table and returns true when it changed the file. open() then sees
    // the new widths.
    EXPECT_TRUE(t.conform(printerSchema()));
    t.open();
    EXPECT_EQ(t.schema().fields[1].width, 255);
    EXPECT_EQ(t.schema().fields[5].width, 11);
    EXPECT_EQ(t.schema().fields[3].width, 40);
    EXPECT_EQ(t.rows(),
              (std::vector<Row>{{"3", "pc", "HP", "a date of forty characters or so", "1", "12345", "", "", ""}}));
}

// Each case checks that a failed conform() throws an Error whose text contains the case's message,
// and leaves the file's bytes unchanged.
TEST(TableLayoutTest, AFileThatCannotBeConvertedIsLeftAsItWas) {
    const fs::path oldLayout = fs::path(PT_TEST_DATA) / "old-layout/bdd/basa.db";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool held; ///< another holder has the table open
        const char* message;
    };
    const std::vector<Case> cases{
        {"other fields",
         [](const fs::path& dir) {
             TableSchema other = printerSchema();
             other.fields[4].name = "total";
             // Renaming field 4 makes the layout neither the current nor a convertible one.
             Table(dir, "basa").create(other);
         },
         false, "other fields"},
        {"held open by another holder", [&](const fs::path& dir) { fs::copy_file(oldLayout, dir / "basa.db"); }, true,
         "busy"},
        {"no table at all", [](const fs::path& dir) { std::ofstream(dir / "basa.db").put('\0'); }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        c.make(dir.path());
        // The bytes are taken before any lock or conversion attempt, so the last check covers
        // everything conform() might touch.
        const std::string before = *readFileBytes(dir / "basa.db");
        LockFile holder(dir / "basa.lck");
        if (c.held) {
            // Holding basa.lck beside the file is what makes conform() see the table as busy.
            ASSERT_TRUE(holder.tryLock(false));
        }
        Table t(dir.path(), "basa");
        try {
            t.conform(printerSchema());
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // The empty message of the no-table case matches any error text. That case checks only
            // that an Error is thrown and nothing is written.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        holder.unlock();
        EXPECT_EQ(*readFileBytes(dir / "basa.db"), before);
    }
}

} // namespace
} // namespace pt
