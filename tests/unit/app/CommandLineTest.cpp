/*
 * Tests how the server's command line is parsed and how the program folder is chosen and locked.
 * Table-driven cases feed argument lists to CommandLine::parse and compare the mode, the home
 * folder, the stored arguments and the exact error text. Other tests check that errors and the
 * usage text are Russian by looking for Cyrillic lead bytes. The ProgramFolder tests change the
 * process umask and the HOME and XDG_DATA_HOME variables, then restore them at the end.
 */
#include "app/CommandLine.h"
#include "app/ProgramFolder.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/Error.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pt;

// For each case, parse must report an error exactly when error is true. Mode and home are compared
// only for accepted lines, so in cases with error true the mode shown is not checked.
TEST(CommandLine, ParsesModesAndHome) {
    using M = CommandLine::Mode;
    struct Case {
        std::vector<std::string> args;
        M mode;
        std::optional<std::string> home;
        bool error;
    } cases[] = {
        {{}, M::Window, std::nullopt, false},
        {{"--home", "/srv/pt"}, M::Window, "/srv/pt", false},
        {{"--home=/srv/pt", "--headless"}, M::Headless, "/srv/pt", false},
        {{"--load", "--home", "x"}, M::Load, "x", false},
        {{"--help"}, M::Help, std::nullopt, false},
        {{"--version"}, M::Version, std::nullopt, false},
        {{"--home"}, M::Window, std::nullopt, true},
        {{"--home", ""}, M::Window, std::nullopt, true},
        {{"--home=", "--headless"}, M::Headless, std::nullopt, true},
        {{"--headless", "--load"}, M::Load, std::nullopt, true},
        {{"--bogus"}, M::Window, std::nullopt, true},
        {{"--journal", "--home", "x"}, M::Journal, "x", false},
        {{"--cartridge", "replace", "pc1\\HP"}, M::Cartridge, std::nullopt, false},
        {{"--cartridge", "undo"}, M::Cartridge, std::nullopt, true},
        {{"--cartridge", "again", "pc1\\HP"}, M::Cartridge, std::nullopt, true},
        {{"--cartridge", "undo", "pc1\\HP", "--load"}, M::Load, std::nullopt, true},
        {{"--stats", "2026-01-01", "2026-12-31"}, M::Stats, std::nullopt, false},
        {{"--stats", "2026-01-01", "2026-12-31", "--by", "kind", "--home", "h"}, M::Stats, "h", false},
        {{"--by", "computer", "--stats", "2026-01-01", "2026-01-01"}, M::Stats, std::nullopt, false},
        {{"--stats", "2026-01-01"}, M::Stats, std::nullopt, true},
        {{"--stats", "2026-02-30", "2026-03-01"}, M::Stats, std::nullopt, true},
        {{"--stats", "2026-03-02", "2026-03-01"}, M::Stats, std::nullopt, true},
        {{"--stats", "2026-01-01", "2026-12-31", "--by", "room"}, M::Stats, std::nullopt, true},
        {{"--load", "--by", "printer"}, M::Load, std::nullopt, true},
        {{"--stats", "2026-01-01", "2026-12-31", "--load"}, M::Load, std::nullopt, true},
        {{"--notify-status", "--home", "h"}, M::NotifyStatus, "h", false},
        {{"--notify-test"}, M::NotifyTest, std::nullopt, false},
        {{"--notify-test", "--home", "h"}, M::NotifyTest, "h", false},
        {{"--notify-test", "mail", "--load"}, M::Load, std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto cl = CommandLine::parse(c.args);
        EXPECT_EQ(!cl.error.empty(), c.error) << testing::PrintToString(c.args);
        if (c.error)
            continue;
        EXPECT_EQ(cl.mode, c.mode) << testing::PrintToString(c.args);
        // The home is compared as a string, or as nullopt when no --home was given.
        EXPECT_EQ(cl.home ? std::optional<std::string>(cl.home->string()) : std::nullopt, c.home);
    }
    // The channel after --notify-test is optional. When given it is stored. When absent it stays
    // empty, even if --home follows.
    EXPECT_EQ(CommandLine::parse({"--notify-test", "webhook"}).notifyChannel, "webhook");
    EXPECT_EQ(CommandLine::parse({"--notify-test", "--home", "h"}).notifyChannel, "");
}

// The exact message each option gives when its arguments are missing or wrong, and what it stores when they fit.
TEST(CommandLine, EachOptionsArgumentsAndMessage) {
    // error is the exact text expected, and empty means the line must be accepted. stored is
    // checked only in that case.
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string stored; ///< action and its arguments, month, range or channel, as "what:argument;argument"
    };
    auto stored = [](const CommandLine& cl) {
        std::string out = cl.action + ":";
        for (const std::string& a : cl.actionArgs)
            out += a + ";";
        return out + cl.reportMonth + cl.reportFile.string() + cl.snmpRange + (cl.snmpAdd ? "+add" : "") +
               cl.notifyChannel + (cl.statsOrg ? "org " + cl.statsBy : "");
    };
    // Each option's message for wrong arguments, shared by every case that misuses that option.
    const std::string department = "--department: нужно set \"КОМПЬЮТЕР\" \"ОТДЕЛ\", clear \"КОМПЬЮТЕР\" или list";
    const std::string price =
        "--price: нужно set \"ВИД\" ЦЕНА, set \"ВИД\" cartridge ЦЕНА РЕСУРС, clear \"ВИД\" или list";
    const std::string report = "после --report нужны month, месяц в виде ГГГГ-ММ и файл (.xlsx, .html или .csv)";
    const std::string discover = "после --snmp-discover нужен диапазон адресов, например 192.168.1.0/24";
    // The cases also pin down ordering rules. --add is accepted only after --snmp-discover's
    // range, and --by only with --stats. --org requires --stats, and --by office requires --org. A
    // second mode option gives the incompatible-parameters message naming that option.
    const Case cases[] = {
        {{"--department", "set", "pc1", "Бухгалтерия"}, "", "set:pc1;Бухгалтерия;"},
        {{"--department", "clear", "pc1", "--home", "h"}, "", "clear:pc1;"},
        {{"--department", "list"}, "", "list:"},
        {{"--department", "set", "pc1"}, department, ""},
        {{"--department", "set", "pc1", "A", "cartridge"}, "неизвестный параметр: cartridge", ""},
        {{"--department"}, department, ""},
        {{"--department", "move", "pc1"}, department, ""},
        {{"--price", "set", "HP", "1.35"}, "", "set:HP;1.35;"},
        {{"--price", "set", "HP", "cartridge", "5000", "3000"}, "", "set:HP;cartridge;5000;3000;"},
        {{"--price", "set", "HP", "cartridge", "5000"}, price, ""},
        {{"--price", "clear"}, price, ""},
        {{"--price", "list", "--load"}, "несовместимые параметры: --load", ""},
        {{"--report", "month", "2026-03", "март.xlsx"}, "", ":2026-03март.xlsx"},
        {{"--report", "month", "2026-13", "март.xlsx"}, report, ""},
        {{"--report", "year", "2026-03", "март.xlsx"}, report, ""},
        {{"--report", "month", "2026-03", ""}, report, ""},
        {{"--report", "month", "2026-03"}, report, ""},
        {{"--snmp-discover", "192.168.1.0/24", "--add"}, "", ":192.168.1.0/24+add"},
        {{"--snmp-discover", "--add"}, discover, ""},
        {{"--snmp-discover", ""}, discover, ""},
        {{"--snmp-discover"}, discover, ""},
        {{"--add", "--snmp-discover", "10.0.0.0/30"}, "неизвестный параметр: --add", ""},
        {{"--snmp-poll", "--add"}, "неизвестный параметр: --add", ""},
        {{"--notify-test", "telegram"}, "", ":telegram"},
        {{"--stats", "2026-01-01", "2026-01-31", "--org", "--by", "office"}, "", ":org office"},
        {{"--stats", "2026-01-01", "2026-01-31", "--by", "office"}, "--by office задаётся только вместе с --org", ""},
        {{"--org", "--load"}, "--org задаётся только вместе с --stats", ""},
        {{"--central-status", "--by", "kind"}, "--by задаётся только вместе с --stats", ""},
        {{"--by"}, "после --by нужно printer, computer, kind или department (с --org также office)", ""},
        {{"--export", "xlsx", "a.xlsx", "--export-journal", "csv", "b.csv"}, "несовместимые параметры: --export-journal",
         ""},
        {{"--export-journal", "pdf", "a.pdf"}, "после --export-journal нужны формат (html, csv или xlsx) и файл", ""},
        {{"--web-password", "--repair-side-file"}, "несовместимые параметры: --repair-side-file", ""},
        {{"--home=", "--load"}, "после --home нужна папка", ""},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE attaches the arguments to any failure inside this iteration.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine cl = CommandLine::parse(c.args);
        EXPECT_EQ(cl.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(stored(cl), c.stored);
        }
    }
}

