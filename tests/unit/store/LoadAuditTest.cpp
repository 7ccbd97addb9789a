// Loads checked against outcomes written out by hand: the exact bytes of bd.ini, the printer table's rows and the
// six figures, over several loads in a row.

#include "common/LocaleFormat.h"
#include "common/Text.h"
#include "store/IngestionPass.h"
#include "store/StoreTransaction.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace pt {
namespace {

namespace fs = std::filesystem;

using Figures = std::array<std::string, 6>;

// Lines joined as the side file writes them: CR LF after each.
std::string iniText(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + "\r\n";
    return out;
}

// The files below a folder in the order a depth-first walk meets them, a subfolder where it is listed; paths
// relative to the folder with "/".
void listFiles(const fs::path& folder, const std::string& prefix, std::vector<std::string>& out) {
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory())
            listFiles(e.path(), prefix + name + "/", out);
        else
            out.push_back(prefix + name);
    }
}

std::vector<std::string> filesInWalkOrder(const fs::path& folder) {
    std::vector<std::string> out;
    listFiles(folder, "", out);
    return out;
}

class LoadAuditTest : public ::testing::Test {
protected:
    void SetUp() override {
        LocaleFormat f;
        f.datePattern = "07.03.2026"; // a pattern without conversions: every load is dated alike
        f.decimalSeparator = ",";
        LocaleFormat::setCurrent(f);
        store = std::make_unique<PrinterStore>(home.path());
        store->openPrinterTable();
        store->openJournal();
    }

    PassResult load(const SelectedValues& selected = {}) {
        IngestionPass pass(*store, figures);
        PassResult r = pass.run(dataFolder, selected);
        EXPECT_EQ(r.status, PassStatus::Done) << r.error;
        return r;
    }
    void put(const std::string& relative, const std::string& content) {
        home.write(fs::path("ftp") / relative, content);
    }

    /// Compares bd.ini with text given in UTF-8; the file holds it in Windows-1251.
    /// The side file without the generation the store writes into it, which is no part of what a load writes.
    static std::string withoutGeneration(std::string bytes) {
        if (const auto at = bytes.find("[store]\r\ngeneration="); at != std::string::npos)
            bytes.erase(at, bytes.find('\n', bytes.find('\n', at) + 1) + 1 - at);
        return bytes;
    }
    void expectSideFile(const std::string& expected) {
        const std::string bytes = withoutGeneration(home.read("bdd/bd.ini"));
        std::string cp1251;
        ASSERT_TRUE(text::utf8ToCp1251(expected, cp1251));
        EXPECT_EQ(text::cp1251ToUtf8(bytes), expected);
        EXPECT_EQ(bytes, cp1251);
    }

    /// The table's rows, fields joined by "|".
    std::vector<std::string> rowTexts() {
        std::vector<std::string> out;
        for (const Row& row : store->printers().rows()) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i)
                line += (i ? "|" : "") + row[i];
            out.push_back(line);
        }
        return out;
    }

    test::TempDir home;
    fs::path dataFolder = home / "ftp";
    std::unique_ptr<PrinterStore> store;
    SummaryFigures figures;
};

