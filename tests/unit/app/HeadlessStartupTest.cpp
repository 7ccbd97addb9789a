// What a headless start leaves in the program folder: the two tables with their fields, kept across starts, the
// folder untouched by a second program, and a failing start-up step that the program survives.

#include "store/Table.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <csignal>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace std::chrono_literals;
using pt::test::ChildProcess;
using pt::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Starts the program headless in the folder, waits until it runs, stops it and returns what it printed.
struct HeadlessRun {
    std::string out;
    std::string err;
    std::optional<int> exitCode;
};
HeadlessRun startAndStop(const fs::path& home) {
    ChildProcess program(PT_PROGRAM, {"--home", home.string(), "--headless"});
    const bool running = program.waitForOutput("работает в папке", 20s);
    EXPECT_TRUE(running) << program.errors();
    program.signal(SIGTERM);
    auto code = program.wait(20s);
    return {program.output(), program.errors(), code};
}

// Every file under the folder with its bytes and modification time.
std::map<std::string, std::string> folderState(const fs::path& dir) {
    std::map<std::string, std::string> state;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string entry = e.is_directory() ? "folder" : "file ";
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            entry += std::to_string(e.last_write_time().time_since_epoch().count()) + " " + bytes.str();
        }
        state[fs::relative(e.path(), dir).string()] = entry;
    }
    return state;
}

} // namespace

TEST(HeadlessStartup, BothTablesHoldTheNineFieldsKeyedOnTheRowNumber) {
    TempDir home;
    auto run = startAndStop(home.path());
    ASSERT_EQ(run.exitCode, 0);
    struct FieldCase {
        const char* name;
        pt::FieldType type;
        int width;
        bool required;
    } expected[] = {
        {"№", pt::FieldType::Integer, 0, true},
        {"names_comp", pt::FieldType::Text, 255, false},
        {"name_print", pt::FieldType::Text, 255, false},
        {"data_update", pt::FieldType::Text, 10, false},
        {"all_caunt", pt::FieldType::Text, 11, false},
        {"last_load_print", pt::FieldType::Text, 11, false},
        {"caunt_other_cartridg", pt::FieldType::Text, 11, false},
        {"cartridg_caunt", pt::FieldType::Text, 11, false},
        {"data_zameni_cartidg", pt::FieldType::Text, 10, false},
    };
    for (auto [folder, name] : {std::pair{"bdd", "basa"}, std::pair{"bdd_stat", "bdd_stat"}}) {
        SCOPED_TRACE(name);
        pt::Table table(home / folder, name);
        ASSERT_TRUE(table.exists());
        table.open();
        const auto& schema = table.schema();
        ASSERT_EQ(schema.fields.size(), std::size(expected));
        for (std::size_t i = 0; i < schema.fields.size(); ++i) {
            EXPECT_EQ(schema.fields[i].name, expected[i].name);
            EXPECT_EQ(schema.fields[i].type, expected[i].type) << expected[i].name;
            if (expected[i].type == pt::FieldType::Text) {
                EXPECT_EQ(schema.fields[i].width, expected[i].width) << expected[i].name;
            }
            EXPECT_EQ(schema.fields[i].required, expected[i].required) << expected[i].name;
        }
        EXPECT_EQ(schema.keyField, 0u);
        EXPECT_EQ(table.rowCount(), 0);
    }
}

TEST(HeadlessStartup, ASecondStartOpensTheTablesWithTheirRows) {
    TempDir home;
    ASSERT_EQ(startAndStop(home.path()).exitCode, 0);
    const pt::Row printer{"1", "pc1", "HP LaserJet", "12.12.2026", "100", "5", "7", "1", ""};
    const pt::Row replacement{"1", "pc1", "HP LaserJet", "12.12.2026", "100", "5", "0", "2", "12.12.2026"};
    {
        pt::Table basa(home / "bdd", "basa");
        basa.open();
        basa.append(printer);
        pt::Table journal(home / "bdd_stat", "bdd_stat");
        journal.open();
        journal.append(replacement);
    }
    auto second = startAndStop(home.path());
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err, "");
    pt::Table basa(home / "bdd", "basa");
    basa.open();
    EXPECT_EQ(basa.rows(), std::vector<pt::Row>{printer});
    pt::Table journal(home / "bdd_stat", "bdd_stat");
    journal.open();
    EXPECT_EQ(journal.rows(), std::vector<pt::Row>{replacement});
}

// The refused program changes no byte and no time stamp. (A second --load is not refused: the running program
// loads for it.)
TEST(HeadlessStartup, ASecondProgramOnTheFolderChangesNothing) {
    TempDir home;
    home.write("data/pc1/HP.txt", "500\r\n");
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n");
    home.write("bdd/bd.ini", "[pc1_HP]\r\nall_caunt=100\r\n");
    ChildProcess first(PT_PROGRAM, {"--home", home.path().string(), "--headless"});
    ASSERT_TRUE(first.waitForOutput("работает в папке", 20s)) << first.errors();
    // The first program's background modules finish making their tables in the history after it announces
    // itself; the snapshot is taken once its folder has stopped changing, so only the second program is judged.
    auto before = folderState(home.path());
    for (int settled = 0, round = 0; settled < 3 && round < 100; ++round) {
        std::this_thread::sleep_for(100ms);
        auto now = folderState(home.path());
        settled = now == before ? settled + 1 : 0;
        before = std::move(now);
    }
    for (const char* mode : {"--headless"}) {
        SCOPED_TRACE(mode);
        auto second = pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string(), mode}, 20s);
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.out, "");
        EXPECT_NE(second.err.find("pagetally server уже запущен в папке " + home.path().string()), std::string::npos)
            << second.err;
        EXPECT_EQ(folderState(home.path()), before);
    }
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(20s), 0);
}

// The printer table cannot be made: its error is reported, the later steps do not run, and the settings load
// that follows start-up still runs and starts the FTP server that system.ini asks for.
TEST(HeadlessStartup, AFailingStepIsReportedAndTheSettingsLoadStillRuns) {
    TempDir home;
    home.write("bdd", "a file where the folder should be");
    home.write("system.ini", "[ftp_server]\r\nactive=true\r\nport=0\r\n");
    home.write("pagetally.ini", "[FTP]\r\nlogin=agent\r\npassword=secret\r\n");
    ChildProcess program(PT_PROGRAM, {"--home", home.path().string(), "--headless"});
    ASSERT_TRUE(program.waitForOutput("работает в папке", 20s)) << program.errors();
    EXPECT_NE(program.errors().find("pagetally-server: "), std::string::npos);
    EXPECT_NE(program.errors().find("basa"), std::string::npos) << program.errors();
    EXPECT_NE(program.output().find("ftp: listening on 0.0.0.0:"), std::string::npos) << program.output();
    EXPECT_FALSE(fs::exists(home / "bdd_stat"));
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(20s), 0);
}

TEST(HeadlessStartup, TheFtpServerRunsOnlyWhenTheSwitchSaysTrue) {
    struct SwitchCase {
        const char* active;
        bool serves;
    } cases[] = {{"true", true}, {"it is true", true}, {"false", false}, {"no", false}, {"TRUE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.active);
        TempDir home;
        home.write("system.ini", std::string("[ftp_server]\r\nactive=") + c.active + "\r\nport=0\r\n");
        home.write("pagetally.ini", "[FTP]\r\nlogin=agent\r\npassword=secret\r\n");
        auto run = startAndStop(home.path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.find("ftp: listening on") != std::string::npos, c.serves) << run.out;
    }
}