namespace {
// Finds a lead byte anywhere in the text, so a true result says only that some Cyrillic is
// present, not that every word is Russian.
bool hasCyrillic(const std::string& text) {
    // Cyrillic letters are two bytes in UTF-8, led by 0xD0 or 0xD1.
    return text.find('\xD0') != std::string::npos || text.find('\xD1') != std::string::npos;
}
} // namespace

TEST(CommandLine, ErrorsTellTheUserInRussian) {
    // Each list is one kind of mistake: a missing or empty value, clashing modes, an unknown
    // option, a bad format, a wrong date order, a bad grouping or a missing printer.
    const std::vector<std::vector<std::string>> wrong = {
        {"--home"},
        {"--home", ""},
        {"--headless", "--load"},
        {"--bogus"},
        {"--export", "pdf", "out.pdf"},
        {"--export-journal", "html"},
        {"--stats", "2026-01-01"},
        {"--stats", "2026-03-02", "2026-03-01"},
        {"--stats", "2026-01-01", "2026-12-31", "--by", "room"},
        {"--load", "--by", "printer"},
        {"--cartridge", "undo"},
    };
    for (const auto& args : wrong) {
        auto cl = CommandLine::parse(args);
        // ASSERT stops the test at the first list that is accepted, since an empty error has no
        // text to check.
        ASSERT_FALSE(cl.error.empty()) << testing::PrintToString(args);
        EXPECT_TRUE(hasCyrillic(cl.error)) << cl.error;
    }
}

