// pagetally-server --load while another program holds the folder: the running program loads and answers.

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using pt::test::ChildProcess;
using pt::test::TempDir;

namespace {
pt::test::RunResult load(const TempDir& home) {
    return pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string(), "--load"}, 60s, {"LC_ALL=C"});
}
} // namespace

TEST(LoadBesideRunningProgram, TheRunningProgramLoadsAndTheFiguresArePrinted) {
    TempDir home;
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n[load]\r\ninterval_minutes=0\r\n");
    home.write("data/pc1/HP LaserJet.txt", "500\r\n");
    home.write("data/pc1/Canon.txt", "250\n");
    home.write("data/pc3/Broken.txt", "12a\n");
    ChildProcess running(PT_PROGRAM, {"--home", home.path().string(), "--headless"}, {"LC_ALL=C"});
    ASSERT_TRUE(running.waitForOutput("работает в папке", 20s)) << running.errors();

    auto r = load(home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Сколько распечатано всего листов: 750\n"
                     "Сколько пачек бумаги: 1,5\n"
                     "Сколько картриджей заменено: 0\n"
                     "Сколько принтеров в базе: 2\n"
                     "Сколько компьютеров с принтерами: 1\n"
                     "Сколько видов принтеров: 2\n");
    EXPECT_NE(r.err.find("'12a' is not a valid integer value"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("уже запущен"), std::string::npos) << r.err;
    EXPECT_NE(home.read("bdd/bd.ini").find("all_caunt=500"), std::string::npos);

    // The data folder goes away: the running program's load fails and so does the command.
    std::filesystem::remove_all(home / "data");
    auto failed = load(home);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_NE(failed.err.find("Не обнаружена папка с данными"), std::string::npos) << failed.err;
    // The same help as a --load of its own gives: which folder was looked for.
    EXPECT_NE(failed.err.find("Искали папку \"" + (home / "data").string() + "\""), std::string::npos) << failed.err;

    running.signal(SIGTERM);
    EXPECT_EQ(running.wait(20s), 0);
    EXPECT_FALSE(std::filesystem::exists(home / "pagetally-server.sock"));
    // With no program running, --load loads by itself again.
    home.write("data/pc1/HP LaserJet.txt", "600\r\n");
    auto alone = load(home);
    EXPECT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_NE(alone.out.find("Сколько принтеров в базе: "), std::string::npos) << alone.out;
    EXPECT_EQ(alone.err.find("уже запущен"), std::string::npos) << alone.err;
}

// The window, on the offscreen platform: the load runs in it and the figures come back.
TEST(LoadBesideRunningProgram, TheWindowLoadsForASecondProgram) {
    TempDir home;
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n[load]\r\ninterval_minutes=0\r\n");
    home.write("data/pc1/HP.txt", "300\r\n");
    ChildProcess window(PT_PROGRAM, {"--home", home.path().string()}, {"LC_ALL=C", "QT_QPA_PLATFORM=offscreen"});
    // The window prints nothing: its socket tells that it is up.
    for (int i = 0; i < 200 && !std::filesystem::exists(home / "pagetally-server.sock"); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(home / "pagetally-server.sock")) << window.errors();
    auto r = load(home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Сколько распечатано всего листов: 300\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Сколько принтеров в базе: 1\n"), std::string::npos) << r.out;
    window.signal(SIGTERM);
    window.wait(20s);
}
