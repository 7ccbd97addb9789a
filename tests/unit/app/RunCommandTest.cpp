// The command-line modes run in this process through runCommand, as both programs run them, and the two programs
// compared: pagetally-serverd answers every command line as pagetally-server does.

#include "app/Commands.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace std::chrono_literals;
using pt::test::TempDir;

namespace {

struct Outcome {
    int exitCode;
    std::string out, err;
};

// "--home" and the folder are put before the caller's arguments, and both streams are captured in
// memory instead of the process's own.
Outcome run(const TempDir& home, std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path().string()});
    std::ostringstream out, err;
    const int exitCode = pt::runCommand(pt::CommandLine::parse(args), pt::CommandIo{out, err, PT_DAEMON});
    return {exitCode, out.str(), err.str()};
}

// A data folder of two printers, pc1\HP with a bad neighbour.
void dataFolder(const TempDir& home) {
    // The folder holds 500 + 70 = 570 pages, with Epson nested two folders deep. Broken.txt holds
    // "12a", which is not a number, so it adds nothing and is reported in err.
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n");
    home.write("data/pc1/HP.txt", "500\r\n");
    home.write("data/a/b/Epson.txt", "70\r\n");
    home.write("data/pc3/Broken.txt", "12a\r\n");
}

} // namespace

TEST(RunCommand, EachModeInTurnOverOneFolder) {
    TempDir home;
    dataFolder(home);
    const std::string csv = (home / "out.csv").string();
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        // When outPart is set, out is only searched for it and not compared.
        std::string out;     // exactly, unless empty and outPart is set
        std::string outPart; // contained in out
        std::string errPart; // contained in err ("" : err is empty)
    };
    // The steps share one folder and run in order: 570 pages / 500 gives "1,14" packs; the
    // replacement prints record 1, which the later --journal lists; undo on Epson fails because
    // nothing was recorded for it; dates in 2000 fall before any history, so the total is 0.
    const Step steps[] = {
        {{"--journal"}, 0, "", "", ""},
        {{"--load"},
         0,
         "Сколько распечатано всего листов: 570\nСколько пачек бумаги: 1,14\nСколько картриджей заменено: 0\n"
         "Сколько принтеров в базе: 2\nСколько компьютеров с принтерами: 2\nСколько видов принтеров: 2\n",
         "",
         "Broken.txt"},
        {{"--cartridge", "replace", "pc1\\HP"}, 0, "1\n", "", ""},
        {{"--cartridge", "undo", "a\\b\\Epson"}, 1, "", "", "замена картриджа не записана"},
        {{"--cartridge", "replace", "pc1_HP"}, 1, "", "", "\"КОМПЬЮТЕР\\ПРИНТЕР\", а не \"pc1_HP\""},
        {{"--journal"}, 0, "", "1\tpc1\tHP\t", ""},
        {{"--export", "csv", csv}, 0, "", "", ""},
        {{"--warnings"}, 0, "", "pc3\\Broken: файл не прочитан", ""},
        {{"--stats", "2000-01-01", "2000-01-02", "--by", "kind"}, 0, "", "Итого\t0\n", ""},
        {{"--version"}, 0, "pagetally server 1.11\n", "", ""},
        {{"--help"}, 0, "", "pagetally-serverd", ""},
        {{"--frobnicate"}, 2, "", "", "pagetally-server: неизвестный параметр: --frobnicate\nЗапуск:\n"},
        {{}, 2, "", "", pt::CommandLine::kNoWindow},
    };
    for (const Step& s : steps) {
        // Each failure is labelled with the step's arguments.
        SCOPED_TRACE(testing::PrintToString(s.args));
        const Outcome r = run(home, s.args);
        EXPECT_EQ(r.exitCode, s.exitCode) << r.err;
        if (s.outPart.empty())
            EXPECT_EQ(r.out, s.out);
        else
            EXPECT_NE(r.out.find(s.outPart), std::string::npos) << r.out;
        if (s.errPart.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(s.errPart), std::string::npos) << r.err;
    }
    // The csv step wrote this file inside the folder.
    EXPECT_NE(home.read("out.csv").find("pc1"), std::string::npos);
}

// --headless serves until its stop; meanwhile --load is answered by it and a command that needs the folder is
// refused with the folder named.
TEST(RunCommand, HeadlessHoldsTheFolderUntilItsStop) {
    TempDir home;
    dataFolder(home);
    // -1 shows whether the callback ran at all.
    Outcome beside{-1, "", ""}, journal{-1, "", ""};
    std::ostringstream out, err;
    // The callback runs inside runCommand while --headless holds the folder: --load there is
    // answered by the running server, and --journal is refused.
    pt::CommandIo io{out, err, PT_DAEMON, [&] {
                         beside = run(home, {"--load"});
                         journal = run(home, {"--journal"});
                     }};
    const int exitCode =
        pt::runCommand(pt::CommandLine::parse({"--home", home.path().string(), "--headless"}), std::move(io));
    EXPECT_EQ(exitCode, 0) << err.str();
    EXPECT_NE(out.str().find("pagetally server 1.11 работает в папке " + home.path().string() + "\n"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_NE(beside.out.find("Сколько принтеров в базе: 2\n"), std::string::npos) << beside.out;
    EXPECT_EQ(journal.exitCode, 1);
    EXPECT_EQ(journal.err, "pagetally-server: pagetally server уже запущен в папке " + home.path().string() + "\n");
}

// Both programs, spawned: the same command lines give the same exit codes and the same output.
TEST(RunCommand, TheDaemonAnswersAsTheWindowsProgramDoes) {
    const std::vector<std::vector<std::string>> commandLines = {
        {"--load"},
        {"--cartridge", "replace", "pc1\\HP"},
        {"--journal"},
        {"--warnings"},
        {"--stats", "2000-01-01", "2000-01-02"},
        {"--help"},
        {"--version"},
        {"--export", "html"},
        {"--bogus"},
    };
    // Each program gets its own folder, so that one program's cartridge replacement cannot change
    // the other's output.
    TempDir first, second;
    dataFolder(first);
    dataFolder(second);
    for (const auto& args : commandLines) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto withHome = [&](const TempDir& home) {
            auto all = args;
            all.insert(all.begin(), {"--home", home.path().string()});
            return all;
        };
        auto window = pt::test::runProgram(PT_PROGRAM, withHome(first), 30s, {"LC_ALL=C"});
        auto daemon = pt::test::runProgram(PT_DAEMON, withHome(second), 30s, {"LC_ALL=C"});
        // Both runs must end with an exit code before the codes can be compared.
        ASSERT_TRUE(window.exitCode && daemon.exitCode);
        EXPECT_EQ(*daemon.exitCode, *window.exitCode);
        // Each program names its own folder in its output, so the daemon's folder path is replaced
        // with the other's before comparing.
        auto sameFolder = [&](std::string text) {
            for (auto at = text.find(second.path().string()); at != std::string::npos;
                 at = text.find(second.path().string()))
                text.replace(at, second.path().string().size(), first.path().string());
            return text;
        };
        EXPECT_EQ(sameFolder(daemon.out), window.out);
        EXPECT_EQ(sameFolder(daemon.err), window.err);
    }
}