TEST(CommandLine, UsageIsRussianBesideTheOptionNames) {
    // A line of the usage is a command's form, its explanation, or both, two or more spaces apart; every
    // explanation is Russian, and every form is the program's name with its options.
    std::istringstream text(CommandLine::usage());
    // Counts the lines that are command forms, and at least eight must exist.
    int forms = 0;
    for (std::string line; std::getline(text, line);) {
        // Leading spaces are skipped, and lines of spaces only have nothing to check.
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        std::string explanation = line.substr(start);
        // A line starting with the program's name is a form. Its explanation is whatever follows
        // the first double space, so a form ending in "  Russian text" keeps that part. A form
        // with no gap, or only spaces after it, is skipped.
        if (explanation.rfind("pagetally-server", 0) == 0) {
            ++forms;
            const auto gap = explanation.find("  ");
            explanation = gap == std::string::npos ? std::string() : explanation.substr(gap);
            if (explanation.find_first_not_of(' ') == std::string::npos)
                continue;
        }
        // Any line that is not a form is checked whole as explanation, so continuation lines must
        // be Russian as well.
        EXPECT_TRUE(hasCyrillic(explanation)) << line;
    }
    // A lower bound, not an exact count, so adding forms keeps the test passing.
    EXPECT_GE(forms, 8);
}

