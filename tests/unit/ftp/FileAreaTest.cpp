/*
 * These tests cover the file layer beneath the FTP engine. LocalFileArea checks logins against
 * saved settings and hands out LocalFileSession objects, each bound to one root folder. The
 * sessions' on* handlers resolve engine paths into that root and read, store, list, rename, delete
 * and make folders. A fixture builds a temporary folder containing a data folder "ftp" with
 * report.txt, pagetally.ini and sub/r.txt, plus secret.txt and a sibling "ftpevil" outside it, and
 * a session rooted at "ftp". Helpers drain streams, capture error texts and gather listings, so
 * each test can check the handler's reply and the disk afterwards. Many cases plant symbolic links
 * or odd separators to show that nothing outside the root is read, written, moved or listed.
 */
#include "ftp/FileArea.h"
#include "ftp/FileSession.h"

#include "common/Error.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace fs = std::filesystem;

namespace pt::ftp {
namespace {

// A data folder "ftp" inside a temporary folder that also holds files outside the root.
class FileAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tmp.write("ftp/report.txt", "1234\n");
        m_tmp.write("ftp/pagetally.ini", "[FTP]\n");
        m_tmp.write("ftp/sub/r.txt", "77\n");
        m_tmp.write("secret.txt", "outside");
        // "ftpevil" starts with the root's name "ftp", so a plain string-prefix test would wrongly
        // count it as inside the root.
        m_tmp.write("ftpevil/x.txt", "sibling");
    }

    fs::path root() const { return m_tmp / "ftp"; }
    std::string rootText() const { return root().string(); }
    // The engine's resolved form of a name in the login directory.
    std::string inRoot(const std::string& name) const { return rootText() + "/" + name; }

    std::string readAll(DataStream& stream) {
        std::string out;
        // With 7 bytes per read, "other report" (12 bytes) needs two reads, which exercises the
        // loop. The loop ends when read returns 0.
        char buffer[7]; // small on purpose: several reads
        while (std::size_t n = stream.read(buffer, sizeof buffer)) {
            out.append(buffer, n);
        }
        return out;
    }

