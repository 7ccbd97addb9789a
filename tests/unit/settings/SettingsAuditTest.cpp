// Checks of the settings files byte by byte and of the FTP switch calls over whole load/save sequences: what a
// client agent and start-up find in the files, written out by hand.

#include "settings/SettingsModel.h"

#include "common/Error.h"
#include "settings/IniFile.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace pt;
using pt::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The address each model is handed as this machine's own through Program's callback; expected
// files show it as server= whenever built-in FTP is on.
constexpr const char* kAddress = "192.0.2.7";

using F = SettingsField;

/// Records "start:<port>" with the port the start is given (the one system.ini holds), and "stop".
class PortRecordingSwitch : public FtpSwitch {
public:
    // m_files looks at the same folder as the model, so that start can compare its argument with
    // what system.ini holds at the moment of the call.
    explicit PortRecordingSwitch(const fs::path& folder) : m_files(folder) {}
    void start(const FtpSettings& saved) override {
        // The check runs at the moment of the call, so a start made before the new port is saved
        // fails here.
        EXPECT_EQ(saved.port, m_files.builtInFtpPort()) << "the port of a start is the one system.ini holds";
        // calls keeps every start and stop in order, and the tests compare the whole list.
        calls.push_back("start:" + std::to_string(saved.port));
        running = true;
    }
    void stop() override {
        calls.push_back("stop");
        running = false;
    }
    bool isRunning() const override { return running; }

    std::vector<std::string> calls;
    bool running = false;

private:
    SettingsFiles m_files;
};

/// One program folder with its model, built on first use so that a case can write files before the load.
struct Program {
    TempDir dir;
    LiveSettings live;
    // dir is declared before ftp, so dir.path() is valid when ftp is initialized.
    PortRecordingSwitch ftp{dir.path()};
    // Empty until m() is first called, so a case can place files in dir before the model exists.
    std::optional<SettingsModel> model;

    // The first call builds the model with kAddress as this machine's address; later calls return
    // that same model.
    SettingsModel& m() {
        if (!model)
            model.emplace(dir.path(), live, ftp, [] { return std::string(kAddress); });
        return *model;
    }
    // The "ftp" subfolder of the program folder, which the tests expect as the data folder while
    // built-in FTP is on.
    std::string ftpFolder() const { return (dir / "ftp").string(); }
};

// ---------------------------------------------------------------------------------------------------------------
// Save: the exact files, sections and keys in their order, line endings of a new file "\r\n".

struct SaveCase {
    const char* name;
    std::function<void(Program&)> before; // runs before the load (files on disk)
    std::function<void(Program&)> edit;   // runs between the load and the save (fields typed)
    // Expected bytes of system.ini and pagetally.ini; they take the Program because an expected
    // file may hold the temporary folder's path.
    std::function<std::string(const Program&)> system;
    std::function<std::string(const Program&)> client;
    // Whether ftp/pagetally.ini must exist after the save, and then equal pagetally.ini.
    bool agentsCopy;
};

