/*
 * Tests SettingsModel, which loads fields from system.ini and pagetally.ini in a program folder,
 * lets them be edited, and saves them back, starting or stopping a built-in FTP server through a
 * switch and copying pagetally.ini for the agents. The fixture builds one model lazily over a
 * temporary folder, a LiveSettings, a RecordingFtpSwitch that logs "start" and "stop" with the
 * settings passed, and an address lookup a test can make throw. Helpers read single keys back from
 * either file, yielding a marker when the key is absent. The cases cover parsing rules, the order
 * of reads, writes and server calls, failure handling, file modes and the server's bounds.
 */
#include "settings/SettingsModel.h"

#include "common/Error.h"
#include "settings/IniDocument.h"
#include "support/RecordingFtpSwitch.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <vector>

using namespace pt;
using pt::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A documentation-range address returned by the lookup; expectations compare the shown and written
// server address against it.
constexpr const char* kAddress = "192.0.2.10";
// Returned by sys and cli for a missing key, so an absent key can be told apart from one written
// with an empty value.
constexpr const char* kAbsent = "<absent>";

using pt::test::RecordingFtpSwitch;

class SettingsModelTest : public ::testing::Test {
protected:
    // Built on first call and reused afterwards; the lookup lambda reads addressError each time it
    // runs, so a test may set it any time before the lookup happens.
    SettingsModel& model() {
        if (!m_model)
            m_model.emplace(dir.path(), live, ftp, [this] {
                if (addressError)
                    throw Error("Cannot find the address of host \"nowhere\"");
                return std::string(kAddress);
            });
        return *m_model;
    }
    std::string sys(const char* section, const char* key) const {
        // Each call reloads the file from disk, so it sees whatever the last load or save wrote
        // there.
        return IniDocument::load(dir / "system.ini").read(section, key, kAbsent);
    }
    std::string cli(const char* section, const char* key) const {
        return IniDocument::load(dir / "pagetally.ini").read(section, key, kAbsent);
    }
    // The folder the model is expected to use for the built-in server: "ftp" directly under the
    // program folder.
    std::string ftpFolder() const { return (dir / "ftp").string(); }

    TempDir dir;
    LiveSettings live;
    RecordingFtpSwitch ftp;
    bool addressError = false;

private:
    // Held in an optional so model() can construct it on demand after the members it refers to
    // exist.
    std::optional<SettingsModel> m_model;
};

using F = SettingsField;

// With neither file present a load writes nothing and makes no folder; number fields show "0" and
// no log item is chosen.
TEST_F(SettingsModelTest, NoFilesLeaveEveryFieldEmptyAndTheServerOff) {
    model().load();
    for (F f : {F::DataFolder, F::AgentLogFolder, F::FtpAddress, F::FtpPort, F::FtpLogin, F::FtpPassword,
                F::AgentIgnoredPrinters})
        EXPECT_EQ(model().text(f), "") << fieldInfo(f).name;
    for (F f : {F::AgentCopyPrintedFiles, F::BuiltInFtp, F::AgentDeleteLogsWithFile, F::AgentSendByFtp,
                F::AgentLocalPrintersOnly})
        EXPECT_FALSE(model().isChecked(f)) << fieldInfo(f).name;
    EXPECT_EQ(model().logItem(), SettingsModel::kNoItem);
    EXPECT_EQ(model().text(F::AgentDeleteAfterDays), "0");
    EXPECT_EQ(model().text(F::SyncIntervalMinutes), "0");
    EXPECT_TRUE(model().isEnabled(F::DataFolder));
    // The box is off at load, so the switch gets neither a start nor a stop.
    EXPECT_TRUE(ftp.calls.empty());
    EXPECT_FALSE(fs::exists(dir / "system.ini"));
    EXPECT_FALSE(fs::exists(dir / "pagetally.ini"));
    EXPECT_FALSE(fs::exists(dir / "ftp"));
}