    // The message of the error that an operation raises ("" when it raises none).
    template <typename F> static std::string errorOf(F&& operation) {
        try {
            operation();
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    }

    // Every shown entry of a folder's listing, in the folder's order.
    std::vector<ListingItem> wholeListing(const std::string& directory) {
        std::vector<ListingItem> items;
        auto listing = m_area.onListDirectory(directory);
        std::string name;
        ListingItem item;
        // A null listing yields an empty vector. Entries for which describe returns false are left
        // out of the result.
        while (listing && listing->nextName(name)) {
            if (listing->describe(name, item)) {
                items.push_back(item);
            }
        }
        return items;
    }

    std::vector<std::string> visibleNames(const std::string& directory) {
        const auto listing = wholeListing(directory);
        std::vector<std::string> names;
        for (const auto& item : listing) {
            names.push_back(item.name);
        }
        // Sorting makes comparisons independent of the order in which the folder returns its
        // entries.
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir m_tmp;
    // m_tmp is declared before m_area, so it is constructed first, and its path already exists
    // when the session is built.
    LocalFileSession m_area{(m_tmp / "ftp").string()};
};

TEST_F(FileAreaTest, LoginComparesExactlyWithTheSavedAccount) {
    // Each case pairs saved settings with a login attempt. Letter case counts in both login and
    // password, non-ASCII text works, and an empty saved login or password accepts no one, even
    // when the attempt matches it exactly.
    struct Case {
        std::string login, password, user, pass;
        bool accepted;
    };
    const Case cases[] = {
        {"agent", "Secret", "agent", "Secret", true},
        {"agent", "Secret", "agent", "secret", false},
        {"agent", "Secret", "Agent", "Secret", false},
        {"agent", "Secret", "anonymous", "x", false},
        {"агент", "пароль", "агент", "пароль", true},
        {"agent", "Secret", "agent", "", false},
        // An empty login or password logs nobody in.
        {"", "", "", "", false},
        {"anonymous", "", "anonymous", "", false},
        {"", "Secret", "", "Secret", false},
    };
    LocalFileArea area;
    for (const auto& c : cases) {
        area.replaceSettings({.root = rootText(), .login = c.login, .password = c.password});
        EXPECT_EQ(area.onUserLogin(c.user, c.pass) != nullptr, c.accepted) << c.login << "/" << c.password;
    }
}

TEST_F(FileAreaTest, EachSessionKeepsTheRootOfItsLogin) {
    const fs::path other = m_tmp / "other";
    fs::create_directories(other);
    LocalFileArea area;
    area.replaceSettings({.root = rootText(), .login = "agent", .password = "Secret"});
    auto first = area.onUserLogin("agent", "Secret");
    ASSERT_NE(first, nullptr);
    // Changing the settings after the first login must not move the first session into the new
    // root.
    area.replaceSettings({.root = other.string(), .login = "agent", .password = "Secret"});
    auto second = area.onUserLogin("agent", "Secret");
    ASSERT_NE(second, nullptr);
    std::string current;
    second->onAfterUserLogin(current);
    EXPECT_EQ(current, other.string());
    first->onAfterUserLogin(current);
    EXPECT_EQ(current, rootText());
    // Each session reads its own root's report.txt.
    m_tmp.write("other/report.txt", "other report");
    // 5 is the length of "1234\n" and 12 the length of "other report", so each size shows which
    // root the session read from.
    EXPECT_EQ(first->onGetFileSize("/report.txt"), 5);
    EXPECT_EQ(second->onGetFileSize("/report.txt"), 12);
    EXPECT_EQ(readAll(*second->onRetrieveFile("/report.txt")), "other report");
    EXPECT_EQ(readAll(*first->onRetrieveFile("/report.txt")), "1234\n");
}

// The text of an engine path maps into the root or is refused; what links lead to is the root folder's
// matter (RootFolderTest) and is checked where a file is reached.
TEST_F(FileAreaTest, PathsMapIntoTheRootOrAreRefused) {
    // Backslashes count as separators, and "." and ".." are applied as text before the root check.
    // "<tmp>/ftpevil/x.txt" is not below "<tmp>/ftp/", so it is treated as a path inside the root:
    // relative_path drops its leading "/", and root()/"<tmp without leading slash>/ftpevil/x.txt"
    // is expected.
    struct Case {
        std::string enginePath;
        std::string expected; // relative to the root; "!" for refused
    };
    const Case cases[] = {
        {inRoot("report.txt"), "report.txt"},
        {"/report.txt", "report.txt"},
        {"/", ""},
        {rootText(), ""},
        {rootText() + "/", ""},
        {inRoot("sub/./r.txt"), "sub/r.txt"},
        {inRoot("sub/../report.txt"), "report.txt"},
        {"sub\\r.txt", "sub/r.txt"},
        {rootText() + "\\sub\\r.txt", "sub/r.txt"},
        // A neighbour sharing the root's name prefix is no subfolder: the path is taken inside the root.
        {(m_tmp / "ftpevil/x.txt").string(), (m_tmp / "ftpevil/x.txt").relative_path().string()},
        {inRoot("../secret.txt"), "!"},
        {"/../secret.txt", "!"},
        {"..\\..\\secret.txt", "!"},
        {inRoot("sub/../../secret.txt"), "!"},
    };
    for (const auto& c : cases) {
        if (c.expected == "!") {
            // A refused path must raise Error with exactly this text.
            EXPECT_EQ(errorOf([&] { m_area.localPath(c.enginePath); }), "Permission denied.") << c.enginePath;
            continue;
        }
        // An unexpected Error becomes a named failure, so the remaining cases still run.
        try {
            EXPECT_EQ(m_area.localPath(c.enginePath), c.expected.empty() ? root() : root() / c.expected)
                << c.enginePath;
        } catch (const Error& e) {
            ADD_FAILURE() << c.enginePath << ": " << e.what();
        }
    }
}

TEST_F(FileAreaTest, NothingIsReachableBeforeTheFirstLogin) {
    // A session with an empty root refuses every file operation.
    LocalFileSession fresh("");
    EXPECT_EQ(errorOf([&] { fresh.onRetrieveFile("/report.txt"); }), "Permission denied.");
    EXPECT_EQ(errorOf([&] { fresh.onStoreFile("/x.txt", false, 0); }), "Permission denied.");
}

TEST_F(FileAreaTest, DirectoryChangesStayInsideTheRoot) {
    fs::create_directory_symlink(m_tmp.path(), root() / "out");
    struct Case {
        std::string asked;
        fs::path expected;
    };
    // onChangeDirectory rewrites its argument in place. A target above the root, or one reached
    // through a link out of the root, becomes the root itself, while a folder that does not exist
    // is accepted as asked.
    const Case cases[] = {
        {"/", root()},
        {m_tmp.path().string(), root()}, // the root's parent ("CWD .." at the root)
        {inRoot("../.."), root()},
        {"/sub", root() / "sub"},
        {inRoot("sub"), root() / "sub"},
        {inRoot("nowhere"), root() / "nowhere"}, // a folder need not exist
        {"/out", root()},                        // a link out of the root
        {"/../secret", root()},
    };
    for (const auto& c : cases) {
        std::string directory = c.asked;
        m_area.onChangeDirectory(directory);
        EXPECT_EQ(fs::path(directory), c.expected) << c.asked;
    }
}

TEST_F(FileAreaTest, RetrieveServesTheSettingsFileFromAnyFolderAndFilesLikeStore) {
    struct Case {
        std::string path;
        std::string content;
    };
    // pagetally.ini in any letter case and under any folder name resolves to the root's copy.
    // Other names resolve to their own path, as uploads do.
    const Case cases[] = {
        {inRoot("pagetally.ini"), "[FTP]\n"},
        {"/pagetally.ini", "[FTP]\n"},
        {"/x/Pagetally.INI", "[FTP]\n"},
        {inRoot("any/folder/PAGETALLY.INI"), "[FTP]\n"},
        {"x\\pagetally.ini", "[FTP]\n"},
        {inRoot("report.txt"), "1234\n"},
        {"/report.txt", "1234\n"},
        {inRoot("sub/r.txt"), "77\n"},
    };
    for (const auto& c : cases) {
        auto stream = m_area.onRetrieveFile(c.path);
        ASSERT_TRUE(stream) << c.path;
        EXPECT_EQ(readAll(*stream), c.content) << c.path;
    }
    auto resumed = m_area.onRetrieveFile("/report.txt");
    // After seek(2) on "1234\n", the read starts at "3", giving "34\n".
    resumed->seek(2);
    EXPECT_EQ(readAll(*resumed), "34\n");
}

// Each message names the resolved local path and then the system's reason.
TEST_F(FileAreaTest, RetrieveFailuresNameTheLocalFile) {
    EXPECT_EQ(errorOf([&] { m_area.onRetrieveFile(inRoot("missing.txt")); }),
              "Cannot open file \"" + (root() / "missing.txt").string() + "\". No such file or directory");
    EXPECT_EQ(errorOf([&] { m_area.onRetrieveFile("/sub"); }),
              "Cannot open file \"" + (root() / "sub").string() + "\". Is a directory");
    EXPECT_EQ(errorOf([&] { m_area.onRetrieveFile(inRoot("../secret.txt")); }), "Permission denied.");
    fs::remove(root() / "pagetally.ini");
    // With the root's settings file removed, a request for it from another folder reports the
    // root's pagetally.ini, because that is where every such name leads.
    EXPECT_EQ(errorOf([&] { m_area.onRetrieveFile("/a/PageTally.ini"); }),
              "Cannot open file \"" + (root() / "pagetally.ini").string() + "\". No such file or directory");
}

TEST_F(FileAreaTest, ReplacingUploadBecomesTheFileOnlyWhenFinished) {
    {
        // A replacing upload writes to a temporary, so the old report stays whole until finish.
        // The temporary must not appear in the listing meanwhile.
        auto stream = m_area.onStoreFile(inRoot("report.txt"), false, 0);
        stream->write("99", 2);
        stream->write("99\n", 3);
        // While the upload runs the old report is whole and the temporary file is hidden from listings.
        EXPECT_EQ(m_tmp.read("ftp/report.txt"), "1234\n");
        EXPECT_EQ(visibleNames(inRoot("")),
                  (std::vector<std::string>{".", "..", "pagetally.ini", "report.txt", "sub"}));
        stream->finish();
    }
    EXPECT_EQ(m_tmp.read("ftp/report.txt"), "9999\n");
    {
        // The stream is destroyed without finish, which must leave the previous report and remove
        // the temporary.
        auto broken = m_area.onStoreFile("/report.txt", false, 0);
        broken->write("5", 1);
        // Dropped without finish(): the connection broke.
    }
    EXPECT_EQ(m_tmp.read("ftp/report.txt"), "9999\n");
    // Only the root's own entries are checked, because both uploads above were to report.txt in
    // the root.
    for (const auto& entry : fs::directory_iterator(root())) {
        EXPECT_FALSE(LocalFileSession::isUploadTemporary(entry.path())) << entry.path();
    }
    // Finishing with no bytes written still creates the file, with size 0.
    auto created = m_area.onStoreFile("/sub/new.txt", false, 0);
    created->finish(); // an empty upload leaves an empty file
    EXPECT_TRUE(fs::exists(root() / "sub/new.txt"));
    EXPECT_EQ(fs::file_size(root() / "sub/new.txt"), 0u);
}

TEST_F(FileAreaTest, AppendAndRestartWriteInPlace) {
    {
        // Appending adds to the end of the existing report: "1234\n" + "5\n".
        auto stream = m_area.onStoreFile(inRoot("report.txt"), true, 0);
        stream->write("5\n", 2);
        stream->finish();
    }
    EXPECT_EQ(m_tmp.read("ftp/report.txt"), "1234\n5\n");
    {
        // A restart at offset 2 without append writes in place from byte 2 and cuts off everything
        // after the last byte written: "12" + "x" gives "12x".
        auto stream = m_area.onStoreFile(inRoot("report.txt"), false, 2);
        stream->write("x", 1);
        stream->finish(); // nothing remains past the last byte written
    }
    EXPECT_EQ(m_tmp.read("ftp/report.txt"), "12x");
    // Append requires an existing file, and the failed attempt must not create one.
    EXPECT_EQ(errorOf([&] { m_area.onStoreFile(inRoot("new.txt"), true, 0); }),
              "Cannot open file \"" + (root() / "new.txt").string() + "\". No such file or directory");
    EXPECT_FALSE(fs::exists(root() / "new.txt"));
}

TEST_F(FileAreaTest, StoreFailures) {
    EXPECT_EQ(errorOf([&] { m_area.onStoreFile(inRoot("nofolder/a.txt"), false, 0); }),
              "Cannot create file \"" + (root() / "nofolder/a.txt").string() + "\". No such file or directory");
    EXPECT_EQ(errorOf([&] { m_area.onStoreFile(inRoot("sub"), false, 0); }),
              "Cannot create file \"" + (root() / "sub").string() + "\". Is a directory");
    EXPECT_EQ(errorOf([&] { m_area.onStoreFile(inRoot("../secret.txt"), false, 0); }), "Permission denied.");
    EXPECT_EQ(errorOf([&] { m_area.onStoreFile("..\\..\\planted.txt", false, 0); }), "Permission denied.");
    EXPECT_EQ(m_tmp.read("secret.txt"), "outside");
    EXPECT_FALSE(fs::exists(m_tmp.path().parent_path() / "planted.txt"));
    // The root user ignores permission bits, so the read-only case runs only for other users.
    if (!test::runningAsRoot()) {
        // A report made read-only is not replaced.
        fs::permissions(root() / "report.txt", fs::perms::all, fs::perm_options::remove);
        fs::permissions(root() / "report.txt", fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(errorOf([&] { m_area.onStoreFile(inRoot("report.txt"), false, 0); }),
                  "Cannot create file \"" + (root() / "report.txt").string() + "\". Permission denied");
        EXPECT_EQ(m_tmp.read("ftp/report.txt"), "1234\n");
    }
}

TEST_F(FileAreaTest, SizeIsTheTrueSize) {
    m_tmp.write("ftp/one.txt", "1");
    m_tmp.write("ftp/empty.txt", "");
    m_tmp.write("ftp/zz.txt", "123456789");
    // Last by name, but it leads out of the root: wildcards pass it over.
    fs::create_symlink(m_tmp / "secret.txt", root() / "zzz-out.txt");
    struct Case {
        std::string path;
        std::int64_t size;
    };
    const Case cases[] = {
        {"/report.txt", 5}, {inRoot("one.txt"), 1}, {inRoot("empty.txt"), 0}, {inRoot("missing.txt"), 0},
        {"/sub", 0},        {"/*.txt", 9},          {"/r?port.txt", 5},       {"/*.none", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_area.onGetFileSize(c.path), c.size) << c.path;
    }
    // Unlike a missing file, a path that resolves above the root is refused.
    EXPECT_EQ(errorOf([&] { m_area.onGetFileSize(inRoot("../secret.txt")); }), "Permission denied.");
}

TEST_F(FileAreaTest, ListingShowsVisibleEntriesWithTheirKind) {
    m_tmp.write("ftp/.hidden", "h");
    fs::create_symlink(m_tmp / "ftp/gone", root() / "dangling");
    fs::create_symlink(m_tmp / "secret.txt", root() / "outlink.txt");
    fs::create_symlink("report.txt", root() / "inlink.txt");
    fs::create_symlink(root() / "report.txt", root() / "absolute-link.txt"); // absolute links are not followed
    // The listing must leave the process's working directory exactly as it found it.
    const fs::path before = fs::current_path();
    const auto listing = wholeListing(inRoot(""));
    EXPECT_EQ(fs::current_path(), before);
    std::vector<std::string> names;
    for (const auto& item : listing) {
        names.push_back(item.name);
        if (item.name == "report.txt") {
            EXPECT_EQ(item.type, ListingItem::Type::File);
            EXPECT_EQ(item.size, 5);
            const auto age = std::chrono::system_clock::now() - item.modified;
            // report.txt was written in SetUp, so its time must be recent. Taking abs tolerates a
            // clock that reads slightly behind.
            EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5));
        }
        if (item.name == "sub" || item.name == "." || item.name == "..") {
            EXPECT_EQ(item.type, ListingItem::Type::Directory) << item.name;
        }
        if (item.name == "sub") {
            EXPECT_GT(item.size, 0); // the folder's own size, which MLSD shows
        }
    }
    std::sort(names.begin(), names.end());
    // Of the links, only the relative one that stays in the root is shown. The dot-file, the
    // dangling link, the link out of the root and the absolute link are all left out.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "inlink.txt", "pagetally.ini", "report.txt", "sub"}));
    EXPECT_EQ(visibleNames("/sub/"), (std::vector<std::string>{".", "..", "r.txt"}));
    // A folder that does not exist lists as empty, while a folder above the root is refused.
    EXPECT_TRUE(visibleNames(inRoot("nowhere/")).empty());
    EXPECT_EQ(errorOf([&] { visibleNames(inRoot("../")); }), "Permission denied.");
}

TEST_F(FileAreaTest, RenameMovesWithoutReplacing) {
    m_area.onRenameFile(inRoot("report.txt"), inRoot("b.txt"));
    EXPECT_EQ(m_tmp.read("ftp/b.txt"), "1234\n");
    EXPECT_FALSE(fs::exists(root() / "report.txt"));
    m_area.onRenameFile("/sub", "/sub2"); // folders move too
    EXPECT_TRUE(fs::is_directory(root() / "sub2"));

    const std::string refused = "Could not rename file";
    // The agents' settings are neither replaced nor moved away.
    EXPECT_EQ(errorOf([&] { m_area.onRenameFile(inRoot("b.txt"), inRoot("pagetally.ini")); }), "Permission denied.");
    EXPECT_EQ(errorOf([&] { m_area.onRenameFile(inRoot("PageTally.INI"), inRoot("c.txt")); }), "Permission denied.");
    EXPECT_EQ(m_tmp.read("ftp/pagetally.ini"), "[FTP]\n");
    EXPECT_EQ(m_tmp.read("ftp/b.txt"), "1234\n");
    EXPECT_EQ(errorOf([&] { m_area.onRenameFile(inRoot("missing.txt"), inRoot("c.txt")); }), refused);
    // An empty source stands for an RNTO with no RNFR before it.
    EXPECT_EQ(errorOf([&] { m_area.onRenameFile("", inRoot("c.txt")); }), refused); // no RNFR
    EXPECT_EQ(errorOf([&] { m_area.onRenameFile("/", "/moved"); }), refused);       // the root stays
    EXPECT_EQ(errorOf([&] { m_area.onRenameFile(inRoot("b.txt"), inRoot("../b.txt")); }), "Permission denied.");
    EXPECT_EQ(errorOf([&] { m_area.onRenameFile(inRoot("../secret.txt"), inRoot("s.txt")); }), "Permission denied.");
    EXPECT_TRUE(fs::exists(root() / "b.txt"));
    EXPECT_EQ(m_tmp.read("secret.txt"), "outside");
}

TEST_F(FileAreaTest, DeleteRemovesFilesOnly) {
    m_area.onDeleteFile(inRoot("report.txt"));
    EXPECT_FALSE(fs::exists(root() / "report.txt"));
    // A second delete of the same file, and a delete aimed at a folder, both report "File not
    // found."
    EXPECT_EQ(errorOf([&] { m_area.onDeleteFile(inRoot("report.txt")); }), "File not found.");
    EXPECT_EQ(errorOf([&] { m_area.onDeleteFile("/sub"); }), "File not found.");
    EXPECT_TRUE(fs::is_directory(root() / "sub"));
    EXPECT_EQ(errorOf([&] { m_area.onDeleteFile(inRoot("../secret.txt")); }), "Permission denied.");
    EXPECT_EQ(m_tmp.read("secret.txt"), "outside");
    if (!test::runningAsRoot()) {
        // Without write permission on "sub", its entries cannot be removed. The root user would
        // bypass this, hence the guard.
        fs::permissions(root() / "sub", fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_EQ(errorOf([&] { m_area.onDeleteFile("/sub/r.txt"); }), "Could not delete file.");
    }
}

TEST_F(FileAreaTest, MakeDirectory) {
    std::string directory = inRoot("new");
    m_area.onMakeDirectory(directory);
    EXPECT_TRUE(fs::is_directory(root() / "new"));
    // A second MKD on an existing folder is accepted silently.
    m_area.onMakeDirectory(directory); // an existing folder is fine
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {inRoot("a/b"), "Invalid filename"},
        {inRoot("report.txt"), "I/O error 183"},
        {inRoot("../made"), "Permission denied."},
    };
    for (const auto& c : cases) {
        std::string d = c.path;
        EXPECT_EQ(errorOf([&] { m_area.onMakeDirectory(d); }), c.error) << c.path;
    }
    EXPECT_FALSE(fs::exists(m_tmp / "made"));
}

TEST_F(FileAreaTest, RemoveDirectory) {
    fs::create_directory(root() / "new");
    std::string directory = inRoot("new");
    m_area.onRemoveDirectory(directory);
    EXPECT_FALSE(fs::exists(root() / "new"));
    const std::string refused = "Could not remove directory";
    // Each of these is refused with the same text: the folder just removed, a non-empty folder,
    // the root, and a file.
    for (const std::string& path : {inRoot("new"), inRoot("sub"), std::string("/"), inRoot("report.txt")}) {
        std::string d = path;
        EXPECT_EQ(errorOf([&] { m_area.onRemoveDirectory(d); }), refused) << path;
    }
    EXPECT_TRUE(fs::exists(root() / "sub/r.txt")); // a folder with files stays
    fs::create_directory(m_tmp / "empty-outside");
    std::string outside = inRoot("../empty-outside");
    EXPECT_EQ(errorOf([&] { m_area.onRemoveDirectory(outside); }), "Permission denied.");
    EXPECT_TRUE(fs::exists(m_tmp / "empty-outside"));
    // An empty data folder is not removed through "RMD /".
    const fs::path emptyRoot = m_tmp / "empty-root";
    fs::create_directory(emptyRoot);
    // A session rooted at an empty folder shows that "/" is still refused even though an empty
    // folder could otherwise be removed.
    LocalFileSession emptySession(emptyRoot.string());
    std::string slash = "/";
    EXPECT_EQ(errorOf([&] { emptySession.onRemoveDirectory(slash); }), refused);
    EXPECT_TRUE(fs::is_directory(emptyRoot));
}

} // namespace
} // namespace pt::ftp

