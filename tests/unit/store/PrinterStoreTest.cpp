/*
 * Checks the printer store over a temporary home folder: a first store makes the bdd and bdd_stat
 * folders with their tables, and a second store over the same home opens those files rather than
 * making them anew and sees the row the first appended. The side file bd.ini is only pathed at
 * start-up, so it does not exist until something writes it. Stored figures are read from
 * hand-written bd.ini sections, and the key and caption helpers are checked on fixed inputs.
 */
#include "store/PrinterStore.h"
#include "settings/IniFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pt {
namespace {

namespace fs = std::filesystem;

// Gives the file's inode number, or 0 when stat fails; an unchanged inode across two opens shows
// the same file was reopened rather than replaced.
ino_t inodeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(PrinterStoreTest, StartUpMakesFoldersAndTablesOnceAndAnotherRunSeesTheRows) {
    test::TempDir home;
    fs::path basaFile;
    ino_t basaInode = 0;
    {
        // The first store lives in an inner block so it is destroyed, and its files closed, before
        // the second store opens the same home.
        PrinterStore store(home.path());
        store.openPrinterTable();
        store.openJournal();
        basaFile = store.printers().file();
        EXPECT_EQ(basaFile, home / "bdd" / "basa.db");
        EXPECT_EQ(store.journal().file(), home / "bdd_stat" / "bdd_stat.db");
        EXPECT_EQ(store.sideFilePath(), home / "bdd" / "bd.ini");
        // Nine fields with only the first two set; the rest stay empty strings.
        Row r(9);
        r[0] = "1";
        r[1] = "pc";
        store.printers().append(r);
        basaInode = inodeOf(basaFile);
    }
    PrinterStore again(home.path());
    again.openPrinterTable();
    again.openJournal();
    EXPECT_EQ(inodeOf(basaFile), basaInode); // opened, not made anew
    ASSERT_EQ(again.printers().rowCount(), 1);
    EXPECT_EQ(again.printers().rows()[0][1], "pc");
    EXPECT_EQ(again.journal().rowCount(), 0);
    EXPECT_EQ(again.journal().schema().fields.size(), 9u);
    EXPECT_FALSE(fs::exists(again.sideFilePath())); // made by its first write only
}

TEST(PrinterStoreTest, StoredFiguresReadTheirSectionsAndGiveZeroWhenMissing) {
    test::TempDir home;
    PrinterStore store(home.path());
    // With no bd.ini at all, each of the six figures reads as "0".
    EXPECT_EQ(store.storedFigures(), (std::array<std::string, 6>{"0", "0", "0", "0", "0", "0"}));
    // Hand-written: section names in another letter case, one figure missing, one empty.
    home.write("bdd/bd.ini", "[СКОЛЬКО РАСПЕЧАТАНО ВСЕГО ЛИСТОВ]\r\nравно=750\r\n"
                             "[Сколько пачек бумаги]\r\nравно=1,5\r\n"
                             "[Сколько принтеров в базе]\r\nРАВНО=3\r\n"
                             "[Сколько видов принтеров]\r\nравно=\r\n");
    // Section and key names match regardless of letter case, values come back as stored text
    // ("1,5" is not parsed), a missing section gives "0" and an empty value stays empty.
    EXPECT_EQ(store.storedFigures(), (std::array<std::string, 6>{"750", "1,5", "0", "3", "0", ""}));
}

TEST(PrinterStoreTest, NamesAndKeys) {
    EXPECT_EQ(printerKey("pc1", "HP LaserJet"), "pc1_HP LaserJet");
    EXPECT_EQ(printerKey("", "HP"), "_HP");
    // printerKey joins computer and printer with "_", so both pairs give "A_B_C".
    EXPECT_EQ(printerKey("A_B", "C"), printerKey("A", "B_C")); // two pairs can share one section
    EXPECT_EQ(printerColumnTitles()[4], "общий счет.");
    EXPECT_EQ(figureCaption(Figure::Kinds), "Сколько видов принтеров");
}

} // namespace
} // namespace pt
