/*
 * These tests cover the pass that reads printer report files from a data folder of per-computer
 * subfolders and fills the printer table, the side file bd.ini and six summary figures. Each test
 * writes reports under home/ftp, runs an IngestionPass over a store opened in a temporary home,
 * and checks the rows, the side-file keys, the PassResult and what the RecordingObserver saw.
 * Counts are followed across passes step by step. keyByKeyPass replays a load through IniFile one
 * key at a time, so the pass's final bd.ini bytes can be compared with it. The failure cases check
 * that the table, the side file and the figures stay as they were.
 */
#include "store/IngestionPass.h"
#include "common/FileUtil.h"
#include "common/IntText.h"
#include "common/LocaleFormat.h"
#include "common/Text.h"
#include "store/ReportFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>

namespace pt {
namespace {

namespace fs = std::filesystem;

// Section names of the summary figures in the side file; each one holds its value under the key
// "равно".
const std::string kSheets = "Сколько распечатано всего листов";
const std::string kPacks = "Сколько пачек бумаги";
const std::string kPrinters = "Сколько принтеров в базе";
const std::string kComputers = "Сколько компьютеров с принтерами";
const std::string kKinds = "Сколько видов принтеров";

// Records every progress value and message. yield hands the last progress value (0 before any) to
// onYield, so a test can act at a chosen point of a running pass.
class RecordingObserver : public PassObserver {
public:
    void progress(int value) override { values.push_back(value); }
    void message(const std::string& text) override { messages.push_back(text); }
    void yield() override {
        if (onYield)
            onYield(values.empty() ? 0 : values.back());
    }
    std::vector<int> values;
    std::vector<std::string> messages;
    std::function<void(int)> onYield;
};

class IngestionPassTest : public ::testing::Test {
protected:
    // Dates are day.month.year and the decimal separator is a comma; the pack figures "0,7" and
    // "1,5" depend on this. The store opens its printer table and journal before any pass.
    void SetUp() override {
        LocaleFormat f;
        f.datePattern = "%d.%m.%Y";
        f.decimalSeparator = ",";
        LocaleFormat::setCurrent(f);
        store = std::make_unique<PrinterStore>(home.path());
        store->openPrinterTable();
        store->openJournal();
    }

    // Clears the observer so values and messages come from this pass only; the figures object is
    // shared by every load of a test.
    PassResult load(const SelectedValues& selected = {}) {
        observer.values.clear();
        observer.messages.clear();
        IngestionPass pass(*store, figures, &observer);
        return pass.run(dataFolder, selected);
    }
    // The path is built from dataFolder relative to home, so it follows a test that points
    // dataFolder somewhere else.
    void report(const std::string& relative, const std::string& content) {
        home.write(fs::relative(dataFolder, home.path()) / relative, content);
    }
    void removeReport(const std::string& relative) { fs::remove(dataFolder / relative); }
    std::string side(const std::string& section, const std::string& key) const {
        return store->sideFile().readString(section, key);
    }
    std::vector<Row> rows() { return store->printers().rows(); }
    /// The row of one printer, by names_comp and name_print.
    Row rowOf(const std::string& computer, const std::string& printer) {
        for (const Row& r : rows())
            if (r[1] == computer && r[2] == printer)
                return r;
        ADD_FAILURE() << "no row for " << computer << " / " << printer;
        return Row(9);
    }
    // Gives "computer|printer" for each row, in table order.
    std::vector<std::string> loadedNames() {
        std::vector<std::string> out;
        for (const Row& r : rows())
            out.push_back(r[1] + "|" + r[2]);
        return out;
    }