namespace pt::ftp {
namespace {

// Links made, or swapped in, to reach beyond the root, under every operation that reaches a file.
TEST_F(FileAreaTest, LinksNeverLeadOutOfTheRoot) {
    // One absolute link and one relative link lead to secret.txt, and one link dangles toward a
    // file that would sit outside the root.
    fs::create_symlink(m_tmp / "secret.txt", root() / "abs-secret.txt");
    fs::create_symlink("../secret.txt", root() / "rel-secret.txt");
    fs::create_symlink("../planted.txt", root() / "dangling.txt");
    // A sub-folder swapped for a link to the outside after the login.
    fs::rename(root() / "sub", root() / "sub-old");
    fs::create_directory_symlink(m_tmp.path(), root() / "sub");
    const std::string denied = "Permission denied.";
    struct Case {
        const char* name;
        std::function<void()> operation;
    };
    const std::vector<Case> cases = {
        {"RETR abs", [&] { m_area.onRetrieveFile("/abs-secret.txt"); }},
        {"RETR rel", [&] { m_area.onRetrieveFile("/rel-secret.txt"); }},
        {"RETR through folder", [&] { m_area.onRetrieveFile("/sub/secret.txt"); }},
        {"APPE", [&] { m_area.onStoreFile("/rel-secret.txt", true, 0); }},
        {"REST+STOR onto a link", [&] { m_area.onStoreFile("/abs-secret.txt", false, 3); }},
        {"REST+STOR onto a dangling link", [&] { m_area.onStoreFile("/dangling.txt", false, 5); }},
        {"STOR through folder", [&] { m_area.onStoreFile("/sub/planted.txt", false, 0); }},
        {"DELE through folder", [&] { m_area.onDeleteFile("/sub/secret.txt"); }},
        {"RNTO through folder", [&] { m_area.onRenameFile("/report.txt", "/sub/stolen.txt"); }},
        {"MKD through folder",
         [&] {
             std::string d = "/sub/made";
             m_area.onMakeDirectory(d);
         }},
        {"LIST through folder", [&] { wholeListing("/sub/"); }},
    };
    // Every operation that would pass through one of these links is refused with the same text.
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(c.operation), denied) << c.name;
    }
    // SIZE on a link leading out of the root reports 0, as for a missing file, rather than
    // refusing.
    EXPECT_EQ(m_area.onGetFileSize("/abs-secret.txt"), 0);
    EXPECT_EQ(m_area.onGetFileSize("/sub/secret.txt"), 0);
    // A CWD into the swapped folder lands on the root.
    std::string directory = "/sub";
    m_area.onChangeDirectory(directory);
    EXPECT_EQ(directory, rootText());
    EXPECT_EQ(m_tmp.read("secret.txt"), "outside");
    EXPECT_FALSE(fs::exists(m_tmp / "planted.txt"));
    EXPECT_FALSE(fs::exists(m_tmp / "stolen.txt"));
    EXPECT_FALSE(fs::exists(m_tmp / "made"));
    // A replacing STOR replaces the link itself, never what it names.
    auto stream = m_area.onStoreFile("/abs-secret.txt", false, 0);
    stream->write("new", 3);
    stream->finish();
    EXPECT_FALSE(fs::is_symlink(root() / "abs-secret.txt"));
    EXPECT_EQ(m_tmp.read("ftp/abs-secret.txt"), "new");
    EXPECT_EQ(m_tmp.read("secret.txt"), "outside");
}

