/*
 * Tests how report files are found and read under a data folder. Names must end in exactly ".txt"
 * and must not contain the lower-case marker new_update, while separate path markers keep the
 * agents' own files and folders out. The scan walks subfolders depth first, naming each candidate
 * by its folder path and file name, and can be stopped by a visitor or limited by depth, listing
 * the folders it passed over. Reading takes only the first line of a file, capped in length,
 * converting from Windows-1251, and reports unreadable files without blocking.
 */
#include "store/ReportFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace pt {
namespace {

namespace fs = std::filesystem;

// Letter case counts: ".TXT" and ".Txt" fail, "new_update" anywhere in the name rejects it but
// "New_Update" does not, and ".txt" alone still passes.
TEST(ReportFilesTest, NameRulesCompareLettersExactly) {
    struct Case {
        const char* name;
        bool candidate;
    };
    const Case cases[] = {
        {"HP LaserJet.txt", true},
        {"README.txt", true},
        {"HP.TXT", false},
        {"HP.txt.bak", false},
        {"HP.Txt", false},
        {"HPtxt", false},
        {"new_update.txt", false},
        {"x new_update y.txt", false},
        {"New_Update.txt", true},
        {".txt", true},
        {"txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportFiles::isCandidateName(c.name), c.candidate) << c.name;
    // The printer name is the file name with its ".txt" ending dropped.
    EXPECT_EQ(ReportFiles::printerName("HP LaserJet.txt"), "HP LaserJet");
    EXPECT_EQ(ReportFiles::printerName("Принтер.txt"), "Принтер");
}

// Markers are matched with exact letter case: an S-1-5-21 folder, a print_log folder, names
// holding ftp, all_print, name_file_to_copy or pagetally_ver, and some fixed phrases; new_update
// as a folder name is no marker here.
TEST(ReportFilesTest, PathMarkersKeepAgentFilesOut) {
    struct Case {
        const char* path;
        bool passes;
    };
    const Case cases[] = {
        {"/data/pc1/HP.txt", true},
        {"/data/pc1/README.txt", true}, // "readME" differs in letter case
        {"/data/pc1/readME.txt", false},
        {"/data/S-1-5-21-1004/HP.txt", false},
        {"/srv/print_log/pc1/HP.txt", false},
        {"/data/pc1/ftp+++1.txt", false},
        {"/data/ftp.txt", false},
        {"/data/pc1/all_print.txt", false},
        {"/data/pc1/name_file_to_copy.txt", false},
        {"/data/pc1/pagetally_ver.txt", false},
        {"/data/pc1/обнаружено обновление.txt", false},
        {"/data/pc1/Обнаружена новая версия 2.txt", false},
        {"/data/pc1/Обнаружена новаяя версияя.txt", false},
        {"/data/pc1/ОБНАРУЖЕНО ОБНОВЛЕНИЕ.txt", true},
        {"/data/new_update/HP.txt", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportFiles::passesPathMarkers(c.path), c.passes) << c.path;
}

// The computer is the folder path below the root joined with backslashes, empty for a file at the
// root; a folder named sub.txt is walked into, not taken as a report, and the directory symlink
// "link" adds no entries.
TEST(ReportFilesTest, ScanFindsCandidatesAtAnyDepthWithTheirNames) {
    test::TempDir dir;
    const fs::path data = dir / "data";
    for (const char* f :
         {"pc1/HP.txt", "pc1/HP.TXT", "pc1/HP.txt.bak", "pc1/.hidden.txt", "top.txt", "office/pc2/Canon PCL 6.txt",
          "pc3/new_update.txt", "new_update/pc4.txt", "pc5/sub.txt/inner.txt"})
        dir.write(fs::path("data") / f, "1\n");
    fs::create_directories(data / "empty");
    fs::create_directory_symlink(data / "pc1", data / "link");

    auto found = ReportFiles::scan(data);
    std::vector<std::string> got;
    for (const ReportCandidate& c : found) {
        got.push_back(c.computer + "|" + c.printer);
        EXPECT_TRUE(fs::exists(c.path)) << c.path;
        // pathText always starts with the root's own text followed by "/".
        EXPECT_EQ(c.pathText.rfind(data.string() + "/", 0), 0u) << c.pathText;
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"new_update|pc4", "office\\pc2|Canon PCL 6", "pc1|.hidden", "pc1|HP",
                                             "pc5\\sub.txt|inner", "|top"}));
    EXPECT_TRUE(ReportFiles::scan(dir / "missing").empty());
}

TEST(ReportFilesTest, ScanWalksEachSubfolderWhereItIsListed) {
    // Depth first: the files of one computer folder come together, never mixed with another's.
    test::TempDir dir;
    for (int pc = 0; pc < 5; ++pc)
        for (int p = 0; p < 4; ++p)
            dir.write("data/pc" + std::to_string(pc) + "/deep/p" + std::to_string(p) + ".txt", "1");
    auto found = ReportFiles::scan(dir / "data");
    ASSERT_EQ(found.size(), 20u);
    // Stepping by four: each run of four entries shares one computer, which holds only when a
    // folder's files are handed over together.
    for (std::size_t i = 0; i < found.size(); i += 4)
        for (std::size_t j = i; j < i + 4; ++j)
            EXPECT_EQ(found[j].computer, found[i].computer);
}

// The walk hands each file over as it finds it and stops where its visitor says so, also inside a subfolder.
TEST(ReportFilesTest, ScanStopsWhereItsVisitorSays) {
    test::TempDir dir;
    for (int pc = 0; pc < 3; ++pc)
        for (int p = 0; p < 3; ++p)
            dir.write("data/pc" + std::to_string(pc) + "/p" + std::to_string(p) + ".txt", "1");
    // The visitor returns false once seen reaches stopAfter, so exactly that many files are seen
    // and scan returns false; at 9 the last file itself says stop, so even then the walk does not
    // count as whole.
    for (int stopAfter : {1, 4, 9}) {
        int seen = 0;
        const bool whole = ReportFiles::scan(dir / "data", [&](ReportCandidate&& c) {
            EXPECT_TRUE(fs::exists(c.path)) << c.path;
            return ++seen < stopAfter;
        });
        EXPECT_EQ(seen, stopAfter);
        EXPECT_EQ(whole, false) << "the visitor stopped it at file " << stopAfter;
    }
    int all = 0;
    // A visitor that always returns true lets the walk finish, and scan returns true after all
    // nine files.
    EXPECT_TRUE(ReportFiles::scan(dir / "data", [&](ReportCandidate&&) { return ++all > 0; }));
    EXPECT_EQ(all, 9);
}

TEST(ReportFilesTest, FirstLineOnly) {
    test::TempDir dir;
    struct Case {
        std::string bytes;
        FirstLine::Status status;
        std::string text;
    };
    // The line ends at "\r\n", "\n" or a lone "\r"; spaces and a minus sign stay; a leading line
    // break gives an empty line, while an empty file gives no line.
    const std::vector<Case> cases{
        {"150\r\n200\r\n", FirstLine::Status::Line, "150"},
        {"150\n", FirstLine::Status::Line, "150"},
        {"150\rrest", FirstLine::Status::Line, "150"},
        {"-42", FirstLine::Status::Line, "-42"},
        {"1 000\n", FirstLine::Status::Line, "1 000"},
        {"\r\n150", FirstLine::Status::Line, ""},
        {"", FirstLine::Status::NoLine, ""},
        {"\xcf\xf0\xe8\n", FirstLine::Status::Line, "При"}, // Windows-1251 text comes back as UTF-8
    };
    int n = 0;
    for (const Case& c : cases) {
        auto path = dir.write("f" + std::to_string(n++) + ".txt", c.bytes);
        FirstLine line = ReportFiles::readFirstLine(path);
        EXPECT_EQ(line.status, c.status) << c.bytes;
        EXPECT_EQ(line.text, c.text) << c.bytes;
    }
    // A 200000-byte file with no line end is cut at 64 KiB.
    auto long_ = dir.write("long.txt", std::string(200000, '7'));
    EXPECT_EQ(ReportFiles::readFirstLine(long_).text.size(), 64u * 1024u);

    // A missing file is Unreadable with an error text; a FIFO must also come back Unreadable
    // instead of waiting for a writer.
    EXPECT_EQ(ReportFiles::readFirstLine(dir / "missing.txt").status, FirstLine::Status::Unreadable);
    EXPECT_FALSE(ReportFiles::readFirstLine(dir / "missing.txt").error.empty());
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(ReportFiles::readFirstLine(dir / "pipe.txt").status, FirstLine::Status::Unreadable); // no hang
}

} // namespace
} // namespace pt