// The first save creates both files from defaults plus the two typed numbers.
TEST_F(SettingsModelTest, FirstSaveWritesEveryKeyExceptTheUnchosenLogItem) {
    model().load();
    model().setText(F::FtpPort, "2121");
    model().setText(F::SyncIntervalMinutes, "15");
    model().save();

    struct Expected {
        bool system;
        const char* section;
        const char* key;
        const char* value;
    };
    // Each row names the file (system.ini when true), section, key and expected value; port and
    // interval go to both files, and "log name files date" stays absent because no log item was
    // chosen.
    const Expected expected[] = {
        {true, "bd", "adress_t", ""},
        {true, "ftp_server", "server", ""},
        {true, "ftp_server", "port", "2121"},
        {true, "ftp_server", "login", ""},
        {true, "ftp_server", "password", ""},
        {true, "ftp_server", "time", "15"},
        {true, "ftp_server", "active", "false"},
        {false, "dir_log", "log", ""},
        {false, "dir_log", "log name files date", kAbsent},
        {false, "dir_log", "Print the file", "no"},
        {false, "dir_log", "del Print the file", "0"},
        {false, "dir_log", "clear_log", "no"},
        {false, "FTP", "true", "no"},
        {false, "FTP", "server", ""},
        {false, "FTP", "port", "2121"},
        {false, "FTP", "login", ""},
        {false, "FTP", "password", ""},
        {false, "FTP", "time", "15"},
        {false, "false_monitoring", "monitoring_loc_pc", "no"},
        {false, "false_monitoring", "false_printer", ""},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(e.system ? sys(e.section, e.key) : cli(e.section, e.key), e.value) << e.section << "/" << e.key;
    // The key "true" of section FTP is spelled as a key name, not a value.
    EXPECT_NE(dir.read("pagetally.ini").find("true=no"), std::string::npos);
    // Saving with the box off calls stop once, even though nothing had been started.
    EXPECT_EQ(ftp.calls, std::vector<std::string>{"stop"});
}

// A data folder that is missing at start-up (a share not mounted) stays missing with the built-in server off, so
// that the load can say so; with the server on, its folder is made.
TEST_F(SettingsModelTest, StartUpMakesOnlyTheBuiltInServersFolder) {
    // The file uses CRLF line ends, which the load accepts.
    dir.write("system.ini", "[bd]\r\nadress_t=" + (dir / "share").string() + "\r\n");
    model().load();
    EXPECT_EQ(model().text(F::DataFolder), (dir / "share").string());
    EXPECT_FALSE(fs::exists(dir / "share"));
    // The same model loads again, now with the server switched on.
    dir.write("system.ini", "[bd]\r\nadress_t=" + (dir / "share").string() + "\r\n[ftp_server]\r\nactive=true\r\n");
    model().load();
    EXPECT_TRUE(fs::is_directory(dir / "ftp"));
    // The share is still not made: with the box on, the data folder is replaced by the FTP folder,
    // which is the only one created.
    EXPECT_FALSE(fs::exists(dir / "share"));
}

TEST_F(SettingsModelTest, SavedFieldsComeBackAtTheNextStart) {
    fs::create_directory(dir / "data");
    model().load();
    model().setText(F::DataFolder, (dir / "data").string());
    model().setText(F::AgentLogFolder, "C:\\Логи");
    // Item 1 is the one stored as "no"; item 0 is stored as "yes".
    model().setLogItem(1);
    model().setChecked(F::AgentCopyPrintedFiles, true);
    // A negative day count is stored and read back unchanged, since the number fields take signed
    // integers.
    model().setText(F::AgentDeleteAfterDays, "-7");
    model().setChecked(F::AgentDeleteLogsWithFile, true);
    model().setChecked(F::AgentSendByFtp, true);
    model().setText(F::FtpAddress, "printhost");
    model().setText(F::FtpPort, "2121");
    model().setText(F::FtpLogin, "agent");
    model().setText(F::FtpPassword, "Secret Word");
    model().setText(F::SyncIntervalMinutes, "30");
    model().setChecked(F::AgentLocalPrintersOnly, true);
    model().setText(F::AgentIgnoredPrinters, "PDF, Fax");
    model().save();

    // A second model with its own LiveSettings and switch can only see what the saved files hold.
    LiveSettings live2;
    RecordingFtpSwitch ftp2;
    SettingsModel again(dir.path(), live2, ftp2, [] { return std::string(kAddress); });
    again.load();
    for (F f : {F::DataFolder, F::AgentLogFolder, F::AgentDeleteAfterDays, F::FtpAddress, F::FtpPort, F::FtpLogin,
                F::FtpPassword, F::SyncIntervalMinutes, F::AgentIgnoredPrinters})
        EXPECT_EQ(again.text(f), model().text(f)) << fieldInfo(f).name;
    for (F f : {F::AgentCopyPrintedFiles, F::AgentDeleteLogsWithFile, F::AgentSendByFtp, F::AgentLocalPrintersOnly})
        EXPECT_TRUE(again.isChecked(f)) << fieldInfo(f).name;
    // The box was never ticked, so it comes back off.
    EXPECT_FALSE(again.isChecked(F::BuiltInFtp));
    EXPECT_EQ(again.logItem(), 1);
    // The load passes the data folder on to LiveSettings.
    EXPECT_EQ(live2.dataFolder(), (dir / "data").string());
    // The box is off at this load, so the switch is not called.
    EXPECT_TRUE(ftp2.calls.empty());
}

TEST_F(SettingsModelTest, SwitchOnAtStartUpAnnouncesThisMachineAsTheFtpServer) {
    dir.write("system.ini", "[ftp_server]\r\nactive=true\r\nport=2121\r\nserver=old\r\n");
    dir.write("pagetally.ini", "[FTP]\r\nserver=10.0.0.1\r\nlogin=agent\r\n");
    model().load();
    EXPECT_TRUE(model().isChecked(F::BuiltInFtp));
    EXPECT_EQ(model().text(F::FtpAddress), kAddress);
    EXPECT_EQ(sys("ftp_server", "server"), kAddress);
    // The load writes the looked-up address into both files, not only into the field.
    EXPECT_EQ(cli("FTP", "server"), kAddress);
    EXPECT_EQ(sys("ftp_server", "active"), "true");
    EXPECT_EQ(model().text(F::DataFolder), ftpFolder());
    // While the box is on, the data folder field is locked to the FTP folder.
    EXPECT_FALSE(model().isEnabled(F::DataFolder));
    EXPECT_TRUE(fs::is_directory(dir / "ftp"));
    EXPECT_EQ(live.dataFolder(), ftpFolder());
    EXPECT_EQ(ftp.calls, std::vector<std::string>{"start"});
    // The server got the settings as loaded, with the address the agents are told.
    const FtpSettings expected{
        .root = ftpFolder(), .login = "agent", .password = "", .port = 2121, .agentsAddress = kAddress};
    EXPECT_EQ(ftp.settings, expected);
}

// The switch is on when "true" occurs anywhere in the value, matched case-sensitively: "not true"
// and "xtruex" count, "TRUE" and "True" do not.
TEST_F(SettingsModelTest, SwitchIsOnWhenActiveContainsTrueInLowerCase) {
    const struct {
        const char* active;
        bool on;
    } cases[] = {{"true", true},  {"not true", true}, {"xtruex", true}, {"TRUE", false},
                 {"True", false}, {"false", false},   {"yes", false},   {"", false}};
    for (const auto& c : cases) {
        TempDir folder;
        folder.write("system.ini", std::string("[ftp_server]\nactive=") + c.active + "\n");
        LiveSettings l;
        RecordingFtpSwitch s;
        SettingsModel m(folder.path(), l, s, [] { return std::string(kAddress); });
        m.load();
        EXPECT_EQ(m.isChecked(F::BuiltInFtp), c.on) << c.active;
        // Exactly one start when on, and no call at all when off.
        EXPECT_EQ(s.calls.size(), c.on ? 1u : 0u) << c.active;
        // SettingsFiles reads the same switch state directly from the folder.
        EXPECT_EQ(SettingsFiles(folder.path()).builtInFtpOn(), c.on) << c.active;
    }
}

TEST_F(SettingsModelTest, OnlyExactYesOrNoChangesABoxOrTheLogItem) {
    const struct {
        const char* value;
        std::optional<bool> on; // nullopt: the field keeps what it held
    } cases[] = {{"yes", true},
                 {"no", false},
                 {"Yes", std::nullopt},
                 {"NO", std::nullopt},
                 {"yes ", true} /* values are read trimmed */,
                 {"true", std::nullopt},
                 {"1", std::nullopt},
                 {"", std::nullopt}};
    // Each value is tried with both prior states, so a value that changes nothing can be told
    // apart from one that sets a state.
    for (const auto& c : cases) {
        for (bool before : {false, true}) {
            TempDir folder;
            folder.write("pagetally.ini", std::string("[dir_log]\nPrint the file=") + c.value +
                                              "\nlog name files date=" + c.value + "\n[FTP]\ntrue=" + c.value + "\n");
            LiveSettings l;
            RecordingFtpSwitch s;
            // No lookup is passed; these cases never tick the built-in server box.
            SettingsModel m(folder.path(), l, s);
            m.setChecked(F::AgentCopyPrintedFiles, before);
            m.setChecked(F::AgentSendByFtp, before);
            m.setLogItem(before ? 1 : SettingsModel::kNoItem);
            m.load();
            const bool expectedBox = c.on.value_or(before);
            // "yes" selects item 0 and "no" item 1; any other value leaves what was set before the
            // load, e.g. "Yes" with before true keeps item 1 and with before false keeps kNoItem.
            const int expectedItem = c.on ? (*c.on ? 0 : 1) : (before ? 1 : SettingsModel::kNoItem);
            EXPECT_EQ(m.isChecked(F::AgentCopyPrintedFiles), expectedBox) << c.value << " before " << before;
            EXPECT_EQ(m.isChecked(F::AgentSendByFtp), expectedBox) << c.value << " before " << before;
            EXPECT_EQ(m.logItem(), expectedItem) << c.value << " before " << before;
        }
    }
}

TEST_F(SettingsModelTest, HandEditedFilesAreReadWhateverTheLetterCaseAndKeyOrder) {
    // Sections and keys in capitals or mixed case, with the sections and keys in a different order
    // from what a save writes.
    dir.write("system.ini", "[FTP_SERVER]\nPORT=21\nACTIVE=true\n[BD]\nAdress_T=" + (dir / "data").string() + "\n");
    dir.write("pagetally.ini", "[False_Monitoring]\nFALSE_PRINTER=Fax\nMonitoring_Loc_PC=yes\n"
                               "[ftp]\nSERVER=far\nTIME=5\nPassword=pw\nLOGIN=agent\nPort=2121\nTRUE=yes\n"
                               "[DIR_LOG]\nclear_LOG=yes\nDEL PRINT THE FILE=3\nprint THE file=yes\n"
                               "LOG NAME FILES DATE=no\nLog=D:\\logs\n");
    model().load();
    EXPECT_TRUE(model().isChecked(F::BuiltInFtp));
    EXPECT_FALSE(fs::exists(dir / "data"));      // not made: the box replaced it with the FTP folder
    EXPECT_TRUE(fs::is_directory(dir / "ftp"));
    EXPECT_EQ(model().text(F::AgentLogFolder), "D:\\logs");
    // "LOG NAME FILES DATE=no" selects item 1.
    EXPECT_EQ(model().logItem(), 1);
    EXPECT_TRUE(model().isChecked(F::AgentCopyPrintedFiles));
    EXPECT_EQ(model().text(F::AgentDeleteAfterDays), "3");
    // clear_LOG is the key behind AgentDeleteLogsWithFile.
    EXPECT_TRUE(model().isChecked(F::AgentDeleteLogsWithFile));
    // TRUE=yes in the ftp section ticks AgentSendByFtp.
    EXPECT_TRUE(model().isChecked(F::AgentSendByFtp));
    EXPECT_EQ(model().text(F::FtpPort), "2121");
    EXPECT_EQ(model().text(F::FtpLogin), "agent");
    EXPECT_EQ(model().text(F::FtpPassword), "pw");
    EXPECT_EQ(model().text(F::SyncIntervalMinutes), "5");
    EXPECT_TRUE(model().isChecked(F::AgentLocalPrintersOnly));
    EXPECT_EQ(model().text(F::AgentIgnoredPrinters), "Fax");
    // The load's writes update the keys as the file spells them instead of adding a second key.
    const std::string client = dir.read("pagetally.ini");
    // No lowercase server key was added beside the existing SERVER key.
    EXPECT_EQ(client.find("server="), std::string::npos);
    // SERVER=far became the looked-up address in place, still followed by TIME, and keeps the
    // file's own LF line ends.
    EXPECT_NE(client.find("[ftp]\nSERVER=192.0.2.10\nTIME=5\n"), std::string::npos);
    EXPECT_EQ(cli("FTP", "server"), kAddress);
    EXPECT_EQ(sys("ftp_server", "active"), "true");
    EXPECT_EQ(dir.read("system.ini").find("active="), std::string::npos); // ACTIVE=true rewritten in place
}

// Decimal values with leading blanks and hex in "$" or "0x" form are read; anything else,
// including an empty value or a fraction, keeps the 9 set before the load, e.g. "$1F" shows 31 and
// "1.5" shows 9.
TEST_F(SettingsModelTest, NumberFieldsReadIntegersAndKeepTheirValueOtherwise) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"12", "12"}, {"  -4", "-4"}, {"$1F", "31"}, {"0x10", "16"}, {"abc", "9"}, {"", "9"}, {"1.5", "9"}};
    for (const auto& c : cases) {
        TempDir folder;
        folder.write("pagetally.ini", std::string("[dir_log]\ndel Print the file=") + c.stored + "\n");
        LiveSettings l;
        RecordingFtpSwitch s;
        SettingsModel m(folder.path(), l, s);
        m.setText(F::AgentDeleteAfterDays, "9");
        m.load();
        EXPECT_EQ(m.text(F::AgentDeleteAfterDays), c.shown) << c.stored;
    }
}

