#include "ftp/RootFolder.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pt::ftp {
namespace {

using Resolution = RootFolder::Resolution;

// A root folder with every kind of link in it, beside a secret that must stay out of reach.
class RootFolderTest : public ::testing::TestWithParam<Resolution> {
protected:
    void SetUp() override {
        m_tmp.write("secret.txt", "outside");
        fs::create_directories(m_tmp / "outside-dir");
        m_tmp.write("root/file.txt", "12345");
        m_tmp.write("root/sub/r.txt", "77");
        fs::create_directory_symlink("sub", root() / "link-in");
        fs::create_symlink("file.txt", root() / "link-file");
        fs::create_symlink("../secret.txt", root() / "link-out");
        fs::create_symlink(m_tmp / "secret.txt", root() / "abs-out");
        fs::create_symlink("../nothing.txt", root() / "dangling-out");
        fs::create_symlink("new.txt", root() / "dangling-in");
        fs::create_symlink("../../secret.txt", root() / "sub/up");
        fs::create_directory_symlink("../outside-dir", root() / "dir-out");
    }

    fs::path root() const { return m_tmp / "root"; }
    bool kernel() const { return GetParam() == Resolution::Kernel; }

    // 0 when the open succeeds (the descriptor closes again at once), else the error number.
    static int openError(const RootFolder& folder, const std::string& path, int flags) {
        return folder.open(path, flags, 0644).error;
    }

    test::TempDir m_tmp;
};

TEST_P(RootFolderTest, OpensOnlyWhatLiesBeneath) {
    RootFolder folder(root(), GetParam());
    // Links that stay beneath are followed by the kernel's resolution; the walk refuses every link.
    const int inside = kernel() ? 0 : EXDEV;
    struct Case {
        std::string path;
        int flags;
        int error;
    };
    const Case cases[] = {
        {"", O_RDONLY | O_DIRECTORY, 0},
        {"file.txt", O_RDONLY, 0},
        {"sub/r.txt", O_RDONLY, 0},
        {"missing.txt", O_RDONLY, ENOENT},
        {"sub/missing/x.txt", O_RDONLY, ENOENT},
        {"link-file", O_RDONLY, inside},
        {"link-in/r.txt", O_RDONLY, inside},
        {"dangling-in", O_WRONLY | O_CREAT, inside},
        {"link-out", O_RDONLY, EXDEV},
        {"link-out", O_WRONLY | O_APPEND, EXDEV},
        {"abs-out", O_RDONLY, EXDEV},
        {"sub/up", O_RDWR, EXDEV},
        {"dangling-out", O_WRONLY | O_CREAT, EXDEV},
        {"dir-out/planted.txt", O_WRONLY | O_CREAT, EXDEV},
        {"..", O_RDONLY, EXDEV},
        {"sub/../../secret.txt", O_RDONLY, EXDEV},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openError(folder, c.path, c.flags), c.error) << c.path;
    }
    EXPECT_EQ(m_tmp.read("secret.txt"), "outside");
    EXPECT_FALSE(fs::exists(m_tmp / "nothing.txt"));
    EXPECT_TRUE(fs::is_empty(m_tmp / "outside-dir"));
}

TEST_P(RootFolderTest, ChangesOnlyWhatLiesBeneath) {
    RootFolder folder(root(), GetParam());
    const int inside = kernel() ? 0 : EXDEV;
    EXPECT_EQ(folder.makeDirectory("new-dir"), 0);
    EXPECT_EQ(folder.makeDirectory("dir-out/x"), EXDEV);
    EXPECT_EQ(folder.makeDirectory("link-in/made"), inside);
    EXPECT_EQ(folder.rename("file.txt", "dir-out/stolen.txt", false), EXDEV);
    EXPECT_EQ(folder.rename("sub/up", "moved-up", true), 0); // a link moves as itself
    EXPECT_EQ(folder.rename("moved-up", "file.txt", true), EEXIST);
    EXPECT_EQ(folder.remove("link-out", false), 0); // removes the link, not what it names
    EXPECT_EQ(folder.remove("dir-out/anything", false), EXDEV);
    EXPECT_EQ(folder.remove("", true), EPERM); // the folder itself stays
    struct stat info {};
    EXPECT_EQ(folder.status("abs-out", info), EXDEV);
    EXPECT_EQ(folder.status("abs-out", info, false), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(m_tmp.read("secret.txt"), "outside");
    EXPECT_TRUE(fs::is_empty(m_tmp / "outside-dir"));
    EXPECT_TRUE(fs::exists(root() / "file.txt"));
}

TEST_P(RootFolderTest, ListsEntriesWithoutLinksThatLeave) {
    RootFolder folder(root(), GetParam());
    int error = -1;
    std::vector<std::string> names;
    for (const auto& entry : folder.list("", error)) {
        names.push_back(entry.name);
        if (entry.name == "link-file") {
            EXPECT_TRUE(S_ISREG(entry.info.st_mode)); // what the link leads to
            EXPECT_EQ(entry.info.st_size, 5);
        }
    }
    EXPECT_EQ(error, 0);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"file.txt", "sub"};
    if (kernel()) {
        expected = {"file.txt", "link-file", "link-in", "sub"};
    }
    EXPECT_EQ(names, expected);
    folder.list("dir-out", error);
    EXPECT_EQ(error, EXDEV);
    folder.list("nowhere", error);
    EXPECT_EQ(error, ENOENT);
}

TEST_P(RootFolderTest, KeepsTheFolderItWasGivenWhenItsPathIsSwapped) {
    RootFolder folder(root(), GetParam());
    // The folder is moved away and a link to the outside takes its name: the handle still means the folder.
    fs::rename(root(), m_tmp / "moved");
    fs::create_directory_symlink(m_tmp / "outside-dir", root());
    ASSERT_TRUE(folder.open("planted.txt", O_WRONLY | O_CREAT, 0644));
    EXPECT_TRUE(fs::exists(m_tmp / "moved/planted.txt"));
    EXPECT_TRUE(fs::is_empty(m_tmp / "outside-dir"));
}

TEST(RootFolder, AFolderThatIsNotThereOpensNothing) {
    test::TempDir tmp;
    RootFolder missing(tmp / "missing");
    EXPECT_EQ(missing.open("x.txt", O_RDONLY).error, ENOENT);
    RootFolder none("");
    EXPECT_EQ(none.open("x.txt", O_RDONLY).error, EACCES);
    // A folder made after the handle is reached at its first use.
    fs::create_directories(tmp / "missing");
    tmp.write("missing/x.txt", "x");
    EXPECT_TRUE(missing.open("x.txt", O_RDONLY));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, RootFolderTest, ::testing::Values(Resolution::Kernel, Resolution::Walk),
                         [](const auto& info) { return info.param == Resolution::Kernel ? "Kernel" : "Walk"; });

} // namespace
} // namespace pt::ftp
