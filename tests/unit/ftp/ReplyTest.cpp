#include "ftp/Reply.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pt::ftp {
namespace {

struct ReplyCase {
    int code;
    std::vector<std::string> lines;
    ReplyForm form;
    std::string wire;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.code << " with " << c.lines.size() << " lines";
}

class ReplyForming : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyForming, LaysOutTheLines) {
    const auto& c = GetParam();
    EXPECT_EQ(formatReply(c.code, c.lines, c.form), c.wire);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReplyForming,
    ::testing::Values(
        ReplyCase{200, {"NOOP Command successful."}, ReplyForm::Plain, "200 NOOP Command successful.\r\n"},
        ReplyCase{214, {"a", "b", "c"}, ReplyForm::Plain, "214-a\r\n214-b\r\n214 c\r\n"},
        ReplyCase{211,
                  {"Extensions supported:", "EPRT", "SIZE", "End."},
                  ReplyForm::Indented,
                  "211-Extensions supported:\r\n EPRT\r\n SIZE\r\n211 End.\r\n"},
        ReplyCase{250, {"Begin", "End"}, ReplyForm::Indented, "250-Begin\r\n250 End\r\n"},
        ReplyCase{213,
                  {"File status", "total 0", "End of Status"},
                  ReplyForm::BareMiddle,
                  "213-File status\r\ntotal 0\r\n213 End of Status\r\n"},
        ReplyCase{0, {"bare", "lines"}, ReplyForm::Plain, "bare\r\nlines\r\n"}, ReplyCase{0, {}, ReplyForm::Plain, ""},
        ReplyCase{150, {}, ReplyForm::Plain, "150 Information\r\n"}, ReplyCase{250, {}, ReplyForm::Plain, "250 Ok\r\n"},
        ReplyCase{350, {}, ReplyForm::Plain, "350 Temporary Error\r\n"},
        ReplyCase{421, {}, ReplyForm::Plain, "421 Permanent Error\r\n"},
        ReplyCase{550, {}, ReplyForm::Plain, "550 Unknown Internal Error\r\n"}));

TEST(ReplyText, IsCutAtEveryKindOfLineEnd) {
    EXPECT_EQ(formatReply(550, "one\r\ntwo\rthree\nfour"), "550-one\r\n550-two\r\n550-three\r\n550 four\r\n");
    // A final line end adds no empty line; an empty text gets its class's text.
    EXPECT_EQ(formatReply(550, "Disk full\n"), "550 Disk full\r\n");
    EXPECT_EQ(formatReply(200, ""), "200 Ok\r\n");
    EXPECT_EQ(formatReply(550, "a\n\nb"), "550-a\r\n550-\r\n550 b\r\n");
}

} // namespace
} // namespace pt::ftp