// Text that is not an integer is saved as 0; the interval lands in the time key of both files.
TEST_F(SettingsModelTest, NumberFieldWithLettersIsSavedAsZero) {
    model().load();
    model().setText(F::AgentDeleteAfterDays, "abc");
    model().setText(F::SyncIntervalMinutes, "12x");
    model().save();
    EXPECT_EQ(cli("dir_log", "del Print the file"), "0");
    EXPECT_EQ(cli("FTP", "time"), "0");
    EXPECT_EQ(sys("ftp_server", "time"), "0");
}

// A stored value that is neither yes nor no leaves the log item unchosen, so the save leaves the
// key as it was; choosing item 0 writes "yes".
TEST_F(SettingsModelTest, UnchosenLogItemKeepsTheStoredValue) {
    dir.write("pagetally.ini", "[dir_log]\nlog name files date=maybe\n");
    model().load();
    model().save();
    EXPECT_EQ(cli("dir_log", "log name files date"), "maybe");
    model().setLogItem(0);
    model().save();
    EXPECT_EQ(cli("dir_log", "log name files date"), "yes");
}

// Ticking the box makes the FTP folder, points the data folder and LiveSettings at it, locks the
// field and shows the looked-up address instead of the typed one.
TEST_F(SettingsModelTest, TickingTheBuiltInFtpBoxPointsTheDataFolderAtTheFtpFolder) {
    model().load();
    model().setText(F::DataFolder, "/somewhere/else");
    model().setText(F::FtpAddress, "printhost");
    model().setChecked(F::BuiltInFtp, true);
    EXPECT_TRUE(fs::is_directory(dir / "ftp"));
    EXPECT_EQ(model().text(F::DataFolder), ftpFolder());
    EXPECT_EQ(live.dataFolder(), ftpFolder());
    EXPECT_FALSE(model().isEnabled(F::DataFolder));
    EXPECT_EQ(model().text(F::FtpAddress), kAddress);

    // Clearing the box unlocks the field but keeps the folder and address it set.
    model().setChecked(F::BuiltInFtp, false);
    EXPECT_TRUE(model().isEnabled(F::DataFolder));
    EXPECT_EQ(model().text(F::DataFolder), ftpFolder());
    EXPECT_EQ(model().text(F::FtpAddress), kAddress);
    // Ticking again with the folder already there is no error.
    model().setChecked(F::BuiltInFtp, true);
    EXPECT_FALSE(model().isEnabled(F::DataFolder));
    // The box alone writes nothing and leaves the server as it was.
    EXPECT_TRUE(ftp.calls.empty());
    EXPECT_FALSE(fs::exists(dir / "system.ini"));
    EXPECT_FALSE(fs::exists(dir / "pagetally.ini"));
}

