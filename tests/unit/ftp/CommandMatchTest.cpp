/*
 * Tests command-name matching, the unknown-command reply text, the command table and the HELP
 * listing layout. matchCommand takes a raw line and the names from commandNames, and gives either
 * a name and argument or nothing. The table test checks three things: names are unique, every
 * entry has a handler, and aliases share handlers or help texts. helpRows and helpListing are
 * checked for their fixed column layout and their ordering.
 */
#include "ftp/CommandMatch.h"
#include "ftp/CommandTable.h"

#include <gtest/gtest.h>

#include <ostream>

#include <set>

namespace pt::ftp {
namespace {

struct MatchCase {
    std::string line;
    // The argument is not checked when no match is expected.
    std::string name; // "" when no command matches
    std::string argument;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << "line \"" << c.line << "\"";
}

class CommandMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(CommandMatching, FindsNameAndArgument) {
    const auto& c = GetParam();
    const auto match = matchCommand(c.line, commandNames());
    if (c.name.empty()) {
        EXPECT_FALSE(match.has_value()) << match->name;
        return;
    }
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->name, c.name);
    EXPECT_EQ(match->argument, c.argument);
}

// Matching ignores letter case and returns the table's upper-case name. The name must be followed
// by the end of the line or by one space, and that space is consumed. "RETR  a.txt" keeps the
// second space in its argument, " a.txt". A tab, extra letters or a leading space give no match.
// "CWD " yields an empty argument.
INSTANTIATE_TEST_SUITE_P(Lines, CommandMatching,
                         ::testing::Values(MatchCase{"noop", "NOOP", ""}, MatchCase{"Noop", "NOOP", ""},
                                           MatchCase{"NOOP", "NOOP", ""}, MatchCase{"NOOP\tx", "", ""},
                                           MatchCase{"NOOPX", "", ""}, MatchCase{"RETR  a.txt", "RETR", " a.txt"},
                                           MatchCase{"CWD ", "CWD", ""}, MatchCase{"cwd sub dir ", "CWD", "sub dir "},
                                           MatchCase{"CDUP", "CDUP", ""}, MatchCase{"p@sw", "P@SW", ""},
                                           MatchCase{"xyz abc", "", ""}, MatchCase{" NOOP", "", ""},
                                           MatchCase{"MKD", "MKD", ""}, MatchCase{"XMKD a", "XMKD", "a"}));

// Only the first word is upper-cased, and a space or a tab ends it. The rest of the line is echoed
// exactly as sent.
TEST(UnknownCommand, UpperCasesOnlyTheFirstWord) {
    EXPECT_EQ(unknownCommandText("XYZ abc"), "'XYZ abc': command not understood.");
    EXPECT_EQ(unknownCommandText("xyz abc"), "'XYZ abc': command not understood.");
    EXPECT_EQ(unknownCommandText("NOOP\tx"), "'NOOP\tx': command not understood.");
    EXPECT_EQ(unknownCommandText("foo\tbar baz"), "'FOO\tbar baz': command not understood.");
    EXPECT_EQ(unknownCommandText("auth tls"), "'AUTH tls': command not understood.");
}

// XCWD shares CWD's handler, and MDTM shares AUTH's. Refused commands carry help of the form
// "NAME" padded to twelve columns, then "(what); unimplemented.". XPWD reuses PWD's help, while
// P@SW has no help at all.
TEST(CommandTable, NamesAreUniqueAndRefusedCommandsHaveTheUnimplementedHelpForm) {
    std::set<std::string_view> seen;
    for (const auto& info : commandTable()) {
        EXPECT_TRUE(seen.insert(info.name).second) << info.name;
        EXPECT_NE(info.handler, nullptr) << info.name; // a command without a handler could not be carried out
    }
    EXPECT_EQ(findCommand("XCWD")->handler, findCommand("CWD")->handler);
    EXPECT_EQ(findCommand("MDTM")->handler, findCommand("AUTH")->handler);
    EXPECT_EQ(findCommand("ACCT")->help, "ACCT        (specify account); unimplemented.");
    EXPECT_EQ(findCommand("MRCP")->help, "MRCP        (mail recipient); unimplemented.");
    EXPECT_EQ(findCommand("XPWD")->help, findCommand("PWD")->help);
    EXPECT_TRUE(findCommand("P@SW")->help.empty());
}

// Each row starts with four spaces, then up to six names each padded to ten columns. Seven names
// therefore give one full row and a row of one, with the trailing padding kept.
TEST(HelpListing, RowsOfSixPaddedNamesInOrder) {
    const auto rows = helpRows({"ABOR", "ACCT*", "ALLO", "APPE", "CDUP", "CLNT", "CWD"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "    ABOR      ACCT*     ALLO      APPE      CDUP      CLNT      ");
    EXPECT_EQ(rows[1], "    CWD       ");

    // The first line is the header. Every later line has the row shape, at most 4 + 6 × 10 = 64
    // characters long. The listing leaves out P@SW, marks unimplemented names with *, and keeps
    // table order, so ABOR comes before XRMD.
    const auto lines = helpListing();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "The following commands are recognized (* => unimplemented, + => extension).");
    std::string all;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // (size − 4) % 10 == 0 means the row is the indent plus whole ten-column cells. For
        // example, 4 + 10 = 14 passes, while 4 + 7 = 11 fails.
        EXPECT_EQ((lines[i].size() - 4) % 10, 0u) << lines[i];
        EXPECT_LE(lines[i].size(), 64u);
        all += lines[i].substr(4);
    }
    EXPECT_EQ(all.find("P@SW"), std::string::npos);
    EXPECT_NE(all.find("ACCT*     "), std::string::npos);
    EXPECT_NE(all.find("USER      "), std::string::npos);
    EXPECT_LT(all.find("ABOR "), all.find("XRMD "));
}

} // namespace
} // namespace pt::ftp