namespace pt {
namespace {

// Folders chained deeper than the load reads are passed over and named; the reports above them still load.
TEST(ReportFilesDepth, FoldersDeeperThanTheMostLevelsArePassedOver) {
    test::TempDir dir;
    const fs::path data = dir / "data";
    fs::path chain = data;
    // Builds data/d/d/... with levelN.txt in the folder N levels down, three levels past
    // kMostLevels.
    for (int level = 1; level <= ReportFiles::kMostLevels + 3; ++level) {
        chain /= "d";
        dir.write(fs::relative(chain / ("level" + std::to_string(level) + ".txt"), dir.path()), "1\n");
    }
    std::vector<fs::path> tooDeep;
    const auto found = ReportFiles::scan(data, &tooDeep);
    // Only files down to kMostLevels load, and tooDeep names just the first folder past the limit,
    // since the walk never enters it to reach the ones below.
    ASSERT_EQ(found.size(), static_cast<std::size_t>(ReportFiles::kMostLevels));
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const ReportCandidate& c) {
        return c.printer == "level" + std::to_string(ReportFiles::kMostLevels);
    }));
    fs::path first = data;
    for (int level = 1; level <= ReportFiles::kMostLevels + 1; ++level)
        first /= "d";
    EXPECT_EQ(tooDeep, std::vector<fs::path>{first});
}

} // namespace
} // namespace pt