TEST_F(LoadAuditTest, OnePrinterOverSuccessiveLoads) {
    struct Step {
        const char* content;
        SelectedValues selected;
        const char* total;    ///< all_caunt in bd.ini
        const char* previous; ///< all_caunt_old
        const char* sinceReplacement;
        const char* sinceLoad;
        const char* row; ///< the table row
        const char* sheets;
        const char* packs;
    };
    const Step steps[] = {
        {"100\r\n", {}, "100", "100", "0", "0", "1|pc1|HP|07.03.2026|100|0|0|0|", "100", "0,2"},
        {"100", {"5", "17"}, "100", "100", "0", "0", "1|pc1|HP|07.03.2026|100|0|0|0|", "100", "0,2"},
        {"150\n", {}, "150", "150", "50", "50", "1|pc1|HP|07.03.2026|150|50|50|0|", "150", "0,3"},
        // The counter fell (another printer in its place): pages since replacement start again from it.
        {"20", {}, "20", "20", "0", "-130", "1|pc1|HP|07.03.2026|20|-130|0|0|", "20", "0,04"},
        {"0", {}, "0", "0", "0", "0", "1|pc1|HP|07.03.2026|0|0|0|0|", "0", "0"},
        // The previous total is 0: no difference, whatever the new total.
        {"70", {}, "70", "70", "0", "0", "1|pc1|HP|07.03.2026|70|0|0|0|", "70", "0,14"},
        // A total with a space is stored as 0 and adds nothing.
        {"1 000", {}, "0", "0", "0", "0", "1|pc1|HP|07.03.2026|0|0|0|0|", "0", "0"},
        {"300", {}, "300", "300", "0", "0", "1|pc1|HP|07.03.2026|300|0|0|0|", "300", "0,6"},
        // An empty first line: empty total, no difference, the previous total stays for the next load.
        {"\r\n", {}, "", "300", "0", "0", "1|pc1|HP|07.03.2026||0|0|0|", "0", "0"},
        {"350", {}, "350", "350", "50", "50", "1|pc1|HP|07.03.2026|350|50|50|0|", "350", "0,7"},
        // The row shows the side file's counts in full, however many digits they have.
        {"123456789",
         {},
         "123456789",
         "123456789",
         "123456489",
         "123456439",
         "1|pc1|HP|07.03.2026|123456789|123456439|123456489|0|",
         "123456789",
         "246913,578"},
        {"-5", {}, "-5", "-5", "123456489", "0", "1|pc1|HP|07.03.2026|-5|0|123456489|0|", "-5", "-0,01"},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("load " + std::to_string(++n) + " of '" + s.content + "'");
        put("pc1/HP.txt", s.content);
        PassResult r = load(s.selected);
        expectSideFile(iniText({
            "[pc1_HP]",
            "names_comp=pc1",
            "name_print=HP",
            "data_update=07.03.2026",
            std::string("all_caunt=") + s.total,
            std::string("all_caunt_old=") + s.previous,
            std::string("caunt_other_cartridg=") + s.sinceReplacement,
            "cartridg_caunt=0",
            std::string("last_load_print=") + s.sinceLoad,
            "[Сколько распечатано всего листов]",
            std::string("равно=") + s.sheets,
            "[Сколько пачек бумаги]",
            std::string("равно=") + s.packs,
            "[test]",
            "test=15",
            "last_load_print=" + s.selected.pagesSinceLoad,
            "caunt_other_cartridg=" + s.selected.pagesSinceReplacement,
            "[Сколько компьютеров с принтерами]",
            "равно=1",
            "[Сколько видов принтеров]",
            "равно=1",
            "[Сколько принтеров в базе]",
            "равно=1",
        }));
        EXPECT_EQ(rowTexts(), std::vector<std::string>{s.row});
        EXPECT_EQ(r.figures, (Figures{s.sheets, s.packs, "0", "1", "1", "1"}));
    }
}