TEST(SettingsModelFolder, FtpFolderHasNoTrailingSeparatorWhenTheProgramFolderHasOne) {
    TempDir dir;
    LiveSettings live;
    // No server calls are inspected in this test.
    NullFtpSwitch ftp;
    // The program folder is given with a trailing "/", which must not lead to a doubled separator
    // in the FTP folder path.
    SettingsModel model(dir.path().string() + "/", live, ftp, [] { return std::string(kAddress); });
    model.setChecked(F::BuiltInFtp, true);
    EXPECT_EQ(model.text(F::DataFolder), (dir / "ftp").string());
}

TEST_F(SettingsModelTest, TypingChangesTheLoadsDataFolderAtOnceAndTheServerOnlyAtTheSave) {
    dir.write("system.ini", "[ftp_server]\nactive=true\nport=21\n");
    dir.write("pagetally.ini", "[FTP]\nlogin=agent\npassword=pw\nport=21\n");
    model().load();
    const FtpSettings loaded = ftp.settings;
    EXPECT_EQ(loaded.login, "agent");
    EXPECT_EQ(loaded.password, "pw");
    // Edits before a save: the data folder reaches LiveSettings at once, while the box, login and
    // password do not reach the server.
    model().setChecked(F::BuiltInFtp, false);
    model().setText(F::FtpLogin, "");
    model().setText(F::FtpPassword, "");
    model().setText(F::DataFolder, "/");
    EXPECT_EQ(live.dataFolder(), "/");
    EXPECT_EQ(ftp.calls, std::vector<std::string>{"start"});
    // The server still holds exactly what the load gave it.
    EXPECT_EQ(ftp.settings, loaded);
    model().setChecked(F::BuiltInFtp, true);
    model().setText(F::FtpLogin, "agent2");
    model().setText(F::FtpPassword, "pw2");
    model().save();
    // Saving with the box on starts the server again with the new account, although it was already
    // started by the load.
    EXPECT_EQ(ftp.calls, (std::vector<std::string>{"start", "start"}));
    // The root is the FTP folder, because ticking the box replaced the "/" typed earlier.
    EXPECT_EQ(ftp.settings.root, ftpFolder());
    EXPECT_EQ(ftp.settings.login, "agent2");
    EXPECT_EQ(ftp.settings.password, "pw2");
}