    test::TempDir home;
    fs::path dataFolder = home / "ftp";
    std::unique_ptr<PrinterStore> store;
    SummaryFigures figures;
    RecordingObserver observer;
};

// Maps every path under the folder to its bytes, or to "<dir>", so a test can check that a pass
// left the data folder untouched.
std::map<fs::path, std::string> snapshot(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(folder))
        files[e.path()] = e.is_regular_file() ? readFileBytes(e.path()).value_or("?") : "<dir>";
    return files;
}

TEST_F(IngestionPassTest, FirstPassFillsRowsSectionsAndFigures) {
    // Only the first line counts: the CRLF file with an extra line gives 100, the LF-only file
    // gives 250, and the empty notes.txt gives no row.
    report("pc1/HP LaserJet.txt", "100\r\nextra\r\n");
    report("pc2/HP LaserJet.txt", "250\n");
    report("pc2/notes.txt", "");
    const auto before = snapshot(dataFolder);

    PassResult r = load();
    ASSERT_EQ(r.status, PassStatus::Done) << r.error;
    const std::string today = LocaleFormat::current().today();
    EXPECT_EQ(rowOf("pc1", "HP LaserJet"),
              (Row{rowOf("pc1", "HP LaserJet")[0], "pc1", "HP LaserJet", today, "100", "0", "0", "0", ""}));
    EXPECT_EQ(rowOf("pc2", "HP LaserJet")[4], "250");
    // Rows are numbered 1, 2 in scan order; the empty file gives no row.
    std::vector<std::string> scanOrder;
    for (const ReportCandidate& c : ReportFiles::scan(dataFolder))
        if (c.printer != "notes")
            scanOrder.push_back(c.computer + "|" + c.printer);
    EXPECT_EQ(loadedNames(), scanOrder);
    EXPECT_EQ(rows()[0][0], "1");
    EXPECT_EQ(rows()[1][0], "2");

    // 100 + 250 = 350 sheets, 0,7 packs, no cartridges, two printers on two computers and one
    // kind, since both are named "HP LaserJet".
    EXPECT_EQ(r.figures, (std::array<std::string, 6>{"350", "0,7", "0", "2", "2", "1"}));
    EXPECT_EQ(figures.texts(), r.figures);
    for (auto [section, value] : std::map<std::string, std::string>{
             {kSheets, "350"}, {kPacks, "0,7"}, {kPrinters, "2"}, {kComputers, "2"}, {kKinds, "1"}})
        EXPECT_EQ(side(section, "равно"), value) << section;
    EXPECT_FALSE(store->sideFile().load().hasSection("Сколько картриджей заменено")); // a load shows it only
    EXPECT_EQ(side("pc1_HP LaserJet", "all_caunt_old"), "100");
    EXPECT_EQ(side("pc1_HP LaserJet", "data_update"), today);
    EXPECT_FALSE(store->sideFile().load().hasSection("pc2_notes"));
    // The step marker left in [test] is the last per-printer step, which keyByKeyPass below also
    // writes as 15.
    EXPECT_EQ(side("test", "test"), "15");

    // After a pass the store holds its printer table exclusively.
    EXPECT_TRUE(store->printers().isExclusive());
    EXPECT_EQ(snapshot(dataFolder), before); // nothing written, moved or removed in the data folder
}

TEST_F(IngestionPassTest, CountsAcrossPasses) {
    struct Step {
        std::string content;
        std::string total; ///< all_caunt in the row
        std::string sinceLoad;
        std::string sinceCartridge;
        std::string baseline; ///< all_caunt_old in the side file after the pass
        std::string sheets;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Each step is one pass: content, then row total, since load, since cartridge, baseline and
    // sheets. Growth: 150 over a baseline of 100 gives 50 both since load and since cartridge. A
    // fall to 20 gives −130 since load, while since cartridge restarts at 0 and then 25 − 20 gives
    // 5. A baseline of 0 or below, or a total of 0, gives 0 since load. A total with a space is
    // stored as 0 and adds no sheets, and an empty line leaves the total empty but keeps the
    // baseline, so 130 − 100 gives 30.
    const std::vector<Case> cases{
        {"unchanged", {{"100", "100", "0", "0", "100", "100"}, {"100", "100", "0", "0", "100", "100"}}},
        {"growth", {{"100", "100", "0", "0", "100", "100"}, {"150", "150", "50", "50", "150", "150"}}},
        {"fall",
         {{"150", "150", "0", "0", "150", "150"},
          {"20", "20", "-130", "0", "20", "20"}, // pages since replacement restart from the new counter
          {"25", "25", "5", "5", "25", "25"}}},
        {"zero after a positive total",
         {{"100", "100", "0", "0", "100", "100"}, {"0", "0", "0", "0", "0", "0"}, {"70", "70", "0", "0", "70", "70"}}},
        {"a total with a space",
         {{"100", "100", "0", "0", "100", "100"},
          {"1 000", "0", "0", "0", "0", "0"},
          {"40", "40", "0", "0", "40", "40"}}},
        {"an empty first line keeps the baseline",
         {{"100", "100", "0", "0", "100", "100"},
          {"\r\n", "", "0", "0", "100", "0"},
          {"130", "130", "30", "30", "130", "130"}}},
        {"a negative total", {{"-5", "-5", "0", "0", "-5", "-5"}, {"10", "10", "0", "0", "10", "10"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case uses its own computer, so no case starts from another case's section.
        const std::string computer = "pc" + std::to_string(n++);
        const std::string key = printerKey(computer, "HP");
        int pass = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(std::string(c.what) + ", pass " + std::to_string(++pass));
            // The data folder is emptied before every step, so only this case's report is loaded.
            fs::remove_all(dataFolder);
            report(computer + "/HP.txt", s.content);
            ASSERT_EQ(load().status, PassStatus::Done);
            Row row = rowOf(computer, "HP");
            EXPECT_EQ(row[4], s.total);
            EXPECT_EQ(row[5], s.sinceLoad);
            EXPECT_EQ(row[6], s.sinceCartridge);
            EXPECT_EQ(side(key, "all_caunt_old"), s.baseline);
            EXPECT_EQ(figures.text(Figure::PrintedSheets), s.sheets);
        }
    }
}

TEST_F(IngestionPassTest, WhichFilesAreLoadedAndTheNamesTheyGive) {
    for (const char* f :
         {"pc1/README.txt", "pc1/HP.TXT", "pc1/HP.txt.bak", "pc1/x new_update.txt", "new_update/Canon.txt",
          "office/pc2/Epson.txt", "top.txt", "S-1-5-21-99/HP.txt", "pc3/readME.txt", "pc3/Принтер.txt"})
        report(f, "10\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    auto names = loadedNames();
    std::sort(names.begin(), names.end());
    // Five of the ten files load. A nested folder path becomes a computer name joined with a
    // backslash, and a file at the top has an empty computer, so its section is "_top".
    EXPECT_EQ(names,
              (std::vector<std::string>{"new_update|Canon", "office\\pc2|Epson", "pc1|README", "pc3|Принтер", "|top"}));
    EXPECT_EQ(side("_top", "all_caunt"), "10");
    EXPECT_EQ(side("office\\pc2_Epson", "names_comp"), "office\\pc2");
}

// The row shows "pc7" trimmed, but the section keeps the spaces and is written once, so the second
// pass finds its baseline: 150 − 100 = 50.
TEST_F(IngestionPassTest, NameWithSurroundingSpacesKeepsOneSectionAcrossPasses) {
    report(" pc7 /HP.txt", "100\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    report(" pc7 /HP.txt", "150\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    EXPECT_EQ(rowOf("pc7", "HP")[5], "50");
    const std::string bytes = home.read("bdd/bd.ini");
    EXPECT_EQ(bytes.find("[ pc7 _HP]"), bytes.rfind("[ pc7 _HP]"));
}

// With the marker in the data folder's own path every report fails the marker test; the pass still
// ends Done, with no rows and all figures at zero.
TEST_F(IngestionPassTest, DataFolderWhosePathHoldsAMarkerGivesNoRows) {
    dataFolder = home / "print_log";
    report("pc1/HP.txt", "10\n");
    PassResult r = load();
    ASSERT_EQ(r.status, PassStatus::Done);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(r.figures, (std::array<std::string, 6>{"0", "0", "0", "0", "0", "0"}));
}

TEST_F(IngestionPassTest, VanishedReportKeepsItsSection) {
    report("pc1/HP.txt", "100\n");
    report("pc2/Canon.txt", "200\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    IniFile sideFile = store->sideFile();
    // Hand-written keys: a comment and a cartridge count that the pass must not touch once the
    // report has gone.
    sideFile.writeString("pc2_Canon", "koments", "второй этаж");
    sideFile.writeString("pc2_Canon", "cartridg_caunt", "3");
    removeReport("pc2/Canon.txt");
    PassResult r = load();
    ASSERT_EQ(r.status, PassStatus::Done);
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"pc1|HP"}));
    EXPECT_EQ(side("pc2_Canon", "koments"), "второй этаж");
    EXPECT_EQ(side("pc2_Canon", "cartridg_caunt"), "3");
    EXPECT_EQ(side("pc2_Canon", "all_caunt_old"), "200");
    EXPECT_EQ(r.figures[static_cast<int>(Figure::Cartridges)], "0"); // summed over loaded printers only
    // When the file comes back its counts carry on.
    report("pc2/Canon.txt", "260\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    // The stored baseline of 200 still holds, so 260 − 200 = 60, and the cartridge count shows in
    // column 7.
    EXPECT_EQ(rowOf("pc2", "Canon")[5], "60");
    EXPECT_EQ(rowOf("pc2", "Canon")[7], "3");
    EXPECT_EQ(figures.text(Figure::Cartridges), "3");
}

// Six printers; PC1 and pc1 fold together, so there are four computers; the kinds are "HP
// LaserJet" in any letter case with its markers taken off, and Canon.
TEST_F(IngestionPassTest, KindsAndComputersIgnoreLetterCaseAndMarkers) {
    for (const char* f : {"pc1/HP LaserJet.txt", "pc2/hp laserjet.txt", "pc3/HP LaserJet (Копия 1).txt",
                          "pc4/HP LaserJet PCL 6.txt", "PC1/Canon.txt", "pc2/Canon.txt"})
        report(f, "1\n");
    PassResult r = load();
    ASSERT_EQ(r.status, PassStatus::Done);
    EXPECT_EQ(r.figures[static_cast<int>(Figure::Printers)], "6");
    EXPECT_EQ(r.figures[static_cast<int>(Figure::Computers)], "4");
    EXPECT_EQ(r.figures[static_cast<int>(Figure::Kinds)], "2");
}

// Only the first occurrence of each marker is removed, in any letter case, and the ends are
// trimmed afterwards; "HP PCL 6 PCL 6" keeps the inner double space and its second marker.
TEST(KindNameTest, MarkersGoWholeAtTheirFirstOccurrence) {
    const std::pair<const char*, const char*> cases[] = {
        {"HP LaserJet PCL 6", "HP LaserJet"},
        {"HP LaserJet (Копия 1)", "HP LaserJet"},
        {"HP (КОПИЯ 1) pcl 5", "HP"},
        {"PCL 6 Printer", "Printer"},
        {"HP PCL 6 PCL 6", "HP  PCL 6"},
        {"Xerox (Копия 1) (Копия 1)", "Xerox (Копия 1)"},
        {"Canon", "Canon"},
        {"PCL 5", ""},
        {"Принтер PCL 5 (Копия 1)", "Принтер"},
    };
    for (auto [name, kind] : cases)
        EXPECT_EQ(IngestionPass::kindName(name), kind) << name;
}

// 750 sheets give 1,5 packs and 1000 give 2, with no decimal part when the number is whole, which
// fits 500 sheets to a pack.
TEST_F(IngestionPassTest, PaperPacksFromSheets) {
    report("pc1/a.txt", "500\n");
    report("pc1/b.txt", "250\n");
    EXPECT_EQ(load().figures[static_cast<int>(Figure::PaperPacks)], "1,5");
    report("pc1/b.txt", "500\n");
    EXPECT_EQ(load().figures[static_cast<int>(Figure::PaperPacks)], "2");
    EXPECT_EQ(side(kPacks, "равно"), "2");
}

TEST_F(IngestionPassTest, BadReportFilesArePassedOverAndListedWhileTheRestLoads) {
    report("pc1/HP.txt", "100\n");
    report("pc2/bad.txt", "12abc\n");
    report("pc3/big.txt", "99999999999\n");
    report("pc4/Canon.txt", "5\n");
    report("pc5/two\nlines.txt", "5\n");
    report("pc6/empty.txt", "");
    std::string noise(64 * 1024, 'z'); // a first line of 64 KiB with a terminal escape in it
    noise.replace(3, 4, "\x1b[2J");
    report("pc7/noise.txt", noise + "\n");
    // pc2_bad and pc6_empty are made known to bd.ini before the pass; pc3_big, pc5 and pc7 are
    // not, so they get no row.
    store->sideFile().writeString("pc2_bad", "all_caunt", "7");
    store->sideFile().writeString("pc2_bad", "koments", "keep");
    store->sideFile().writeString("pc6_empty", "all_caunt", "3");

    PassResult r = load();
    ASSERT_EQ(r.status, PassStatus::Done) << r.error;
    auto names = loadedNames();
    std::sort(names.begin(), names.end());
    // The printers of bad files that bd.ini knows keep their rows with the stored values; those it does not know
    // have nothing to keep.
    EXPECT_EQ(names, (std::vector<std::string>{"pc1|HP", "pc2|bad", "pc4|Canon", "pc6|empty"}));
    // The kept rows add their stored totals: 100 + 7 + 5 + 3 = 115.
    EXPECT_EQ(figures.text(Figure::PrintedSheets), "115");
    for (const Row& row : store->printers().rows()) {
        if (row[1] != "pc2")
            continue;
        EXPECT_EQ(row[static_cast<std::size_t>(PrinterColumn::TotalPages)], "7");
        EXPECT_EQ(row[static_cast<std::size_t>(PrinterColumn::PagesSinceLoad)], "0");
        EXPECT_EQ(row[static_cast<std::size_t>(PrinterColumn::LoadDate)], "") << "the stored date, not today's";
    }
    ASSERT_EQ(r.loaded.size(), 4u);
    EXPECT_EQ(std::count_if(r.loaded.begin(), r.loaded.end(), [](const LoadedPrinter& p) { return p.fileUnread; }), 2);
    // bad, big, two-lines, empty and noise are passed over; two of the four loaded printers are
    // marked as having their file unread.
    ASSERT_EQ(r.passedOver.size(), 5u);
    std::map<std::string, std::string> reasons;
    for (const PassedOverFile& f : r.passedOver)
        reasons[f.file.filename().string()] = f.reason;
    EXPECT_EQ(reasons["bad.txt"], "'12abc' is not a valid integer value");
    EXPECT_EQ(reasons["big.txt"], "'99999999999' is not a valid integer value");
    EXPECT_EQ(reasons["two\nlines.txt"], "в имени есть перевод строки"); // it would break bd.ini's format
    EXPECT_EQ(reasons["empty.txt"], "файл пуст");
    // Forty characters of the line, its control byte escaped.
    EXPECT_EQ(reasons["noise.txt"], "'zzz\\x1B[2J" + std::string(33, 'z') + "…' is not a valid integer value");
    ASSERT_EQ(observer.messages.size(), 1u); // one message lists them all
    const std::string& message = observer.messages[0];
    EXPECT_EQ(message.rfind("Пропущены файлы отчётов:\n", 0), 0u) << message;
    EXPECT_NE(message.find((dataFolder / "pc2/bad.txt").string() + ": '12abc'"), std::string::npos);
    EXPECT_NE(message.find((dataFolder / "pc3/big.txt").string()), std::string::npos);
    // A line break in a name is shown escaped, so each listed file keeps one line of the message.
    EXPECT_NE(message.find((dataFolder / "pc5").string() + "/two\\x0Alines.txt: "), std::string::npos) << message;
    // One header line and one line per file; this count only holds because the line break inside
    // the name is escaped.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 5);
    EXPECT_LT(message.size(), 2000u);
    const std::string bd = home.read("bdd/bd.ini");
    // The section keeps its keys and their order as written, with nothing added to it.
    EXPECT_NE(bd.find("[pc2_bad]\r\nall_caunt=7\r\nkoments=keep\r\n"), std::string::npos) << bd;
    EXPECT_FALSE(store->sideFile().load().hasSection("pc3_big"));
}

// Removes a folder tree through descriptors, which works also where full paths grow too long for the system.
void removeTreeAt(int parentFd, const char* name) {
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        DIR* dir = ::fdopendir(fd);
        std::vector<std::string> entries;
        // Collects the names first so that removing entries does not disturb readdir while it is
        // reading.
        while (const dirent* e = ::readdir(dir))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                entries.emplace_back(e->d_name);
        // unlinkat without AT_REMOVEDIR fails on a folder, which is then emptied by recursion and
        // removed by that call's final unlinkat.
        for (const std::string& entry : entries)
            if (::unlinkat(::dirfd(dir), entry.c_str(), 0) != 0)
                removeTreeAt(::dirfd(dir), entry.c_str());
        ::closedir(dir);
    }
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// Twenty levels of 250 characters, each made with mkdirat and openat relative to the level above;
// each descriptor is closed once the next one is open.
TEST_F(IngestionPassTest, ReportsBeyondTheSystemsPathLengthAreListedAsPassedOver) {
    report("pc1/HP.txt", "100\n");
    // Twenty folders of 250 characters: a path of over 5,000 bytes, made level by level through descriptors.
    const std::string level(250, 'd');
    int fd = ::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fs::path deep = dataFolder;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
        const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        deep /= level;
    }
    const int file = ::openat(fd, "Deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "7\n", 2), 2);
    ::close(file);
    ::close(fd);

    PassResult r = load();
    // The deep tree is removed before any ASSERT below can end the test early, so the temporary
    // folder never has to deal with it.
    const int dataFd = ::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    removeTreeAt(dataFd, level.c_str());
    ::close(dataFd);

    ASSERT_EQ(r.status, PassStatus::Done) << r.error;
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"pc1|HP"}));
    ASSERT_EQ(r.passedOver.size(), 1u);
    EXPECT_EQ(r.passedOver[0].file, deep / "Deep.txt");
    EXPECT_EQ(r.passedOver[0].reason, "путь длиннее, чем допускает система");
    ASSERT_EQ(observer.messages.size(), 1u);
    EXPECT_NE(observer.messages[0].find("/Deep.txt: путь длиннее"), std::string::npos);
}

// The chain is kMostLevels + 1 folders deep, and the message is expected to say 32 levels.
TEST_F(IngestionPassTest, FoldersDeeperThanTheMostLevelsArePassedOverWithAMessage) {
    report("pc1/HP.txt", "100\n");
    std::string chain;
    for (int level = 1; level <= ReportFiles::kMostLevels + 1; ++level)
        chain += "d/";
    report(chain + "Deep.txt", "7\n");
    PassResult r = load();
    ASSERT_EQ(r.status, PassStatus::Done) << r.error;
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"pc1|HP"}));
    ASSERT_EQ(observer.messages.size(), 1u);
    EXPECT_NE(observer.messages[0].find("глубже 32 уровней в папке данных: её отчёты не загружены"), std::string::npos)
        << observer.messages[0];
    // The messages sent to the observer are also returned in PassResult.
    EXPECT_EQ(r.messages, observer.messages);
}

