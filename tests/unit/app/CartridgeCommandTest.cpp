// pagetally-server --cartridge and --journal: the window's cartridge buttons and the journal from a script.

#include "history/HistoryStore.h"
#include "settings/IniFile.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;
using pt::test::TempDir;

namespace {

pt::test::RunResult run(const TempDir& home, std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path().string()});
    return pt::test::runProgram(PT_PROGRAM, args, 30s, {"LC_ALL=C"});
}

// A folder after one load of two printers, pc1\HP with 3 cartridges recorded.
void loadedFolder(const TempDir& home) {
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n");
    home.write("data/pc1/HP.txt", "500\r\n");
    home.write("data/a/b/Epson.txt", "70\r\n");
    home.write("bdd/bd.ini", "[pc1_HP]\r\ncartridg_caunt=3\r\nall_caunt_old=400\r\ncaunt_other_cartridg=20\r\n");
    ASSERT_EQ(run(home, {"--load"}).exitCode, 0);
}

} // namespace

TEST(CartridgeCommand, ReplaceUndoAndJournalAsTheButtonsDoThem) {
    TempDir home;
    loadedFolder(home);
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    };
    const Step steps[] = {
        {{"--cartridge", "replace", "pc1\\HP"}, 0, "4\n"},
        {{"--cartridge", "replace", "pc1\\HP"}, 0, "5\n"}, // a second replacement counts a second cartridge
        {{"--cartridge", "replace", "a\\b\\Epson"}, 0, "1\n"},
        {{"--cartridge", "undo", "pc1\\HP"}, 0, "4\n"}, // removes pc1's record 2, though Epson's is last
        {{"--cartridge", "undo", "a\\b\\Epson"}, 0, "0\n"},
        {{"--cartridge", "undo", "a\\b\\Epson"}, 1, ""}, // nothing recorded: refused
        {{"--cartridge", "replace", "a\\b\\Epson"}, 0, "1\n"},
        {{"--cartridge", "remove", "pc1\\HP"}, 2, ""},
        {{"--cartridge", "replace", "pc1_HP"}, 1, ""},
    };
    for (const Step& s : steps) {
        auto r = run(home, s.args);
        EXPECT_EQ(r.exitCode, s.exitCode) << testing::PrintToString(s.args) << r.err;
        EXPECT_EQ(r.out, s.out) << testing::PrintToString(s.args);
    }
    auto journal = run(home, {"--journal"});
    ASSERT_EQ(journal.exitCode, 0) << journal.err;
    // Numbers one above the highest present; each record the printer's section right after its replacement.
    const std::string today = [&] {
        auto line = home.read("bdd/bd.ini");
        auto at = line.find("data_update=");
        return line.substr(at + 12, line.find('\r', at) - at - 12);
    }();
    EXPECT_EQ(journal.out, "1\tpc1\tHP\t" + today + "\t500\t100\t0\t4\t" + today + "\n" + //
                               "2\ta\\b\tEpson\t" + today + "\t70\t0\t0\t1\t" + today + "\n");

    const pt::IniFile bd(home / "bdd/bd.ini");
    EXPECT_EQ(bd.readString("pc1_HP", "cartridg_caunt"), "4");
    // The undo put back what stood before the second replacement: 0 pages then, none counted since.
    EXPECT_EQ(bd.readString("pc1_HP", "caunt_other_cartridg"), "0");
    EXPECT_EQ(bd.readString("pc1_HP", "data_zameni_cartidg"), today);
    // The figure: four replacements and two undos, from the 0 shown after the load.
    EXPECT_EQ(bd.readString("Сколько картриджей заменено", "равно"), "2");
    auto refused = run(home, {"--cartridge", "undo", "pc9\\Nothing"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Принтер «pc9\\Nothing» не найден в базе"), std::string::npos) << refused.err;
    // Every stored replacement and undo is in the history too; the refused undo is not.
    pt::history::HistoryStore history(home / "bdd/history.db");
    EXPECT_EQ(history.events().size(), 6u);
    // A load sums the printers' counts again.
    EXPECT_NE(run(home, {"--load"}).out.find("Сколько картриджей заменено: 5\n"), std::string::npos);
}

TEST(CartridgeCommand, ARefusedSideFileChangesNothing) {
    TempDir home;
    loadedFolder(home);
    const std::string path = (home / "bdd/bd.ini").string();
    chmod(path.c_str(), 0444);
    const std::string before = home.read("bdd/bd.ini");
    auto r = run(home, {"--cartridge", "replace", "pc1\\HP"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Unable to write to " + path), std::string::npos) << r.err;
    EXPECT_EQ(home.read("bdd/bd.ini"), before);
    auto journal = run(home, {"--journal"});
    EXPECT_EQ(journal.exitCode, 0);
    EXPECT_EQ(journal.out, "");
}