TEST_F(FileAreaTest, TheAgentsSettingsAreReadOnly) {
    // A relative link to the settings file must not let APPE or a restarted STOR write into it.
    fs::create_symlink("pagetally.ini", root() / "settings-link");
    const std::string denied = "Permission denied.";
    struct Case {
        const char* name;
        std::function<void()> operation;
    };
    const std::vector<Case> cases = {
        {"STOR", [&] { m_area.onStoreFile(inRoot("pagetally.ini"), false, 0); }},
        {"STOR in other case", [&] { m_area.onStoreFile("/PAGETALLY.INI", false, 0); }},
        {"APPE", [&] { m_area.onStoreFile(inRoot("pagetally.ini"), true, 0); }},
        {"REST+STOR", [&] { m_area.onStoreFile("/pagetally.ini", false, 2); }},
        {"APPE through a link", [&] { m_area.onStoreFile("/settings-link", true, 0); }},
        {"REST+STOR through a link", [&] { m_area.onStoreFile("/settings-link", false, 1); }},
        {"DELE", [&] { m_area.onDeleteFile(inRoot("Pagetally.ini")); }},
        {"RNFR", [&] { m_area.onRenameFile(inRoot("pagetally.ini"), inRoot("x.ini")); }},
        {"RNTO", [&] { m_area.onRenameFile(inRoot("report.txt"), "/pagetally.ini"); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(c.operation), denied) << c.name;
    }
    EXPECT_EQ(m_tmp.read("ftp/pagetally.ini"), "[FTP]\n");
    // Reading the settings file is still allowed from any folder name.
    EXPECT_EQ(readAll(*m_area.onRetrieveFile("/x/PAGETALLY.INI")), "[FTP]\n");
    // A file of that name in a sub-folder is an ordinary file.
    auto stream = m_area.onStoreFile("/sub/pagetally.ini", false, 0);
    stream->write("x", 1);
    stream->finish();
    EXPECT_EQ(m_tmp.read("ftp/sub/pagetally.ini"), "x");
}

} // namespace
} // namespace pt::ftp
