#include "ftp/PathResolution.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pt::ftp {
namespace {

struct PathCase {
    std::string argument;
    std::string current;
    std::string expected;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << "\"" << c.argument << "\" in \"" << c.current << "\"";
}

class ResolvingPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ResolvingPaths, GivesTheResolvedPath) {
    const auto& c = GetParam();
    EXPECT_EQ(resolvePath(c.argument, c.current), c.expected) << c.argument << " in " << c.current;
}

INSTANTIATE_TEST_SUITE_P(Arguments, ResolvingPaths,
                         ::testing::Values(PathCase{"report.txt", "C:\\PT\\ftp", "C:\\PT\\ftp/report.txt"},
                                           PathCase{"sub/name.txt", "C:\\PT\\ftp", "C:\\PT\\ftp/sub/name.txt"},
                                           PathCase{"/report.txt", "C:\\PT\\ftp", "/report.txt"},
                                           PathCase{"\\x\\y", "C:\\data", "/x/y"},
                                           PathCase{"any\\folder\\a.ini", "/ftp", "/ftp/any/folder/a.ini"},
                                           PathCase{"../", "C:\\data\\ftp", "/"}, PathCase{"..", "/ftp/sub", "/ftp"},
                                           PathCase{"../", "/ftp/sub", "/ftp/"}, PathCase{"a/../b", "/ftp", "/ftp/b"},
                                           PathCase{"../../../x", "/ftp", "/x"}, PathCase{"./a", "/ftp", "/ftp/./a"},
                                           PathCase{"a//b", "/ftp", "/ftp/a/b"}, PathCase{"sub/", "/ftp", "/ftp/sub/"},
                                           PathCase{"", "/ftp", "/ftp/"}, PathCase{"", "/ftp/", "/ftp/"},
                                           PathCase{"x", "", "x"}, PathCase{"..", "C:\\data\\ftp", ""},
                                           PathCase{"..x", "/ftp", "/x"}));

class ChangingDirectory : public ::testing::TestWithParam<PathCase> {};

TEST_P(ChangingDirectory, GivesTheNewDirectory) {
    const auto& c = GetParam();
    EXPECT_EQ(changeDirectoryTarget(c.argument, c.current), c.expected) << c.argument << " in " << c.current;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ChangingDirectory,
    ::testing::Values(PathCase{"/", "C:\\data\\ftp", "/"}, PathCase{"sub/", "C:\\data\\ftp", "C:\\data\\ftp/sub"},
                      PathCase{"..", "C:\\data\\ftp/sub", "C:\\data\\ftp/"}, PathCase{"..", "C:\\data\\ftp", "/"},
                      PathCase{".", "C:\\data\\ftp", "C:\\data\\ftp/C:/data/ftp"}, PathCase{"", "C:\\data\\ftp", "/"},
                      PathCase{"sub\\", "/ftp", "/ftp/sub"}, PathCase{"nowhere", "/ftp", "/ftp/nowhere"},
                      PathCase{"a\\\\b", "/ftp", "/ftp/a/b"}));

TEST(CollapsingSeparators, OneLeftToRightPassForEachPair) {
    EXPECT_EQ(collapseSeparators("a//b\\\\c/\\d\\/e"), "a/b\\c/d/e");
    EXPECT_EQ(collapseSeparators("a///b"), "a//b");
    EXPECT_EQ(collapseSeparators("C:\\data"), "C:\\data");
}

} // namespace
} // namespace pt::ftp