TEST_F(IngestionPassTest, ReportRemovedBetweenScanAndReadIsPassedOver) {
    report("pc1/HP.txt", "100\n");
    bool removed = false;
    // Progress 40 is reported more than once, so the flag makes sure the report is removed only
    // the first time.
    observer.onYield = [&](int progress) {
        if (progress == 40 && !removed) { // the walk has found the file, which is read next
            removeReport("pc1/HP.txt");
            removed = true;
        }
    };
    PassResult r = load();
    ASSERT_EQ(r.status, PassStatus::Done) << r.error;
    EXPECT_TRUE(removed);
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{}));
    ASSERT_EQ(r.passedOver.size(), 1u);
    EXPECT_EQ(r.passedOver[0].file, dataFolder / "pc1/HP.txt");
    EXPECT_EQ(r.passedOver[0].reason, "файл не найден");
    // A file that vanished gets no section in the side file.
    EXPECT_FALSE(store->sideFile().load().hasSection("pc1_HP"));
}

TEST_F(IngestionPassTest, FailedPassLeavesSideFileTableAndFiguresAsTheyWere) {
    report("pc1/HP.txt", "100\n");
    report("pc2/Canon.txt", "200\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    const auto rowsBefore = rows();
    const auto figuresBefore = figures.texts();
    const std::string sideBytes = home.read("bdd/bd.ini");

    // A folder standing where bd.ini should be refuses the write, even for root.
    fs::rename(home / "bdd/bd.ini", home / "bd.ini.saved");
    // A folder at the path of bd.ini makes the write fail; the pass reports Failed with a message
    // naming the path.
    fs::create_directory(home / "bdd/bd.ini");
    report("pc1/HP.txt", "150\n");
    report("pc3/Epson.txt", "7\n");
    PassResult r = load();
    EXPECT_EQ(r.status, PassStatus::Failed);
    EXPECT_EQ(r.error, "Файл " + (home / "bdd/bd.ini").string() +
                           ": на его месте папка. Переименуйте или удалите её, и программа запишет файл из баз данных.");
    EXPECT_EQ(rows(), rowsBefore);
    EXPECT_EQ(figures.texts(), figuresBefore);
    EXPECT_TRUE(fs::is_directory(home / "bdd/bd.ini"));
    // The printer table stays open after the failure.
    EXPECT_TRUE(store->printers().isOpen());

    fs::remove(home / "bdd/bd.ini");
    fs::rename(home / "bd.ini.saved", home / "bdd/bd.ini");
    ASSERT_EQ(home.read("bdd/bd.ini"), sideBytes);
    ASSERT_EQ(load().status, PassStatus::Done);
    // The failed pass moved no baseline, so 150 − 100 = 50 is counted once, both since load and
    // since cartridge.
    EXPECT_EQ(rowOf("pc1", "HP")[5], "50"); // counted once, from the last completed pass
    EXPECT_EQ(rowOf("pc1", "HP")[6], "50");
}

TEST_F(IngestionPassTest, MissingDataFolderChangesNothing) {
    dataFolder = home / "nowhere";
    figures.set(Figure::Kinds, "4");
    PassResult r = load();
    EXPECT_EQ(r.status, PassStatus::NoDataFolder);
    EXPECT_EQ(r.error, "Не обнаружена папка с данными");
    EXPECT_EQ(figures.text(Figure::Kinds), "4");
    // A missing folder ends the pass before any progress and before bd.ini is created, and the
    // figures are left as they were.
    EXPECT_TRUE(observer.values.empty());
    EXPECT_FALSE(fs::exists(home / "bdd/bd.ini"));
    dataFolder.clear();
    // An empty path counts as a missing folder too.
    EXPECT_EQ(load().status, PassStatus::NoDataFolder);
}

// A data folder emptied under a table with rows (a share not mounted) is refused: rows, side file and figures stay.
TEST_F(IngestionPassTest, EmptiedDataFolderBesideRowsIsRefusedAndChangesNothing) {
    report("pc1/HP.txt", "100\n");
    report("pc2/HP.txt", "100\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    const std::string sideBefore = home.read("bdd/bd.ini");
    const std::array<std::string, 6> figuresBefore = figures.texts();
    const std::vector<std::string> namesBefore = loadedNames();
    // The folder still exists but holds no report; with rows in the table the pass refuses to run.
    fs::remove_all(dataFolder);
    fs::create_directory(dataFolder);
    PassResult r = load();
    EXPECT_EQ(r.status, PassStatus::Failed);
    EXPECT_EQ(r.error, "В папке с данными нет ни одного файла отчёта: загрузка не выполнена. Проверьте, подключена "
                       "ли папка " + dataFolder.string());
    EXPECT_EQ(loadedNames(), namesBefore);
    EXPECT_EQ(home.read("bdd/bd.ini"), sideBefore);
    EXPECT_EQ(figures.texts(), figuresBefore);
    EXPECT_EQ(r.figures, figuresBefore);
    EXPECT_TRUE(observer.values.empty());
}

// With no row to lose (a fresh or reset table), an empty data folder loads as an empty office.
TEST_F(IngestionPassTest, NoReportFileWithAnEmptyTableLeavesStoredComputersAndKinds) {
    report("pc1/HP.txt", "100\n");
    report("pc2/HP.txt", "100\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    fs::remove_all(dataFolder);
    fs::create_directory(dataFolder);
    // Clears the table's rows, so there is no row to lose.
    store->printers().empty();
    PassResult r = load();
    ASSERT_EQ(r.status, PassStatus::Done) << r.error;
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(r.figures, (std::array<std::string, 6>{"0", "0", "0", "0", "0", "0"}));
    // The returned figures are all zero, but in bd.ini the computers (2) and kinds (1) keep the
    // values of the earlier pass.
    for (auto [section, value] : std::map<std::string, std::string>{
             {kSheets, "0"}, {kPacks, "0"}, {kPrinters, "0"}, {kComputers, "2"}, {kKinds, "1"}})
        EXPECT_EQ(side(section, "равно"), value) << section;
}

TEST_F(IngestionPassTest, TableHeldElsewhereIsReportedAndRowsFollowTheOnesItHolds) {
    report("pc1/HP.txt", "100\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    store->printers().close();
    // A second Table open on the same file stops the pass from taking the table exclusively; the
    // pass goes on and reports it as its first message.
    Table other(store->printers().folder(), store->printers().name());
    other.open();
    PassResult r = load();
    ASSERT_EQ(r.status, PassStatus::Done) << r.error;
    EXPECT_EQ(r.messages.front(), "cannot open table in exclusive mode");
    // The new row is appended after the one held by the other table, so it is numbered 2 and the
    // printer figure is 2.
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"pc1|HP", "pc1|HP"}));
    EXPECT_EQ(rows()[1][0], "2");
    EXPECT_EQ(figures.text(Figure::Printers), "2");
}

TEST_F(IngestionPassTest, ProgressMovesThroughItsFixedValues) {
    report("pc1/HP.txt", "100\n");
    report("pc1/empty.txt", "");
    report("pc1/print_log.txt", "5\n");
    ASSERT_EQ(load().status, PassStatus::Done);
    // Three candidates, two read, one total added, one row.
    EXPECT_EQ(observer.values, (std::vector<int>{10, 15, 20, 30, 40, 40, 40, 50, 60, 63, 65, 70, 80, 90, 100}));
}

// The same load done key by key through IniFile, in the order of the algorithm, with the same treatment of bad
// files, empty totals and stored text that is no number. Every read and write opens the file.
void keyByKeyPass(const fs::path& data, const IniFile& ini, const SelectedValues& selected) {
    // Text that is not a 32-bit integer counts as 0.
    auto number = [](const std::string& s) -> std::int64_t { return tryParseInt32(s).value_or(0); };
    std::vector<std::pair<ReportCandidate, std::string>> pairs;
    for (const ReportCandidate& c : ReportFiles::scan(data))
        if (ReportFiles::passesPathMarkers(c.pathText))
            pairs.push_back({c, {}});
    std::vector<std::string> loaded;
    std::int64_t sheets = 0;
    const std::string today = LocaleFormat::current().today();
    for (auto& [c, unused] : pairs) {
        auto bytes = readFileBytes(c.path);
        // An unreadable or empty file is skipped and gets no section.
        if (!bytes || bytes->empty())
            continue;
        // The total is the first line, up to the first CR or LF.
        std::string t = bytes->substr(0, bytes->find_first_of("\r\n"));
        const bool space = t.find(' ') != std::string::npos;
        // A non-empty line with no space that is not a 32-bit integer is skipped; a line with a
        // space loads with a total of "0", and an empty line loads with an empty total.
        if (!t.empty() && !space && !tryParseInt32(t))
            continue;
        // The section is chosen from the document as it stands after the earlier files' writes.
        IniDocument current = ini.load();
        std::string key = claimPrinterSection(current, c.computer, c.printer);
        loaded.push_back(key);
        ini.writeString(key, "names_comp", c.computer);
        ini.writeString(key, "name_print", c.printer);
        ini.writeString(key, "data_update", today);
        ini.writeString(key, "all_caunt", space ? "0" : t);
        // Missing counters start at "0"; stored ones are kept as they are.
        for (const char* k : {"all_caunt_old", "caunt_other_cartridg", "cartridg_caunt"})
            if (ini.readString(key, k).empty())
                ini.writeString(key, k, "0");
        if (!t.empty() && !space)
            sheets += number(t);
    }
    ini.writeString(kSheets, "равно", intToText(sheets));
    ini.writeString(kPacks, "равно", SummaryFigures::paperPacks(sheets, ","));
    // The [test] markers are written in a fixed sequence, once per printer, and the final bytes
    // compared below include their last value.
    ini.writeString("test", "test", "1");
    for (const std::string& k : loaded) {
        ini.writeString("test", "test", "2");
        std::int64_t a = number(ini.readString(k, "all_caunt"));
        ini.writeString("test", "test", "3");
        std::int64_t o = number(ini.readString(k, "all_caunt_old"));
        ini.writeString("test", "test", "4");
        ini.writeString("test", "test", "5");
        // Pages since load are the total minus the baseline, and only when both are positive; for
        // example, 150 over 100 gives 50, otherwise 0.
        ini.writeString(k, "last_load_print", o > 0 && a > 0 ? intToText(a - o) : "0");
        ini.writeString("test", "test", "6");
        ini.writeString("test", "test", "7");
        std::int64_t l = number(ini.readString(k, "last_load_print"));
        ini.writeString("test", "test", "8");
        std::int64_t c = number(ini.readString(k, "caunt_other_cartridg"));
        ini.writeString("test", "test", "9");
        // The selected values are written into [test] once per printer.
        ini.writeString("test", "last_load_print", selected.pagesSinceLoad);
        ini.writeString("test", "caunt_other_cartridg", selected.pagesSinceReplacement);
        // A negative since-load value resets the since-cartridge count to 0; otherwise the stored
        // count (floored at 0) adds the since-load value.
        ini.writeString(k, "caunt_other_cartridg", intToText(l < 0 ? 0 : std::max<std::int64_t>(0, c) + l));
    }
    ini.writeString("test", "test", "10");
    std::set<std::string> computers;
    std::set<std::string> kinds;
    for (const std::string& k : loaded) {
        ini.writeString("test", "test", "11");
        ini.writeString("test", "test", "12");
        std::string total = ini.readString(k, "all_caunt");
        ini.writeString("test", "test", "13");
        // An empty total leaves the old baseline in place.
        if (!total.empty())
            ini.writeString(k, "all_caunt_old", total);
        ini.writeString("test", "test", "14");
        ini.writeString("test", "test", "15");
        // Computers and kinds are compared with letter case folded, and both figures are rewritten
        // after each printer.
        computers.insert(text::foldCase(ini.readString(k, "names_comp")));
        ini.writeString(kComputers, "равно", std::to_string(computers.size()));
        kinds.insert(text::foldCase(IngestionPass::kindName(ini.readString(k, "name_print"))));
        ini.writeString(kKinds, "равно", std::to_string(kinds.size()));
    }
    ini.writeString(kPrinters, "равно", std::to_string(loaded.size()));
}

TEST_F(IngestionPassTest, SideFileEndsExactlyAsAKeyByKeyPassLeavesIt) {
    // A hand-edited side file: a comment, a blank line, names in other letter case, a cartridge figure.
    const std::string start = "; printers\r\n[PC1_HP]\r\nALL_CAUNT_OLD=90\r\nkoments=у окна\r\n\r\n"
                              "[Сколько картриджей заменено]\r\nравно=4\r\n[pc9_gone]\r\nall_caunt=5\r\n";
    home.write("bdd/bd.ini", start);
    const fs::path refHome = home / "reference";
    fs::create_directories(refHome);
    IniFile reference(refHome / "bd.ini");
    replaceFileAtomically(reference.path(), start);

    struct Pass {
        std::map<std::string, std::string> files; ///< content, or "-" to remove the file
        SelectedValues selected;
    };
    const std::vector<Pass> passes{
        {{{"pc1/HP.txt", "100\r\n"},
          {"pc2/Canon PCL 6.txt", "50\n"},
          {"pc2/hp.txt", "7"},
          {"A_B/C.txt", "3\n"},
          {"A/B_C.txt", "4\n"},
          {"deep/er/Epson.txt", "1 000\n"},
          {"pc3/empty.txt", ""},
          {" pc7 /HP.txt", "5"}, // read back trimmed
          {"pc1/hp.txt", "8"}},  // a file of its own: a section of its own
         {}},
        {{{"pc1/HP.txt", "150\r\n"},
          {"pc2/Canon PCL 6.txt", "20\n"},
          {"pc2/hp.txt", "\n"},
          {"pc4/new.txt", "12"},
          {"pc5/bad.txt", "x12\n"}},
         {"5", "17"}},
        {{{"pc1/HP.txt", "-"}, {"pc2/hp.txt", "30"}, {"pc5/bad.txt", "99\n"}, {"pc2/Canon PCL 6.txt", "0"}}, {"", ""}},
        {{}, {"1", "2"}},
    };
    int n = 0;
    for (const Pass& p : passes) {
        SCOPED_TRACE("pass " + std::to_string(++n));
        for (const auto& [file, content] : p.files)
            content == "-" ? (void)fs::remove(dataFolder / file) : (void)report(file, content);
        ASSERT_EQ(load(p.selected).status, PassStatus::Done);
        keyByKeyPass(dataFolder, reference, p.selected);
        // The generation the store adds is no part of the load's own writes.
        IniDocument written = IniDocument::parse(home.read("bdd/bd.ini"));
        written.eraseSection(SideFile::kSection);
        EXPECT_EQ(written.serialize(), readFileBytes(reference.path()).value_or("<none>"));
    }
    EXPECT_EQ(side("pc2_hp", "all_caunt_old"), "30"); // 7, then an empty total kept 7, then 30
    // pc2/hp: 7 sets the baseline; the empty line keeps 7 with 0 since load; then 30 − 7 = 23, and
    // the fourth pass adds 30 − 30 = 0, which leaves 23.
    EXPECT_EQ(side("pc2_hp", "caunt_other_cartridg"), "23");
}

} // namespace
} // namespace pt