// Each case gets a fresh Program and runs before, load, edit and save in that order, then compares
// both files and the agents' copy.
TEST(SettingsAudit, SaveWritesExactlyTheseBytes) {
    const SaveCase cases[] = {
        {"no files, nothing typed", [](Program&) {}, [](Program&) {},
         [](const Program&) {
             // With nothing on disk, every key is written with its default: empty texts, time=0,
             // active=false and interval_minutes=60.
             return std::string("[bd]\r\nadress_t=\r\n"
                                "[ftp_server]\r\nserver=\r\nport=\r\nlogin=\r\npassword=\r\ntime=0\r\nactive=false\r\n"
                                "[load]\r\ninterval_minutes=60\r\n");
         },
         [](const Program&) {
             // "log name files date" is absent here because no log item was chosen; item 0 writes
             // yes and item 1 writes no.
             return std::string("[dir_log]\r\nlog=\r\nPrint the file=no\r\ndel Print the file=0\r\nclear_log=no\r\n"
                                "[FTP]\r\ntrue=no\r\nserver=\r\nport=\r\nlogin=\r\npassword=\r\ntime=0\r\n"
                                "[false_monitoring]\r\nmonitoring_loc_pc=no\r\nfalse_printer=\r\n");
         },
         false},
        {"every field typed, first item chosen, built-in FTP ticked", [](Program&) {},
         [](Program& p) {
             p.m().setText(F::AgentLogFolder, "C:\\logs");
             // Item 0 becomes "log name files date=yes" in the client file.
             p.m().setLogItem(0);
             p.m().setChecked(F::AgentCopyPrintedFiles, true);
             // "-3" is a whole number, so it is saved as typed.
             p.m().setText(F::AgentDeleteAfterDays, "-3");
             p.m().setChecked(F::AgentDeleteLogsWithFile, true);
             // This box is saved as true=yes in the client's [FTP] section.
             p.m().setChecked(F::AgentSendByFtp, true);
             p.m().setText(F::FtpPort, "2121");
             p.m().setText(F::FtpLogin, "agent");
             p.m().setText(F::FtpPassword, "pw");
             p.m().setText(F::SyncIntervalMinutes, "15");
             p.m().setChecked(F::AgentLocalPrintersOnly, true);
             p.m().setText(F::AgentIgnoredPrinters, "PDF,Fax");
             p.m().setText(F::LoadIntervalMinutes, "5");
             p.m().setChecked(F::BuiltInFtp, true); // data folder := FTP folder, FTP address := this machine
         },
         [](const Program& p) {
             // Ticking built-in FTP puts the FTP folder into adress_t and kAddress into server;
             // time=15 comes from SyncIntervalMinutes and is written to both files.
             return "[bd]\r\nadress_t=" + p.ftpFolder() +
                    "\r\n[ftp_server]\r\nserver=192.0.2.7\r\nport=2121\r\nlogin=agent\r\npassword=pw\r\ntime=15\r\n"
                    "active=true\r\n[load]\r\ninterval_minutes=5\r\n";
         },
         [](const Program&) {
             // The client's [FTP] section repeats the server, port, login, password and time of
             // system.ini; the agents' copy exists because the data folder is the FTP folder,
             // which the tick made.
             return std::string(
                 "[dir_log]\r\nlog=C:\\logs\r\nlog name files date=yes\r\nPrint the file=yes\r\n"
                 "del Print the file=-3\r\nclear_log=yes\r\n"
                 "[FTP]\r\ntrue=yes\r\nserver=192.0.2.7\r\nport=2121\r\nlogin=agent\r\npassword=pw\r\ntime=15\r\n"
                 "[false_monitoring]\r\nmonitoring_loc_pc=yes\r\nfalse_printer=PDF,Fax\r\n");
         },
         true},
        {"hand-edited files: keys keep their spelling and place, comments stay, missing keys go to the section end",
         [](Program& p) {
             // Hand-written LF files in mixed letter case; TIME and Active are matched to the
             // model's keys without regard to case.
             p.dir.write("system.ini", "; server\n[FTP_Server]\nTIME=9\nActive=false\n\n[other]\nx=1\n");
             p.dir.write("pagetally.ini", "[ftp]\nPASSWORD=old\nTrue=yes\n[DIR_LOG]\nLOG NAME FILES DATE=yes\n");
         },
         [](Program& p) {
             p.m().setLogItem(1);
             p.m().setText(F::FtpPort, " 2121 "); // a port field is written as typed
             // "x1" is not a whole number, so time is saved as 0 in both files.
             p.m().setText(F::SyncIntervalMinutes, "x1");
         },
         [](const Program&) {
             // TIME keeps its spelling and place; the missing server, port, login and password go
             // after Active, before the blank line; [bd] and [load] are appended with LF endings.
             // password=old in system.ini comes from the client file's PASSWORD key read at the
             // load.
             return std::string(
                 "; server\n[FTP_Server]\nTIME=0\nActive=false\nserver=\nport= 2121 \nlogin=\npassword=old\n"
                 "\n[other]\nx=1\n[bd]\nadress_t=\n[load]\ninterval_minutes=60\n");
         },
         [](const Program&) {
             // True=yes stays yes because the load read it and the edit left that box alone; no
             // agents' copy is made because adress_t names no folder.
             return std::string("[ftp]\nPASSWORD=old\nTrue=yes\nserver=\nport= 2121 \nlogin=\ntime=0\n"
                                "[DIR_LOG]\nLOG NAME FILES DATE=no\nlog=\nPrint the file=no\ndel Print the file=0\n"
                                "clear_log=no\n[false_monitoring]\nmonitoring_loc_pc=no\nfalse_printer=\n");
         },
         false},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        c.before(p);
        p.m().load();
        c.edit(p);
        p.m().save();
        EXPECT_EQ(p.dir.read("system.ini"), c.system(p));
        EXPECT_EQ(p.dir.read("pagetally.ini"), c.client(p));
        EXPECT_EQ(fs::exists(p.dir / "ftp" / "pagetally.ini"), c.agentsCopy);
        if (c.agentsCopy) {
            // The copy must match pagetally.ini byte for byte.
            EXPECT_EQ(p.dir.read("ftp/pagetally.ini"), p.dir.read("pagetally.ini"));
        }
    }
}