TEST_F(SettingsModelTest, SaveWithTheBoxTickedStartsTheServerAndShowsThisMachine) {
    model().load();
    model().setText(F::FtpPort, "2121");
    model().setChecked(F::BuiltInFtp, true);
    // Typed after ticking; the save still leaves the looked-up address in the field.
    model().setText(F::FtpAddress, "typed host");
    model().save();
    EXPECT_EQ(ftp.calls, std::vector<std::string>{"start"});
    EXPECT_EQ(sys("ftp_server", "active"), "true");
    EXPECT_EQ(SettingsFiles(dir.path()).builtInFtpPort(), 2121); // what the switch reads when it starts
    EXPECT_EQ(model().text(F::FtpAddress), kAddress);
    // The address shown is not written again by this save.
    EXPECT_EQ(sys("ftp_server", "server"), "typed host");
    EXPECT_EQ(cli("FTP", "server"), "typed host");
}

TEST_F(SettingsModelTest, ClearingTheBoxAndSavingStopsTheServer) {
    // The server starts at this load, so the save below must stop it.
    dir.write("system.ini", "[ftp_server]\nactive=true\n");
    model().load();
    model().setChecked(F::BuiltInFtp, false);
    model().save();
    EXPECT_EQ(ftp.calls, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(sys("ftp_server", "active"), "false");
    EXPECT_TRUE(model().isEnabled(F::DataFolder));
    // The data folder the box set is kept and saved as adress_t after the box is cleared.
    EXPECT_EQ(sys("bd", "adress_t"), ftpFolder());
}

TEST_F(SettingsModelTest, AgentsCopyEqualsTheWorkingCopyAfterEachSave) {
    model().load();
    model().setChecked(F::BuiltInFtp, true);
    model().setText(F::FtpPort, "2121");
    model().setText(F::FtpLogin, "agent");
    model().save();
    // With the box on, each save also writes the agents' copy into the FTP folder.
    ASSERT_TRUE(fs::exists(dir / "ftp" / "pagetally.ini"));
    EXPECT_EQ(dir.read("ftp/pagetally.ini"), dir.read("pagetally.ini"));
    // A Cyrillic login checks that non-ASCII text comes through the copy byte for byte.
    model().setText(F::FtpLogin, "другой агент");
    model().save();
    EXPECT_EQ(dir.read("ftp/pagetally.ini"), dir.read("pagetally.ini"));
    EXPECT_EQ(IniDocument::load(dir / "ftp" / "pagetally.ini").read("FTP", "login"), "другой агент");
}

TEST_F(SettingsModelTest, SaveWithAMissingDataFolderWritesBothFilesAndNoCopy) {
    // The FTP folder exists, yet no copy is written into it because the data folder points at a
    // missing folder, which the save does not create either.
    fs::create_directory(dir / "ftp");
    model().load();
    model().setText(F::DataFolder, (dir / "missing").string());
    model().setText(F::FtpLogin, "agent");
    model().save();
    EXPECT_EQ(sys("bd", "adress_t"), (dir / "missing").string());
    EXPECT_EQ(cli("FTP", "login"), "agent");
    EXPECT_FALSE(fs::exists(dir / "ftp" / "pagetally.ini"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(SettingsModelTest, SaveWithNoFtpFolderMakesNoCopyAndNoError) {
    fs::create_directory(dir / "data");
    model().load();
    model().setText(F::DataFolder, (dir / "data").string());
    // No FTP folder and the box off: the save neither creates the folder nor fails.
    EXPECT_NO_THROW(model().save());
    EXPECT_FALSE(fs::exists(dir / "ftp"));
}

TEST_F(SettingsModelTest, FailedCopyIntoTheFtpFolderIsReported) {
    // A directory occupying the copy's path makes writing the copy fail.
    fs::create_directories(dir / "ftp" / "pagetally.ini"); // a folder where the agents' copy should go
    model().load();
    model().setText(F::DataFolder, (dir / "ftp").string());
    model().setText(F::FtpLogin, "agent");
    // The copy's failure comes back as returned text rather than an exception; the text starts
    // with a fixed prefix followed by the copy's path.
    const std::string problem = model().save();
    EXPECT_EQ(cli("FTP", "login"), "agent"); // the settings themselves are saved
    EXPECT_EQ(problem.rfind("Настройки сохранены, но копия для агентов " + (dir / "ftp" / "pagetally.ini").string(), 0),
              0u)
        << problem;
}

TEST_F(SettingsModelTest, RefusedWriteOfSystemIniStopsTheSaveBeforeAnything) {
    // A directory in place of system.ini makes its write fail; the save throws before
    // pagetally.ini is written and before any switch call.
    fs::create_directory(dir / "system.ini");
    model().load();
    try {
        model().save();
        FAIL() << "save succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unable to write to " + (dir / "system.ini").string(), 0), 0u);
    }
    EXPECT_FALSE(fs::exists(dir / "pagetally.ini"));
    EXPECT_TRUE(ftp.calls.empty());
}

TEST_F(SettingsModelTest, RefusedWriteOfPagetallyIniChangesNeitherFile) {
    dir.write("system.ini", "[ftp_server]\nport=21\n");
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only pagetally.ini" : "a folder in its place");
        if (readOnly) {
            // The first pass left an empty directory here, removed before the read-only file is
            // written.
            fs::remove(dir / "pagetally.ini");
            dir.write("pagetally.ini", "[FTP]\nport=21\n");
            fs::permissions(dir / "pagetally.ini", fs::perms::owner_read);
        } else {
            fs::create_directory(dir / "pagetally.ini");
        }
        // The same model serves both passes; each load re-reads the files.
        model().load();
        model().setText(F::FtpPort, "2121");
        try {
            (void)model().save();
            FAIL() << "save succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Unable to write to " + (dir / "pagetally.ini").string(), 0), 0u)
                << e.what();
        }
        // system.ini keeps its port 21, so the failed write of pagetally.ini leaves system.ini
        // unchanged as well.
        EXPECT_EQ(sys("ftp_server", "port"), "21");
    }
    // The switch key is never written in either pass.
    EXPECT_EQ(sys("ftp_server", "active"), kAbsent);
    EXPECT_TRUE(ftp.calls.empty());
}