TEST(CommandLine, CartridgeTakesItsActionAndPrinter) {
    // The printer name keeps its backslashes as given, and a --home after it does not disturb the
    // cartridge's action or printer.
    auto replace = CommandLine::parse({"--cartridge", "replace", "a\\b\\Epson", "--home", "/srv"});
    EXPECT_EQ(replace.cartridgeAction, CommandLine::CartridgeAction::Replace);
    EXPECT_EQ(replace.printer, "a\\b\\Epson");
    EXPECT_EQ(CommandLine::parse({"--cartridge", "undo", "pc\\HP"}).cartridgeAction,
              CommandLine::CartridgeAction::Undo);
}

TEST(ProgramFolder, HomeIsMadeWhenMissing) {
    pt::test::TempDir dir;
    // The program path does not exist, so the folder comes from the home alone, including the
    // missing parents a and b.
    auto folder = resolveProgramFolder(dir / "a" / "b", "/nonexistent/pagetally-server");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The result is compared with the home in lexically normal form.
    EXPECT_EQ(folder, (dir / "a" / "b").lexically_normal());
}

TEST(ProgramFolder, OneHolderAtATimeThroughALockFileForTheUserAlone) {
    pt::test::TempDir dir;
    // A zero umask makes the final 0600 check test the mode the code sets itself, rather than one
    // cut down by the runner's mask.
    const mode_t oldMask = ::umask(0);
    {
        // Within one process a second lock fails while the first is held, and both are released at
        // the end of the block.
        InstanceLock first(dir.path());
        ASSERT_TRUE(first.acquired());
        InstanceLock second(dir.path());
        EXPECT_FALSE(second.acquired());
    }
    ::umask(oldMask);
    // Another user's lock on the folder itself no longer keeps the program out.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    InstanceLock again(dir.path());
    EXPECT_TRUE(again.acquired()) << "the lock goes with its holder, and a lock on the folder is none";
    ::close(folder);
    struct stat info {};
    // The lock file stays on disk after release, and its mode must be exactly 0600, even with
    // umask 0.
    ASSERT_EQ(::stat((dir / kInstanceLockName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ProgramFolder, WithoutHomeAFolderOfTheUsersOwnAndNeverTmp) {
    pt::test::TempDir dir;
    const auto exeDir = dir / "bin";
    std::filesystem::create_directories(exeDir);
    // HOME and XDG_DATA_HOME are saved for restoring. Unsetting XDG_DATA_HOME makes the folder
    // depend on HOME alone.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", (dir / "home").c_str(), 1);
    // With umask 0, the 0700 check under root sees the mode the code chose.
    const mode_t oldMask = ::umask(0);
    // With no --home, the answer depends on which user runs the test.
    const auto folder = resolveProgramFolder(std::nullopt, exeDir / "pagetally-server");
    if (::geteuid() == 0) {
        // Root never writes beside a program others may run.
        EXPECT_EQ(folder, dir / "home" / ".local" / "share" / "pagetally-server");
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    } else {
        EXPECT_EQ(folder, exeDir);
    }
    // No home at all: the program says so instead of working in /tmp.
    ::unsetenv("HOME");
    std::string message;
    // Without HOME the call must throw a pt::Error naming the home folder and the --home option.
    // If it does not throw, message stays empty and both checks fail.
    try {
        resolveProgramFolder(std::nullopt, "/nonexistent/pagetally-server");
    } catch (const pt::Error& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("домашняя папка"), std::string::npos) << message;
    EXPECT_NE(message.find("--home"), std::string::npos) << message;
    ::umask(oldMask);
    // A variable that was unset or empty before stays unset, because an empty saved value is not
    // put back.
    if (!oldHome.empty())
        ::setenv("HOME", oldHome.c_str(), 1);
    if (!oldData.empty())
        ::setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}