// Many files at once over three loads: which are read, the names and keys they give, a section written by hand
// beforehand, a report that vanishes, and a load that finds nothing.
TEST_F(LoadAuditTest, DataFolderOverThreeLoads) {
    const std::string longComputer = "Бухгалтерия-второй-этаж";                        // 23 characters
    const std::string longPrinter = "Kyocera ECOSYS M2040dn KX сетевой бухгалтерии 2"; // 47 characters
    const std::string longFile = longComputer + "/" + longPrinter + ".txt";
    // A side file written by hand beforehand (tests/data/load-audit/bd.ini): a section with a comment and a
    // cartridge count, a figure, and a printer whose report never comes.
    fs::create_directories(home / "bdd");
    fs::copy_file(fs::path(PT_TEST_DATA) / "load-audit/bd.ini", home / "bdd/bd.ini");
    const std::map<std::string, std::string> firstFiles{
        {"pc1/HP LaserJet.txt", "100\r\n"},
        {"PC1/hp laserjet PCL 6.txt", "650"},
        {"a/b/Epson.txt", "\n"},
        {"top.txt", "1 000"},
        {"pc2/empty.txt", ""},
        {"pc2/README.txt", "5\r\nignored\r\n"},
        {"pc2/HP.TXT", "9"},
        {"pc2/HP.txt.bak", "9"},
        {"pc2/x new_update.txt", "9"},
        {"pc2/readME.txt", "9"},
        {"new_update/Canon.txt", "10"},
        {"print_log/HP.txt", "9"},
        {"S-1-5-21-1004/HP.txt", "9"},
        {"A_B/C.txt", "3"},
        {"A/B_C.txt", "4"},
        {longFile, "123456"},
    };
    for (const auto& [file, content] : firstFiles)
        put(file, content);

    // The expected section of each report file, by file. A_B/C and A/B_C give the same key "A_B_C": the first of
    // them met keeps it, the second gets a section of its own, "A_B_C#2", where it is met.
    const std::vector<std::string> order = filesInWalkOrder(dataFolder);
    const bool aFirst =
        std::find(order.begin(), order.end(), "A/B_C.txt") < std::find(order.begin(), order.end(), "A_B/C.txt");
    const std::string keyOfAB = aFirst ? "A_B_C#2" : "A_B_C";
    const std::string keyOfA = aFirst ? "A_B_C" : "A_B_C#2";
    auto section = [](const std::string& key, const std::string& computer, const std::string& printer,
                      const std::string& total, const std::string& previous, const std::string& sinceReplacement,
                      const std::string& sinceLoad) {
        return iniText({"[" + key + "]", "names_comp=" + computer, "name_print=" + printer, "data_update=07.03.2026",
                        "all_caunt=" + total, "all_caunt_old=" + previous, "caunt_other_cartridg=" + sinceReplacement,
                        "cartridg_caunt=0", "last_load_print=" + sinceLoad});
    };
    struct Expected {
        std::string section;
        std::string row; ///< without its number
    };
    auto assemble = [&](const std::map<std::string, Expected>& byFile, std::string& sections,
                        std::vector<std::string>& rows) {
        for (const std::string& file : order) {
            auto it = byFile.find(file);
            if (it == byFile.end())
                continue;
            sections += it->second.section;
            rows.push_back(std::to_string(rows.size() + 1) + "|" + it->second.row);
        }
    };
    const Expected ofAB{section(keyOfAB, "A_B", "C", "3", "3", "0", "0"), "A_B|C|07.03.2026|3|0|0|0|"};
    const Expected ofA{section(keyOfA, "A", "B_C", "4", "4", "0", "0"), "A|B_C|07.03.2026|4|0|0|0|"};

    const std::string handWritten =
        iniText({"[pc1_HP LaserJet]", "cartridg_caunt=-2", "koments=у окна", "names_comp=pc1",
                 "name_print=HP LaserJet", "data_update=07.03.2026", "all_caunt=100", "all_caunt_old=100",
                 "caunt_other_cartridg=0", "last_load_print=0", "[Сколько картриджей заменено]", "равно=7",
                 "[pc9_Gone]", "all_caunt=5", "koments=ушёл"});
    // The reports that read alike in both loads, added to each load's own.
    auto common = [&](std::map<std::string, Expected> byFile) {
        byFile.insert({{"pc2/README.txt",
                        {section("pc2_README", "pc2", "README", "5", "5", "0", "0"), "pc2|README|07.03.2026|5|0|0|0|"}},
                       {"new_update/Canon.txt",
                        {section("new_update_Canon", "new_update", "Canon", "10", "10", "0", "0"),
                         "new_update|Canon|07.03.2026|10|0|0|0|"}},
                       {"A_B/C.txt", ofAB},
                       {"A/B_C.txt", ofA}});
        return byFile;
    };
    struct Load {
        const char* name;
        std::map<std::string, std::string> put; ///< files written before the load
        std::vector<std::string> removed;       ///< files removed before it
        SelectedValues selected;
        std::map<std::string, Expected> byFile;
        std::vector<std::string> tail; ///< the side file's lines after the printers' sections
        Figures figures;
    };
    const Load loads[] = {
        {"first load",
         firstFiles,
         {},
         {},
         common({
             {"PC1/hp laserjet PCL 6.txt",
              {section("PC1_hp laserjet PCL 6", "PC1", "hp laserjet PCL 6", "650", "650", "0", "0"),
               "PC1|hp laserjet PCL 6|07.03.2026|650|0|0|0|"}},
             {"a/b/Epson.txt",
              {section("a\\b_Epson", "a\\b", "Epson", "", "0", "0", "0"), "a\\b|Epson|07.03.2026||0|0|0|"}},
             {"top.txt", {section("_top", "", "top", "0", "0", "0", "0"), "|top|07.03.2026|0|0|0|0|"}},
             {longFile,
              {section(longComputer + "_" + longPrinter, longComputer, longPrinter, "123456", "123456", "0", "0"),
               longComputer + "|" + longPrinter + "|07.03.2026|123456|0|0|0|"}},
             // Its section was written by hand: the load's keys go after the comment; its cartridge count stays.
             {"pc1/HP LaserJet.txt", {"", "pc1|HP LaserJet|07.03.2026|100|0|0|-2|"}},
         }),
         {"[Сколько распечатано всего листов]", "равно=124228", "[Сколько пачек бумаги]", "равно=248,456", "[test]",
          "test=15", "last_load_print=", "caunt_other_cartridg=", "[Сколько компьютеров с принтерами]", "равно=8",
          "[Сколько видов принтеров]", "равно=8", "[Сколько принтеров в базе]", "равно=9"},
         // Cartridges: the loaded printers' counts (-2 + 0 ...), shown but not stored.
         {"124228", "248,456", "-2", "9", "8", "8"}},
        // One report gone (its printer keeps its section, comment and cartridge count), others grown.
        {"second load",
         {{"PC1/hp laserjet PCL 6.txt", "700"}, {"a/b/Epson.txt", "40"}, {"top.txt", "25"}, {longFile, "123999"}},
         {"pc1/HP LaserJet.txt"},
         {"50", "0"},
         common({
             {"PC1/hp laserjet PCL 6.txt",
              {section("PC1_hp laserjet PCL 6", "PC1", "hp laserjet PCL 6", "700", "700", "50", "50"),
               "PC1|hp laserjet PCL 6|07.03.2026|700|50|50|0|"}},
             // The previous total was 0 (an empty line was stored as no total): no difference yet.
             {"a/b/Epson.txt",
              {section("a\\b_Epson", "a\\b", "Epson", "40", "40", "0", "0"), "a\\b|Epson|07.03.2026|40|0|0|0|"}},
             {"top.txt", {section("_top", "", "top", "25", "25", "0", "0"), "|top|07.03.2026|25|0|0|0|"}},
             {longFile,
              {section(longComputer + "_" + longPrinter, longComputer, longPrinter, "123999", "123999", "543", "543"),
               longComputer + "|" + longPrinter + "|07.03.2026|123999|543|543|0|"}},
         }),
         {"[Сколько распечатано всего листов]", "равно=124786", "[Сколько пачек бумаги]", "равно=249,572", "[test]",
          "test=15", "last_load_print=50", "caunt_other_cartridg=0", "[Сколько компьютеров с принтерами]", "равно=8",
          "[Сколько видов принтеров]", "равно=8", "[Сколько принтеров в базе]", "равно=8"},
         {"124786", "249,572", "0", "8", "8", "8"}},
    };
    for (const Load& l : loads) {
        SCOPED_TRACE(l.name);
        for (const std::string& file : l.removed)
            fs::remove(dataFolder / file);
        for (const auto& [file, content] : l.put)
            put(file, content);
        std::string sections;
        std::vector<std::string> rows;
        assemble(l.byFile, sections, rows);
        PassResult r = load(l.selected);
        expectSideFile(handWritten + sections + iniText(l.tail));
        EXPECT_EQ(rowTexts(), rows);
        EXPECT_EQ(r.figures, l.figures);
    }

    // Third load: nothing to read, into an emptied table (beside rows an empty data folder is refused). Printed
    // sheets, paper packs and printers are stored as 0; computers and kinds show 0 but keep their stored values, and
    // the last checkpoint is 10.
    const std::string before = withoutGeneration(home.read("bdd/bd.ini"));
    fs::remove_all(dataFolder);
    fs::create_directory(dataFolder);
    store->printers().empty();
    PassResult r = load({"1", "2"});
    EXPECT_TRUE(rowTexts().empty());
    EXPECT_EQ(r.figures, (Figures{"0", "0", "0", "0", "0", "0"}));
    std::string expected = text::cp1251ToUtf8(before);
    for (auto [from, to] : {std::pair<std::string, std::string>{"равно=124786", "равно=0"},
                            {"равно=249,572", "равно=0"},
                            {"test=15", "test=10"},
                            {"[Сколько принтеров в базе]\r\nравно=8", "[Сколько принтеров в базе]\r\nравно=0"}}) {
        auto at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    }
    expectSideFile(expected);

    // The next start shows the stored figures, the cartridge count that only replacements store among them.
    SummaryFigures restored;
    restored.restore(store->sideFile());
    EXPECT_EQ(restored.texts(), (Figures{"0", "0", "7", "0", "8", "8"}));
}