TEST_F(SettingsModelTest, ReadOnlySettingsFileRefusesTheSave) {
    dir.write("system.ini", "[bd]\nadress_t=/old\n");
    fs::permissions(dir / "system.ini", fs::perms::owner_read);
    model().load();
    model().setText(F::DataFolder, "/new");
    EXPECT_THROW(model().save(), Error);
    // The refused save keeps the stored data folder.
    EXPECT_EQ(sys("bd", "adress_t"), "/old");
}

TEST_F(SettingsModelTest, PortInUseAtSaveIsRaisedAndLeavesTheSwitchKeyAlone) {
    dir.write("system.ini", "[ftp_server]\nactive=false\n");
    model().load();
    model().setChecked(F::BuiltInFtp, true);
    model().setText(F::FtpPort, "2121");
    model().setText(F::FtpLogin, "agent");
    // With startError set, starting the server fails with that text.
    ftp.startError = "Could not bind socket. Address and port are already in use.";
    EXPECT_THROW(model().save(), Error);
    // pagetally.ini is already written when the start fails, but active stays false and no agents'
    // copy is made.
    EXPECT_EQ(cli("FTP", "login"), "agent");
    EXPECT_EQ(sys("ftp_server", "active"), "false");
    EXPECT_FALSE(fs::exists(dir / "ftp" / "pagetally.ini"));
}

