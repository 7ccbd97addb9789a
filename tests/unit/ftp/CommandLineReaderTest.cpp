/*
 * Checks that CommandLineReader turns control-connection bytes into command lines, and into Telnet
 * answers written to answer. It must do this identically whether the input arrives in one feed
 * call or one byte per call. Each ReaderCase holds the input, the lines expected in order, and the
 * answer bytes expected. The byte-by-byte run shows the reader keeps its partial line and its
 * Telnet state between calls. A separate test checks the line-length limit and what happens to the
 * rest of an over-long line.
 */
#include "ftp/CommandLineReader.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pt::ftp {
namespace {

using namespace std::string_literals;

// name both labels a failing case and names the generated test. Names must therefore be unique and
// usable as test identifiers.
struct ReaderCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
    std::string answer;
};

// Makes gtest print just the case name on failure, not the raw input bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineReaderCases : public ::testing::TestWithParam<ReaderCase> {};

// Flattens events into strings, putting a marker wherever an event is flagged tooLong. One vector
// comparison then checks both the order of the lines and where an overflow was reported.
std::vector<std::string> linesOf(const std::vector<CommandLineReader::Event>& events) {
    std::vector<std::string> lines;
    for (const auto& event : events) {
        lines.push_back(event.tooLong ? "<too long>" : event.line);
    }
    return lines;
}

// Each half uses a fresh reader. The first feeds the whole input at once, the second feeds one
// byte at a time. Both must give the same lines and the same answer, so no case result may depend
// on where the chunks split.
TEST_P(CommandLineReaderCases, WholeAndByteByByteGiveTheSameLines) {
    const auto& c = GetParam();
    {
        CommandLineReader reader;
        std::vector<CommandLineReader::Event> events;
        std::string answer;
        reader.feed(c.input, events, answer);
        EXPECT_EQ(linesOf(events), c.lines);
        EXPECT_EQ(answer, c.answer);
    }
    {
        CommandLineReader reader;
        std::vector<CommandLineReader::Event> events;
        std::string answer;
        for (const char byte : c.input) {
            // The view points at the loop variable, so it is valid only for this one call.
            reader.feed(std::string_view(&byte, 1), events, answer);
        }
        EXPECT_EQ(linesOf(events), c.lines);
        EXPECT_EQ(answer, c.answer);
    }
}