// Two loads over names the side file must match as it matches section names. Report files whose names give one
// key keep sections of their own and count apart, unless the side file cannot tell the names apart (it does not
// keep surrounding spaces): then they share one section and count together. A name with brackets gives a header
// with a "]" inside that the next load finds again rather than start the printer over.
TEST_F(LoadAuditTest, TwoLoadsFindTheirSectionsAgain) {
    struct Report {
        const char* file;
        const char* computer;
        const char* printer;
        const char* first;  ///< the total of the first load
        const char* second; ///< the total of the second
        const char* sinceReplacement; ///< caunt_other_cartridg after both
    };
    struct Case {
        std::vector<Report> reports;
        std::size_t sections; ///< printer sections after both loads
    };
    const Case cases[] = {
        {{{"A_B/C.txt", "A_B", "C", "100", "150", "50"}, {"A/B_C.txt", "A", "B_C", "200", "230", "30"}}, 2},
        {{{"pc1/HP.txt", "pc1", "HP", "100", "150", "50"}, {"PC1/hp.txt", "PC1", "hp", "200", "230", "30"}}, 2},
        {{{" pc7 /HP.txt", " pc7 ", "HP", "100", "150", "100"}, {"pc7 /HP.txt", "pc7 ", "HP", "100", "150", "100"}},
         1},
        {{{"pc1/HP [2].txt", "pc1", "HP [2]", "100", "150", "50"}}, 1},
        {{{"pc1/[HP].txt", "pc1", "[HP]", "100", "150", "50"}}, 1},
        {{{"[pc]/HP.txt", "[pc]", "HP", "100", "150", "50"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reports.front().file);
        fs::remove_all(dataFolder);
        {
            StoreTransaction transaction(*store);
            store->committedSideFile().remove();
            transaction.commit();
        }
        PassResult r;
        for (const bool second : {false, true}) {
            for (const Report& report : c.reports)
                put(report.file, second ? report.second : report.first);
            r = load();
        }
        const IniDocument side = store->sideFile().load();
        long sheets = 0;
        for (const Report& report : c.reports) {
            SCOPED_TRACE(report.file);
            const auto key = findPrinterSection(side, report.computer, report.printer);
            ASSERT_TRUE(key);
            EXPECT_EQ(side.read(*key, "all_caunt_old"), report.second);
            EXPECT_EQ(side.read(*key, "caunt_other_cartridg"), report.sinceReplacement);
            sheets += std::stol(report.second);
        }
        // Sections that hold a printer's names: one for each printer the side file can tell apart, and no second
        // one for a printer already met.
        std::size_t printerSections = 0;
        for (const std::string& name : side.sectionNames())
            printerSections += side.read(name, "names_comp", "\x01") != "\x01";
        EXPECT_EQ(printerSections, c.sections);
        EXPECT_EQ(rowTexts().size(), c.reports.size());
        EXPECT_EQ(r.figures[0], std::to_string(sheets));
    }
}

} // namespace
} // namespace pt