TEST_F(SettingsModelTest, LoadErrorSkipsTheRemainingSteps) {
    // The load is expected to read every field, react to the box, start the server and only then
    // write the address, and here it stops at the start.
    dir.write("system.ini", "[bd]\nadress_t=" + (dir / "data").string() + "\n[ftp_server]\nactive=true\n");
    dir.write("pagetally.ini", "[dir_log]\nlog=C:\\logs\n[FTP]\nserver=far\n");
    ftp.startError = "Could not bind socket. Address and port are already in use.";
    EXPECT_THROW(model().load(), Error);
    EXPECT_TRUE(fs::is_directory(dir / "ftp"));      // the FTP folder is made
    EXPECT_EQ(model().text(F::DataFolder), ftpFolder());    // the box reaction done
    EXPECT_EQ(model().text(F::AgentLogFolder), "C:\\logs"); // every field is read before the server starts
    EXPECT_EQ(sys("ftp_server", "server"), kAbsent); // nothing written after the failed start
    EXPECT_EQ(cli("FTP", "server"), "far");
}

TEST_F(SettingsModelTest, UnresolvableHostNameEndsTheLoadOnceTheServerHasStartedWithTheWholeAccount) {
    dir.write("system.ini", "[ftp_server]\nactive=true\nport=21\n");
    dir.write("pagetally.ini", "[FTP]\nlogin=agent\npassword=pw\n");
    // The lookup fails only after the server has started with the full account.
    addressError = true;
    EXPECT_THROW(model().load(), Error);
    EXPECT_TRUE(model().isChecked(F::BuiltInFtp));
    EXPECT_FALSE(model().isEnabled(F::DataFolder)); // Edit6 already names the FTP folder
    EXPECT_EQ(model().text(F::DataFolder), ftpFolder());
    EXPECT_EQ(ftp.calls, std::vector<std::string>{"start"});
    EXPECT_EQ(ftp.settings.login, "agent");
    EXPECT_EQ(ftp.settings.password, "pw");
    EXPECT_EQ(ftp.settings.root, ftpFolder());
    // The failed lookup leaves no address to write into system.ini.
    EXPECT_EQ(sys("ftp_server", "server"), kAbsent); // no address to tell the agents
}

} // namespace