// Settings files that already hold every key come out of a load and an unchanged save byte for byte as they went
// in: key spelling, letter case, order, line endings, comments and other sections included.
TEST(SettingsAudit, LoadAndSaveGiveBackTheSameBytes) {
    const struct {
        const char* name;
        std::function<std::string(const Program&)> system;
        std::string client;
    } cases[] = {
        {"built-in FTP off, new-file line endings",
         [](const Program&) {
             // "/srv/отчёты" as the files hold it: in Windows-1251.
             return std::string("; server settings\r\n[bd]\r\nadress_t=/srv/\xEE\xF2\xF7\xB8\xF2\xFB\r\n"
                                "[ftp_server]\r\nserver=printhost\r\nport=2121\r\nlogin=agent\r\npassword=p w\r\n"
                                "time=15\r\nmax_per_address=4\r\nactive=false\r\n"
                                "[load]\r\ninterval_minutes=0\r\n[notify]\r\nsmtp_host=mail.office\r\n");
         },
         "[dir_log]\r\nlog=C:\\logs\r\nlog name files date=no\r\nPrint the file=yes\r\ndel Print the file=-3\r\n"
         "clear_log=yes\r\n[FTP]\r\ntrue=yes\r\nserver=printhost\r\nport=2121\r\nlogin=agent\r\npassword=p w\r\n"
         "time=15\r\n[false_monitoring]\r\nmonitoring_loc_pc=yes\r\nfalse_printer=PDF,Fax\r\n"},
        {"built-in FTP on, hand-written keys in another order and letter case",
         [](const Program& p) {
             // The keys already hold what a load and save would write, server=kAddress and
             // adress_t set to the FTP folder included, so an unchanged round trip must leave the
             // bytes as they are.
             return "[FTP_SERVER]\nACTIVE=true\nPort=2121\nServer=192.0.2.7\nlogin=agent\npassword=pw\ntime=0\n\n"
                    "[Load]\nInterval_Minutes=60\n[BD]\nAdress_T=" +
                    p.ftpFolder() + "\n";
         },
         "[False_Monitoring]\nfalse_printer=\nmonitoring_loc_pc=no\n[ftp]\nTIME=0\ntrue=no\nserver=192.0.2.7\n"
         "port=2121\nlogin=agent\npassword=pw\n[dir_log]\nclear_log=no\nlog=\ndel Print the file=0\n"
         "Print the file=no\nlog name files date=yes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        // Built once, because it holds this Program's temporary path, and used both to write the
        // file and to compare it.
        const std::string system = c.system(p);
        p.dir.write("system.ini", system);
        p.dir.write("pagetally.ini", c.client);
        p.m().load();
        // The load alone must leave both files as they were.
        EXPECT_EQ(p.dir.read("system.ini"), system) << "after the load";
        EXPECT_EQ(p.dir.read("pagetally.ini"), c.client) << "after the load";
        p.m().save();
        EXPECT_EQ(p.dir.read("system.ini"), system) << "after the save";
        EXPECT_EQ(p.dir.read("pagetally.ini"), c.client) << "after the save";
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Load: fields after the load and the files the load leaves behind.

struct LoadCase {
    const char* name;
    // Case by case, a null pointer means the file is not written before the load, or must not
    // exist after it.
    const char* systemIni; // nullptr: no file
    const char* clientIni; // nullptr: no file
    std::vector<std::pair<F, std::string>> texts;
    std::vector<std::pair<F, bool>> checks;
    int logItem;
    // The switch calls expected from the load, in order.
    std::vector<std::string> calls;
    const char* systemAfter; // nullptr: no file
    const char* clientAfter; // nullptr: no file
};

// Each case writes the given files, loads, checks fields, logItem, switch calls and files, and
// then the FTP folder state that follows from the switch.
TEST(SettingsAudit, LoadFillsTheFieldsAndWritesOnlyTheAddressKeys) {
    const LoadCase cases[] = {
        {"switch on, no client file: the address keys create it",
         "[ftp_server]\nactive=true\nport=2121\n",
         nullptr,
         {{F::FtpAddress, kAddress}, {F::FtpPort, ""}, {F::SyncIntervalMinutes, "0"}, {F::LoadIntervalMinutes, "60"}},
         {{F::BuiltInFtp, true}, {F::AgentSendByFtp, false}},
         SettingsModel::kNoItem,
         {"start:2121"},
         "[ftp_server]\nactive=true\nport=2121\nserver=192.0.2.7\n",
         "[FTP]\r\nserver=192.0.2.7\r\n"},
        {"switch on with a port of letters: started on port 0",
         "[ftp_server]\r\nactive=true\r\nport=abc\r\nserver=old\r\n",
         "[FTP]\r\nserver=10.0.0.1\r\nport=abc\r\n",
         {{F::FtpAddress, kAddress}, {F::FtpPort, "abc"}},
         {{F::BuiltInFtp, true}},
         SettingsModel::kNoItem,
         {"start:0"},
         "[ftp_server]\r\nactive=true\r\nport=abc\r\nserver=192.0.2.7\r\n",
         "[FTP]\r\nserver=192.0.2.7\r\nport=abc\r\n"},
        {"switch written TRUE: off, nothing written, the client server kept",
         "[ftp_server]\nactive=TRUE\n",
         "[FTP]\nserver=10.0.0.1\n",
         {{F::FtpAddress, "10.0.0.1"}, {F::DataFolder, ""}},
         {{F::BuiltInFtp, false}},
         SettingsModel::kNoItem,
         {},
         "[ftp_server]\nactive=TRUE\n",
         "[FTP]\nserver=10.0.0.1\n"},
        {"Yes with a capital, letters in numbers, empty values",
         "[bd]\nadress_t=\n[LOAD]\nInterval_Minutes=15\n",
         "[dir_log]\nPrint the file=Yes\nclear_log=yes\ndel Print the file=7days\nlog=\n"
         "log name files date=no\n[FTP]\ntime=\ntrue=no\nlogin=\n[false_monitoring]\nfalse_printer=HP, Canon\n",
         {{F::AgentDeleteAfterDays, "0"},
          {F::SyncIntervalMinutes, "0"},
          {F::LoadIntervalMinutes, "15"},
          {F::AgentLogFolder, ""},
          {F::FtpLogin, ""},
          {F::AgentIgnoredPrinters, "HP, Canon"}},
         {{F::AgentCopyPrintedFiles, false}, {F::AgentDeleteLogsWithFile, true}, {F::AgentSendByFtp, false}},
         1,
         {},
         "[bd]\nadress_t=\n[LOAD]\nInterval_Minutes=15\n",
         "[dir_log]\nPrint the file=Yes\nclear_log=yes\ndel Print the file=7days\nlog=\n"
         "log name files date=no\n[FTP]\ntime=\ntrue=no\nlogin=\n[false_monitoring]\nfalse_printer=HP, Canon\n"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        if (c.systemIni)
            p.dir.write("system.ini", c.systemIni);
        if (c.clientIni)
            p.dir.write("pagetally.ini", c.clientIni);
        p.m().load();
        for (const auto& [field, text] : c.texts)
            EXPECT_EQ(p.m().text(field), text) << fieldInfo(field).name;
        for (const auto& [field, on] : c.checks)
            EXPECT_EQ(p.m().isChecked(field), on) << fieldInfo(field).name;
        EXPECT_EQ(p.m().logItem(), c.logItem);
        EXPECT_EQ(p.ftp.calls, c.calls);
        EXPECT_EQ(fs::exists(p.dir / "system.ini"), c.systemAfter != nullptr);
        EXPECT_EQ(fs::exists(p.dir / "pagetally.ini"), c.clientAfter != nullptr);
        if (c.systemAfter) {
            EXPECT_EQ(p.dir.read("system.ini"), c.systemAfter);
        }
        if (c.clientAfter) {
            EXPECT_EQ(p.dir.read("pagetally.ini"), c.clientAfter);
        }
        // The switch on at start-up shows the FTP folder, disabled, and makes it.
        const bool on = p.m().isChecked(F::BuiltInFtp);
        // The FTP folder exists exactly when the switch is on after the load.
        EXPECT_EQ(fs::is_directory(p.dir / "ftp"), on);
        EXPECT_EQ(p.m().isEnabled(F::DataFolder), !on);
        if (on) {
            EXPECT_EQ(p.m().text(F::DataFolder), p.ftpFolder());
        }
        // The live settings get the same data folder that the field shows.
        EXPECT_EQ(p.live.dataFolder(), p.m().text(F::DataFolder));
    }
}

// A stored data folder that is missing may be a share not mounted: the load of the settings leaves it missing.
TEST(SettingsAudit, LoadMakesNoStoredDataFolder) {
    const struct {
        const char* relative;
        bool made;
    } cases[] = {{"data", false}, {"a/b", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        Program p;
        const auto target = p.dir / c.relative;
        p.dir.write("system.ini", "[bd]\nadress_t=" + target.string() + "\n");
        EXPECT_NO_THROW(p.m().load());
        EXPECT_EQ(p.m().text(F::DataFolder), target.string());
        EXPECT_EQ(fs::is_directory(target), c.made);
    }
}

// A number field's text as saved: the whole number it holds (spaces around it as the window's spin box reads
// them), 0 for anything else.
TEST(SettingsAudit, NumberFieldTextAsSaved) {
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = {{"42", "42"},        {"-7", "-7"}, {"+3", "3"},
                 {" 5 ", "5"},        {"007", "7"}, {"", "0"},
                 {"abc", "0"},        {"1.5", "0"}, {"2147483647", "2147483647"},
                 {"2147483648", "0"}, {"$10", "0"}, {"-2147483648", "-2147483648"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Program p;
        // The same text goes into both number fields, so each expectation below checks one
        // conversion.
        p.m().setText(F::AgentDeleteAfterDays, c.typed);
        p.m().setText(F::SyncIntervalMinutes, c.typed);
        p.m().save();
        EXPECT_EQ(IniFile(p.dir / "pagetally.ini").readString("dir_log", "del Print the file"), c.saved);
        EXPECT_EQ(IniFile(p.dir / "pagetally.ini").readString("FTP", "time"), c.saved);
        // SyncIntervalMinutes is saved twice, as time in both the client's [FTP] and system.ini's
        // [ftp_server].
        EXPECT_EQ(IniFile(p.dir / "system.ini").readString("ftp_server", "time"), c.saved);
    }
}

// Edit6 gets the FTP folder's full path also when the program folder was given relative to the working folder.
TEST(SettingsAudit, FtpFolderIsAFullPath) {
    TempDir dir;
    LiveSettings live;
    NullFtpSwitch ftp;
    // The program folder is expressed relative to the working folder, and the assertion makes sure
    // it really is relative.
    const fs::path relative = fs::relative(dir.path(), fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    // NullFtpSwitch stands in for the switch here, so only the folder path is under test.
    SettingsModel model(relative, live, ftp, [] { return std::string(kAddress); });
    model.setChecked(F::BuiltInFtp, true);
    const fs::path shown = model.text(F::DataFolder);
    EXPECT_TRUE(shown.is_absolute()) << shown;
    EXPECT_EQ(shown.filename(), "ftp");
    EXPECT_TRUE(fs::is_directory(dir / "ftp"));
    // The absolute path shown must name the same folder as the TempDir's ftp subfolder, which the
    // tick created.
    EXPECT_TRUE(fs::equivalent(shown, dir / "ftp")) << shown;
}

// ---------------------------------------------------------------------------------------------------------------
// The FTP switch over a load and a save: when it is started (with the port the file holds then) or stopped, and
// what active holds afterwards.

TEST(SettingsAudit, SwitchCallsAndActiveKeyOverLoadAndSave) {
    const struct {
        const char* name;
        const char* systemIni;
        bool tickBeforeSave;
        const char* portTyped;
        std::vector<std::string> calls;
        const char* activeAfter;
    } cases[] = {
        {"off, left off", "[ftp_server]\nactive=false\nport=21\n", false, "21", {"stop"}, "false"},
        {"off, ticked: started on the port just saved",
         "[ftp_server]\nactive=no\nport=21\n",
         true,
         "2121",
         {"start:2121"},
         "true"},
        {"on, cleared: stopped", "[ftp_server]\nactive=is true\nport=21\n", false, "21", {"start:21", "stop"}, "false"},
        {"on, kept: started again (no effect on a running server)",
         "[ftp_server]\nactive=true\nport=21\n",
         true,
         "21",
         {"start:21", "start:21"},
         "true"},
        {"on, kept, another port: started again on it",
         "[ftp_server]\nactive=true\nport=21\n",
         true,
         "2121",
         {"start:21", "start:2121"},
         "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        p.dir.write("system.ini", c.systemIni);
        p.m().load();
        p.m().setChecked(F::BuiltInFtp, c.tickBeforeSave);
        p.m().setText(F::FtpPort, c.portTyped);
        p.m().save();
        // The calls are compared in full: the load's call, if any, and then the save's call.
        EXPECT_EQ(p.ftp.calls, c.calls);
        EXPECT_EQ(IniFile(p.dir / "system.ini").readString("ftp_server", "active"), c.activeAfter);
        // builtInFtpOn, read from a new SettingsFiles, must agree with the box as saved.
        EXPECT_EQ(SettingsFiles(p.dir.path()).builtInFtpOn(), c.tickBeforeSave);
    }
}

// The agents' copy is made whenever the folder in Edit6 exists, whatever the box, and only into an FTP folder
// that exists; a copy that cannot be made is no error.
TEST(SettingsAudit, AgentsCopyNeedsTheDataFolderAndTheFtpFolder) {
    const struct {
        const char* name;
        // Edit6 is the data folder field.
        bool dataFolder; // Edit6 names a folder that exists
        bool ftpFolder;
        bool copied;
    } cases[] = {
        {"both there", true, true, true},
        {"no data folder", false, true, false},
        {"no FTP folder", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        if (c.ftpFolder) {
            // Writing ftp/pagetally.ini also creates the ftp folder and gives it an older copy to
            // compare with.
            p.dir.write("ftp/pagetally.ini", "[FTP]\nlogin=old\n");
        }
        if (c.dataFolder) {
            fs::create_directory(p.dir / "data");
        }
        p.m().load();
        // The data folder text is set whether or not that folder exists.
        p.m().setText(F::DataFolder, (p.dir / "data").string());
        p.m().setText(F::FtpLogin, "agent");
        EXPECT_NO_THROW(p.m().save());
        EXPECT_EQ(IniFile(p.dir / "pagetally.ini").readString("FTP", "login"), "agent");
        if (c.copied) {
            EXPECT_EQ(p.dir.read("ftp/pagetally.ini"), p.dir.read("pagetally.ini"));
        } else {
            // With no copy made, an older ftp/pagetally.ini is still there unchanged, and none is
            // created when the folder is missing.
            EXPECT_EQ(fs::exists(p.dir / "ftp" / "pagetally.ini"), c.ftpFolder);
            if (c.ftpFolder) {
                EXPECT_EQ(p.dir.read("ftp/pagetally.ini"), "[FTP]\nlogin=old\n");
            }
        }
        // The save never creates the data folder.
        EXPECT_EQ(fs::exists(p.dir / "data"), c.dataFolder);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Save errors: the save stops at the refused key; everything before it stays written, nothing after it is.

TEST(SettingsAudit, RefusedKeyEndsTheSaveThere) {
    const struct {
        const char* name;
        const char* blocked;                                    // the file whose writes are refused
        bool readOnly;                                          // a read-only file; otherwise a folder in its place
        // An empty function means system.ini must not exist as a regular file after the failed
        // save.
        std::function<std::string(const Program&)> systemAfter; // empty: no file
    } cases[] = {
        {"folder in place of system.ini: nothing written", "system.ini", false, {}},
        {"read-only system.ini (refused also to root): nothing written", "system.ini", true,
         [](const Program&) { return std::string("[bd]\nadress_t=\n"); }},
        {"pagetally.ini refused: system.ini not written either (both change or neither)", "pagetally.ini", false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        if (c.readOnly) {
            p.dir.write(c.blocked, "[bd]\nadress_t=\n");
            // Only read bits are left, so the owner loses write permission too.
            fs::permissions(p.dir / c.blocked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        } else {
            fs::create_directory(p.dir / c.blocked);
        }
        p.m().load();
        p.m().setText(F::FtpPort, "2121");
        p.m().setText(F::FtpLogin, "agent");
        p.m().setChecked(F::BuiltInFtp, true);
        try {
            p.m().save();
            ADD_FAILURE() << "save succeeded";
        } catch (const Error& e) {
            // rfind with position 0 only tests that the message starts with this text; the message
            // may go on after the path.
            EXPECT_EQ(std::string(e.what()).rfind("Unable to write to " + (p.dir / c.blocked).string(), 0), 0u)
                << e.what();
        }
        // A std::function converts to true only when it holds a target, which here means a
        // system.ini with expected content.
        EXPECT_EQ(fs::is_regular_file(p.dir / "system.ini"), static_cast<bool>(c.systemAfter));
        if (c.systemAfter) {
            EXPECT_EQ(p.dir.read("system.ini"), c.systemAfter(p));
        }
        // Whichever file is refused, pagetally.ini never ends up as a regular file, and the switch
        // is neither started nor stopped.
        EXPECT_FALSE(fs::is_regular_file(p.dir / "pagetally.ini"));
        EXPECT_TRUE(p.ftp.calls.empty());
        EXPECT_FALSE(fs::exists(p.dir / "ftp" / "pagetally.ini"));
    }
}

TEST(SettingsAudit, ReadOnlySystemIniEndsTheLoadAtTheSwitchKey) {
    Program p;
    p.dir.write("system.ini", "[ftp_server]\nactive=true\nport=21\n");
    p.dir.write("pagetally.ini", "[FTP]\nserver=far\n");
    // The owner may only read, so the load's first write to system.ini fails.
    fs::permissions(p.dir / "system.ini", fs::perms::owner_read);
    try {
        p.m().load();
        ADD_FAILURE() << "load succeeded";
    } catch (const Error& e) {
        // The load throws when it tries to write to system.ini, after it has read active=true.
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + (p.dir / "system.ini").string());
    }
    // The server runs and Edit2 shows this machine; the keys after the refused one are not written.
    EXPECT_EQ(p.ftp.calls, std::vector<std::string>{"start:21"});
    EXPECT_EQ(p.m().text(F::FtpAddress), kAddress);
    // The files hold their old bytes; server=far in the client file is left in place even though
    // the field shows kAddress.
    EXPECT_EQ(p.dir.read("system.ini"), "[ftp_server]\nactive=true\nport=21\n");
    EXPECT_EQ(p.dir.read("pagetally.ini"), "[FTP]\nserver=far\n");
}

} // namespace
