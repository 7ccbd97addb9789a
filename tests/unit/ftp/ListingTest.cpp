#include "ftp/Listing.h"

#include <gtest/gtest.h>

#include <ctime>

namespace pt::ftp {
namespace {

using Clock = std::chrono::system_clock;

// A local wall-clock time, so the expectations hold in any time zone.
Clock::time_point local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&tm));
}

Clock::time_point utc(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} + seconds{second};
}

ListingItem file(std::string name, std::int64_t size = 0, Clock::time_point modified = {}) {
    return {std::move(name), size, modified, ListingItem::Type::File};
}

ListingItem folder(std::string name, std::int64_t size = 4096, Clock::time_point modified = {}) {
    return {std::move(name), size, modified, ListingItem::Type::Directory};
}

std::vector<std::string> names(const std::vector<ListingItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        out.push_back(item.name);
    }
    return out;
}

TEST(ListingTest, LongLinesHaveTheUnixLayout) {
    const auto now = local(2026, 1, 5, 18, 0);
    struct Case {
        ListingItem item;
        std::string expected;
    };
    const Case cases[] = {
        {file("report.txt", 123, local(2026, 1, 5, 14, 30)),
         "-rw-rw-r--   1 root     root          123 Jan 05 14:30 report.txt"},
        // A folder shows 512 whatever its size; an old date shows the year after two spaces.
        {folder("sub", 4096, local(2007, 3, 12, 11, 0)), "drw-rw-r--   1 root     root          512 Mar 12  2007 sub"},
        // Sizes wider than eight columns widen the column; only the last path part is shown.
        {file("a/b\\big.bin", 123456789012, local(2025, 12, 24, 7, 5)),
         "-rw-rw-r--   1 root     root     123456789012 Dec 24 07:05 big.bin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unixListLine(c.item, now), c.expected);
    }
    EXPECT_EQ(unixListLine(file("t.txt", 1, local(2026, 1, 5, 14, 30, 7)), now, true),
              "-rw-rw-r--   1 root     root            1 Jan 05 14:30:07 2026 t.txt");
}

TEST(ListingTest, TimeOrYearFollowsTheSixMonthRule) {
    struct Case {
        Clock::time_point now;
        Clock::time_point modified;
        bool showsTime;
    };
    const Case cases[] = {
        {local(2026, 3, 15), local(2025, 9, 15, 0, 0), true},    // the same day number six months back
        {local(2026, 3, 15), local(2025, 9, 14, 23, 59), false}, // the day before it
        {local(2026, 3, 15), local(2025, 8, 15), false},         // seven months back
        {local(2026, 3, 15), local(2027, 1, 1), true},           // the future has no limit
        {local(2026, 8, 31), local(2026, 2, 28), false},         // "Feb 31" lies after every February day
        {local(2026, 8, 31), local(2026, 3, 1), true},           {local(2026, 12, 1), local(2026, 6, 1), true},
    };
    for (const auto& c : cases) {
        const std::string line = unixListLine(file("x", 1, c.modified), c.now);
        const std::string date = line.substr(line.size() - 2 - 12, 12);
        EXPECT_EQ(date.find(':') != std::string::npos, c.showsTime) << line;
    }
}

TEST(ListingTest, ArrangingFiltersDuplicatesAndSorts) {
    const std::vector<ListingItem> items = {file("b.txt"),  folder(".."),  file("A.txt"), file(".hidden"),
                                            folder("."),    file("a.TXT"), file("Ä.txt"), file("c.txt"),
                                            file("привет"), file("ПРИВЕТ")};
    EXPECT_EQ(names(arrangeListing(items, {})),
              (std::vector<std::string>{".hidden", "A.txt", "b.txt", "c.txt", "Ä.txt", "привет"}));
    ListSwitches all;
    all.all = true;
    EXPECT_EQ(names(arrangeListing(items, all)),
              (std::vector<std::string>{".", "..", ".hidden", "A.txt", "b.txt", "c.txt", "Ä.txt", "привет"}));
}

TEST(ListingTest, EmptyFolderListings) {
    EXPECT_EQ(unixListing({}, {}, Clock::now()), (std::vector<std::string>{"total 0"}));
    EXPECT_TRUE(nameListing({}, {}).empty());
    // A folder holding only "." and ".." lists like an empty one without "a".
    EXPECT_EQ(unixListing({folder("."), folder("..")}, {}, Clock::now()), (std::vector<std::string>{"total 0"}));
}

TEST(ListingTest, NameListingShowsNamesOnly) {
    EXPECT_EQ(nameListing({file("z.txt", 5), folder("dir"), file("sub/a.txt")}, {}),
              (std::vector<std::string>{"a.txt", "dir", "z.txt"}));
}

TEST(ListingTest, SwitchesAndPathAreSplit) {
    struct Case {
        std::string argument;
        bool hasSwitches, longFormat, all, fullTime;
        std::string path;
    };
    const Case cases[] = {
        {"", false, false, false, false, ""},  {"sub dir", false, false, false, false, "sub dir"},
        {"-la", true, true, true, false, ""},  {"-a sub", true, false, true, false, "sub"},
        {"-R", true, false, false, false, ""}, {"-lT x y", true, true, false, true, "x y"},
        {"-t", true, false, false, false, ""}, // only a capital T shows full times
    };
    for (const auto& c : cases) {
        const ListArgument split = splitListArgument(c.argument);
        EXPECT_EQ(split.hasSwitches, c.hasSwitches) << c.argument;
        EXPECT_EQ(split.switches.longFormat, c.longFormat) << c.argument;
        EXPECT_EQ(split.switches.all, c.all) << c.argument;
        EXPECT_EQ(split.switches.fullTime, c.fullTime) << c.argument;
        EXPECT_EQ(split.path, c.path) << c.argument;
    }
}

TEST(ListingTest, FactsLines) {
    const auto when = utc(2007, 3, 12, 11, 30, 0);
    struct Case {
        ListingItem item;
        MlstFacts facts;
        std::string expected;
    };
    const Case cases[] = {
        {file("report.txt", 123, when), {}, "size=123;type=file;modify=20070312113000; report.txt"},
        {folder("sub", 4096, when), {}, "size=4096;type=dir;modify=20070312113000; sub"},
        {folder(".", 4096, when), {false, true, false}, "type=cdir; ."},
        {folder("..", 4096, when), {false, true, false}, "type=pdir; .."},
        {file("ms.txt", 1, when + std::chrono::milliseconds(45)),
         {false, false, true},
         "modify=20070312113000.045; ms.txt"},
        {file("notime.txt", 7), {}, "size=7;type=file; notime.txt"},
        {file("bare.txt", 7, when), {false, false, false}, " bare.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mlsxFactsLine(c.item, c.facts), c.expected);
    }
}

TEST(ListingTest, MlstOptionsSelectFacts) {
    struct Case {
        std::string list;
        std::string reply; // empty: refused
        std::string feat;
    };
    const Case cases[] = {
        {"size;type;modify;", "MLST OPTS size;type;modify;", "MLST size*;Type*;Modify*;"},
        {"MODIFY;Size", "MLST OPTS size;modify;", "MLST size*;Type;Modify*;"},
        {"perm;unique;", "MLST OPTS", "MLST size;Type;Modify;"},
        {"", "MLST OPTS", "MLST size;Type;Modify;"},
        {"size; type;", "", ""},
    };
    for (const auto& c : cases) {
        const auto facts = parseMlstOptions(c.list);
        if (c.reply.empty()) {
            EXPECT_FALSE(facts) << c.list;
            continue;
        }
        ASSERT_TRUE(facts) << c.list;
        EXPECT_EQ(mlstOptsReplyText(*facts), c.reply);
        EXPECT_EQ(featMlstLine(*facts), c.feat);
    }
    EXPECT_EQ(featMlstLine({}), "MLST size*;Type*;Modify*;");
}

} // namespace
} // namespace pt::ftp