namespace {

// The port must be an integer from 1 to 65535, blanks allowed around it; an empty port passes only
// with the box off. A refusal throws kBadPortMessage before any file is written or the switch is
// called, e.g. "65536" is refused even with the box off, while " 21 " is accepted.
TEST(SettingsModelPort, APortThatNamesNoTcpPortRefusesTheSaveBeforeAnyWrite) {
    struct Case {
        const char* port;
        bool builtInFtp;
        bool refused;
    };
    const Case cases[] = {
        {"2121", true, false}, {" 21 ", true, false}, {"65535", false, false}, {"1", true, false},
        {"", false, false},    {"", true, true},      {"0", true, true},       {"65536", false, true},
        {"-21", true, true},   {"21a", false, true},  {"2.5", true, true},     {"99999999999", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.port + "'" + (c.builtInFtp ? " with the built-in server" : ""));
        TempDir dir;
        LiveSettings live;
        RecordingFtpSwitch ftp;
        // The model is never loaded; the save works from fields set directly.
        SettingsModel model(dir.path(), live, ftp, [] { return std::string("192.0.2.2"); });
        model.setChecked(F::BuiltInFtp, c.builtInFtp);
        model.setText(F::FtpPort, c.port);
        if (!c.refused) {
            EXPECT_NO_THROW(model.save());
            EXPECT_TRUE(fs::exists(dir / "system.ini"));
            continue;
        }
        try {
            model.save();
            ADD_FAILURE() << "saved";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string(SettingsModel::kBadPortMessage));
        }
        EXPECT_FALSE(fs::exists(dir / "system.ini"));
        EXPECT_FALSE(fs::exists(dir / "pagetally.ini"));
        EXPECT_TRUE(ftp.calls.empty());
    }
}

} // namespace

namespace {

// Sets the process's umask for a scope.
class UmaskScope {
public:
    // umask returns the previous mask, which the destructor restores.
    explicit UmaskScope(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    // 07777 keeps the permission bits plus setuid, setgid and sticky and drops the file type; a
    // failed stat yields 0, which matches none of the expected modes.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

} // namespace

TEST_F(SettingsModelTest, SavedSettingsAreForTheUserAloneAndTheAgentsCopyStaysReadable) {
    // A zero umask makes the modes show only what the save sets, not what the process mask would
    // remove.
    const UmaskScope open(0);
    model().load();
    model().setChecked(F::BuiltInFtp, true);
    model().setText(F::FtpPort, "2121");
    model().setText(F::FtpLogin, "agent");
    model().setText(F::FtpPassword, "Secret");
    model().save();
    EXPECT_EQ(modeOf(dir / "system.ini"), 0600u);
    EXPECT_EQ(modeOf(dir / "pagetally.ini"), 0600u);
    EXPECT_EQ(modeOf(dir / "ftp"), 0700u);
    // The agents download their copy through the FTP server, which may run as another user.
    ASSERT_TRUE(fs::exists(dir / "ftp" / "pagetally.ini"));
    EXPECT_EQ(modeOf(dir / "ftp" / "pagetally.ini"), 0644u);
}

// The server's bounds come from system.ini, defaulting to 64 connections per address, 1024 KB per
// file and 200 MB free; zero free space is accepted, but zero connections, negative values or
// non-numbers keep the defaults.
TEST_F(SettingsModelTest, TheServersBoundsComeFromSystemIniOrTheirDefaults) {
    struct Case {
        const char* keys;
        std::int32_t perAddress, fileKb, freeMb;
    };
    const Case cases[] = {
        {"", 64, 1024, 200},
        {"max_per_address=8\r\nmax_file_kb=16\r\nmin_free_mb=0\r\n", 8, 16, 0},
        // Values that make no sense keep the defaults: no connection at all, no file at all, a negative room.
        {"max_per_address=0\r\nmax_file_kb=-5\r\nmin_free_mb=-1\r\n", 64, 1024, 200},
        {"max_per_address=many\r\nmax_file_kb=1k\r\n", 64, 1024, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        dir.write("system.ini",
                  std::string("[ftp_server]\r\nactive=true\r\nport=2121\r\nlogin=agent\r\npassword=Secret\r\n") +
                      c.keys);
        dir.write("pagetally.ini", "[FTP]\r\nlogin=agent\r\npassword=Secret\r\n");
        RecordingFtpSwitch recorder;
        // A fresh model and recorder for each case, so each load is expected to make exactly one
        // start call.
        SettingsModel fresh(dir.path(), live, recorder, [] { return std::string(kAddress); });
        fresh.load();
        ASSERT_EQ(recorder.calls, std::vector<std::string>{"start"});
        EXPECT_EQ(recorder.settings.maxPerAddress, c.perAddress);
        EXPECT_EQ(recorder.settings.maxFileKb, c.fileKb);
        EXPECT_EQ(recorder.settings.minFreeMb, c.freeMb);
    }
}