// The cases cover four kinds of input. First, line ends: CR LF, a lone LF and CR NUL each end a
// line, a CR before any other byte stays in the line, and empty lines are dropped. Second, Telnet
// commands that edit the line or skip data. Third, option requests that are answered through
// answer. Fourth, a 255 byte that stays plain data when no Telnet command follows it. CrNul needs
// the s suffix, or the embedded NUL would cut the literal short. The lambda names each instance
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Telnet, CommandLineReaderCases,
    ::testing::Values(ReaderCase{"CrLf", "NOOP\r\nPWD\r\n", {"NOOP", "PWD"}, ""},
                      ReaderCase{"LfAlone", "NOOP\nPWD\n", {"NOOP", "PWD"}, ""},
                      ReaderCase{"CrNul", "NOOP\r\0PWD\n"s, {"NOOP", "PWD"}, ""},
                      ReaderCase{"CrBeforeOtherByteStays", "A\rB\n", {"A\rB"}, ""},
                      ReaderCase{"CrCrLf", "A\r\r\n", {"A\r"}, ""},
                      ReaderCase{"EmptyLinesDropped", "\r\n\n\r\nNOOP\n", {"NOOP"}, ""},
                      ReaderCase{"UnfinishedLineWaits", "NOOP", {}, ""},
                      ReaderCase{"IacIacIsByte255",
                                 "AB\xff\xff"
                                 "C\n",
                                 {"AB\xff"
                                  "C"},
                                 ""},
                      ReaderCase{"EraseCharacter",
                                 "ABX\xff\xf7"
                                 "C\n",
                                 {"ABC"},
                                 ""},
                      ReaderCase{"EraseCharacterOnEmptyLine", "\xff\xf7NOOP\n", {"NOOP"}, ""},
                      ReaderCase{"EraseLine", "JUNK\xff\xf8NOOP\n", {"NOOP"}, ""},
                      ReaderCase{"InterruptSkipsToDataMark", "JUNK\xff\xf4garbage\nmore\xff\xf2NOOP\n", {"NOOP"}, ""},
                      ReaderCase{"AbortOutputAnswered", "\xff\xf5NOOP\n", {"NOOP"}, "\xff\xf4\xff\xf2"},
                      ReaderCase{"SubnegotiationSkipped", "\xff\xfa\x18\x01stuff\n\xff\xf0NOOP\n", {"NOOP"}, ""},
                      ReaderCase{"SubnegotiationIacIacInside", "\xff\xfa\x18\xff\xff\xff\xf0NOOP\n", {"NOOP"}, ""},
                      ReaderCase{"WillAnsweredDont", "\xff\xfb\x01NOOP\n", {"NOOP"}, "\xff\xfe\x01"},
                      ReaderCase{"DoAnsweredWont", "\xff\xfd\x03NOOP\n", {"NOOP"}, "\xff\xfc\x03"},
                      ReaderCase{"WontAndDontDropped", "\xff\xfc\x01\xff\xfe\x02NOOP\n", {"NOOP"}, ""},
                      ReaderCase{"OtherCommandsDropped", "\xff\xf1NO\xff\xf9OP\n", {"NOOP"}, ""},
                      // A 255 before a byte that is no Telnet command is data: Windows-1251 "я" undoubled.
                      ReaderCase{"LoneIacBeforeDataIsData",
                                 "STOR \xcf\xf0\xe8\xb8\xec\xed\xe0\xff/\xcb.txt\n",
                                 {"STOR \xcf\xf0\xe8\xb8\xec\xed\xe0\xff/\xcb.txt"},
                                 ""},
                      ReaderCase{"LoneIacBeforeCrLf", "STOR \xff\r\nNOOP\n", {"STOR \xff", "NOOP"}, ""},
                      ReaderCase{"LoneIacBeforeLf", "A\xff\nB\n", {"A\xff", "B"}, ""},
                      ReaderCase{"LoneIacBeforeAnotherIac",
                                 "\xe0\xff\xff\xff"
                                 "a\n",
                                 {"\xe0\xff\xff"
                                  "a"},
                                 ""},
                      ReaderCase{"LoneIacBeforeTelnetCommandStaysACommand", "\xe0\xff\xf8NOOP\n", {"NOOP"}, ""},
                      ReaderCase{"CrThenIac",
                                 "A\r\xff\xff"
                                 "B\n",
                                 {"A\r\xff"
                                  "B"},
                                 ""},
                      ReaderCase{"OptionByteMayBeLf", "\xff\xfb\nNOOP\n", {"NOOP"}, "\xff\xfe\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is 8. "12345678" is exactly 8 bytes and passes. "123456789" reaches 9 bytes before any
// line end, so it is reported as too long at once, without waiting for its end. The 100000
// following bytes belong to that same line and give no events. The CR LF then closes the discarded
// line, so NOOP reads normally.
TEST(CommandLineReader, LineOverTheLimitIsReportedOnceAndItsRestDiscarded) {
    CommandLineReader reader(8);
    std::vector<CommandLineReader::Event> events;
    std::string answer;
    reader.feed("12345678\n", events, answer);
    reader.feed("123456789", events, answer);
    ASSERT_EQ(linesOf(events), (std::vector<std::string>{"12345678", "<too long>"}));
    // The rest of the long line, however long, yields nothing more; the next line reads normally.
    reader.feed(std::string(100000, 'x'), events, answer);
    reader.feed("\r\nNOOP\r\n", events, answer);
    EXPECT_EQ(linesOf(events), (std::vector<std::string>{"12345678", "<too long>", "NOOP"}));
}

} // namespace
} // namespace pt::ftp
