// pagetally-server --load: one load of the data folder from a script.

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using pt::test::TempDir;

namespace {
// Runs one --load on the folder with LC_ALL=C in its environment and a 30-second limit; each test
// reads the exit code, standard output and standard error of the result.
pt::test::RunResult load(const TempDir& home) {
    return pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string(), "--load"}, 30s, {"LC_ALL=C"});
}
} // namespace

TEST(LoadCommand, PrintsTheSixFiguresAndPassesOverBadFiles) {
    TempDir home;
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n");
    // Only the first line of a report counts: the expected total takes 500 from this file and
    // ignores the line after it.
    home.write("data/pc1/HP LaserJet.txt", "500\r\nmore lines\r\n");
    home.write("data/pc1/Canon.txt", "250\n");
    home.write("data/PC2/hp laserjet.txt", "0\n");
    home.write("data/pc3/Broken.txt", "12a\n");
    home.write("data/pc3/Empty.txt", "");
    // Traced: 500 + 250 + 0 = 750 sheets, since Broken.txt and Empty.txt add nothing. Three
    // printers over two computers, pc1 and PC2. Only two kinds, because "HP LaserJet" and "hp
    // laserjet" are expected to count as one kind.
    auto r = load(home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Сколько распечатано всего листов: 750\n"
                     "Сколько пачек бумаги: 1,5\n"
                     "Сколько картриджей заменено: 0\n"
                     "Сколько принтеров в базе: 3\n"
                     "Сколько компьютеров с принтерами: 2\n"
                     "Сколько видов принтеров: 2\n");
    EXPECT_NE(r.err.find("Broken.txt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'12a' is not a valid integer value"), std::string::npos) << r.err;
    // The empty file is named by its full path, and its message ends the line.
    EXPECT_NE(r.err.find((home / "data/pc3/Empty.txt").string() + ": файл пуст\n"), std::string::npos) << r.err;

    // A second load over unchanged files counts no page twice.
    home.write("data/pc1/Canon.txt", "300\n");
    auto again = load(home);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("Сколько распечатано всего листов: 800\n"), std::string::npos) << again.out;
    auto bd = home.read("bdd/bd.ini");
    EXPECT_NE(bd.find("last_load_print=50"), std::string::npos);
}

TEST(LoadCommand, MissingDataFolderExitsOneAndChangesNothing) {
    TempDir home;
    // The folder is missing two levels deep. The message must name that exact path and where it is
    // set.
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "nowhere" / "deeper").string() + "\r\n");
    auto r = load(home);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Не обнаружена папка с данными\nИскали папку \"" + (home / "nowhere" / "deeper").string() +
                         "\"; её задаёт параметр adress_t раздела [bd] файла " + (home / "system.ini").string() +
                         " (в окне настроек: \"Откуда брать данные\").\n");
    // A failed load leaves no bd.ini behind.
    EXPECT_FALSE(std::filesystem::exists(home / "bdd" / "bd.ini"));

    // No folder set at all.
    TempDir bare;
    auto unset = load(bare);
    EXPECT_EQ(unset.exitCode, 1);
    EXPECT_EQ(unset.err, "Не обнаружена папка с данными\nПапка с данными не задана: её задаёт параметр adress_t "
                         "раздела [bd] файла " +
                             (bare / "system.ini").string() + " (в окне настроек: \"Откуда брать данные\").\n");
}

// A share that is not mounted: its folder is missing (start-up does not make it) or empty beside a table with rows.
// Either way the load says so, exits 1 and changes nothing.
TEST(LoadCommand, AnUnmountedShareExitsOneAndKeepsTheRows) {
    TempDir home;
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "share").string() + "\r\n");
    auto missing = load(home);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err.rfind("Не обнаружена папка с данными\nИскали папку \"" + (home / "share").string(), 0), 0u)
        << missing.err;
    // The load does not create the missing share folder.
    EXPECT_FALSE(std::filesystem::exists(home / "share"));

    home.write("share/pc1/HP.txt", "500\r\n");
    ASSERT_EQ(load(home).exitCode, 0);
    // This is bd.ini after a good load, kept to prove that the failing load below leaves it byte
    // for byte.
    const std::string side = home.read("bdd/bd.ini");
    std::filesystem::remove_all(home / "share");
    // The folder exists but holds no report. This is refused like a missing folder, so an
    // unmounted share cannot look like printers with no pages.
    std::filesystem::create_directory(home / "share");
    auto empty = load(home);
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "В папке с данными нет ни одного файла отчёта: загрузка не выполнена. Проверьте, подключена "
                         "ли папка " + (home / "share").string() + "\n");
    EXPECT_EQ(home.read("bdd/bd.ini"), side);
    home.write("share/pc1/HP.txt", "600\r\n");
    // After the empty run, the counter goes from 500 to 600. The total of 600 is the first load's
    // 500 plus 100, so the refused run lost nothing and counted nothing.
    auto back = load(home);
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_NE(back.out.find("Сколько распечатано всего листов: 600\n"), std::string::npos) << back.out;
}

TEST(LoadCommand, HelpNamesTheSettingOfTheDataFolder) {
    auto help = pt::test::runProgram(PT_PROGRAM, {"--help"}, 10s);
    EXPECT_EQ(help.exitCode, 0);
    // The help breaks its line between "файла" and "ПАПКА/system.ini", and the test expects that
    // break exactly.
    EXPECT_NE(help.out.find("adress_t раздела [bd] файла\nПАПКА/system.ini"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("ПАПКА/ftp"), std::string::npos) << help.out;
}

// Without a display the window cannot open: the program says so and how to run without one, and touches nothing.
TEST(WindowMode, WithoutADisplayTheProgramExitsWithAMessage) {
    TempDir home;
    // Each case sets or clears DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM so that no display can
    // be reached. Every case must give the same message and exit code 1.
    const struct {
        std::vector<std::string> env;
    } cases[] = {
        {{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}},
        {{"DISPLAY=", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"}},
        {{"DISPLAY", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=wayland"}},
        {{"DISPLAY=:4093", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}}, // set, but no X server answers on it
        {{"DISPLAY=:4093.0", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"}},
    };
    for (const auto& c : cases) {
        auto r = pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string()}, 30s, c.env);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, "Нет дисплея: запустите pagetally-server --headless для работы без окна\n");
        EXPECT_EQ(r.out, "");
    }
    // None of the five runs wrote anything into the program folder.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}
