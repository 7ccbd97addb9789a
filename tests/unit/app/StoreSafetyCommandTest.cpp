// The program's commands over damaged or full stores: reading commands change no file, a damaged side file or
// history is refused by name, and bd.ini is rebuilt on request.

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace std::chrono_literals;
using pt::test::TempDir;

namespace {

namespace fs = std::filesystem;

pt::test::RunResult run(const TempDir& home, std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path().string()});
    return pt::test::runProgram(PT_PROGRAM, args, 30s, {"LC_ALL=C.UTF-8", "PAGETALLY_SETTLE_MS=0"});
}

// Every file under the program folder with its bytes and its modification time.
std::map<fs::path, std::string> everyFile(const TempDir& home) {
    std::map<fs::path, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(home.path())) {
        if (!e.is_regular_file())
            continue;
        out[e.path()] = home.read(fs::relative(e.path(), home.path())) + "@" +
                        std::to_string(e.last_write_time().time_since_epoch().count());
    }
    return out;
}

void loadTwoPrinters(const TempDir& home) {
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n");
    home.write("data/pc1/HP.txt", "100\n");
    home.write("data/pc2/Canon.txt", "200\n");
    auto r = run(home, {"--load"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run(home, {"--cartridge", "replace", "pc1\\HP"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

TEST(StoreSafetyCommand, ReadingCommandsChangeNoFile) {
    TempDir home;
    loadTwoPrinters(home);
    fs::remove(home / "bdd/bd.ini"); // a writer would write it again from the databases
    const auto before = everyFile(home);
    const std::vector<std::vector<std::string>> commands{{"--journal"},
                                                         {"--warnings"},
                                                         {"--stats", "2000-01-01", "2100-01-01"},
                                                         {"--export", "csv", (home / "out.csv").string()},
                                                         {"--export-journal", "html", (home / "out.html").string()}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        auto r = run(home, command);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        fs::remove(home / "out.csv");
        fs::remove(home / "out.html");
        EXPECT_EQ(everyFile(home), before);
    }
    // A fresh folder: nothing is made.
    TempDir bare;
    for (const auto& command : {std::vector<std::string>{"--journal"}, std::vector<std::string>{"--warnings"}}) {
        auto r = run(bare, command);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    for (auto& e : fs::directory_iterator(bare.path())) // only the program's own lock on its folder
        EXPECT_EQ(e.path().filename(), "pagetally-server.lock");
}

TEST(StoreSafetyCommand, HistoryMissingATableIsRefusedByNameAndLeftAlone) {
    TempDir home;
    loadTwoPrinters(home);
    ASSERT_EQ(std::system(("sqlite3 '" + (home / "bdd/history.db").string() + "' 'DROP TABLE daily_pages'").c_str()),
              0);
    const auto before = everyFile(home);
    for (const auto& command : {std::vector<std::string>{"--stats", "2000-01-01", "2100-01-01"},
                                std::vector<std::string>{"--warnings"}, std::vector<std::string>{"--load"}}) {
        SCOPED_TRACE(command.front());
        auto r = run(home, command);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find((home / "bdd/history.db").string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("daily_pages"), std::string::npos) << r.err;
        EXPECT_EQ(everyFile(home), before);
    }
}

TEST(StoreSafetyCommand, DamagedSideFileStopsTheProgramUntilItIsRepaired) {
    TempDir home;
    loadTwoPrinters(home);
    const std::string good = home.read("bdd/bd.ini");
    home.write("bdd/bd.ini", "");
    for (const auto& command : {std::vector<std::string>{"--load"},
                                std::vector<std::string>{"--cartridge", "replace", "pc2\\Canon"}}) {
        SCOPED_TRACE(command.front());
        auto r = run(home, command);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find((home / "bdd/bd.ini").string() + " повреждён: файл пуст"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--repair-side-file"), std::string::npos) << r.err;
        EXPECT_EQ(home.read("bdd/bd.ini"), "");
    }
    auto r = run(home, {"--repair-side-file"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(home.read("bdd/bd.ini"), good);
    int kept = 0;
    for (auto& e : fs::directory_iterator(home / "bdd"))
        kept += e.path().filename().string().rfind("bd.ini.damaged-", 0) == 0;
    EXPECT_EQ(kept, 1);
    // The cartridge count survived: the next replacement counts on from it.
    r = run(home, {"--cartridge", "replace", "pc1\\HP"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "2\n");
}

} // namespace

namespace {

TEST(StoreSafetyCommand, DatabaseThatIsNoDatabaseIsNamedInRussian) {
    for (const char* file : {"bdd/basa.db", "bdd_stat/bdd_stat.db", "bdd/history.db"}) {
        SCOPED_TRACE(file);
        TempDir home;
        loadTwoPrinters(home);
        home.write(file, std::string(4096, 'x'));
        const auto before = everyFile(home);
        auto r = run(home, {"--load"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find((home / file).string() + ": файл повреждён или не является базой данных"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(everyFile(home), before);
    }
}

} // namespace
