// The network printers between polls: the readings file, the rows' names, what the load takes, the lines of
// --snmp-poll, the warnings and the toner column.

#include "snmp/NetworkPrinters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace pt::snmp;
using pt::test::TempDir;

namespace {

// Builds a reading that answered and reads as a Printer MIB device, with the model and serial made
// from the name ("Model x", "SN-x"), status 3 and a fixed answer time; the poll and discovery
// lines below expect exactly these made-up texts in their columns.
PrinterReading reading(const std::string& host, const std::string& name, std::optional<std::int64_t> pages,
                       std::vector<Supply> supplies = {}) {
    PrinterReading r;
    r.target = {host, 161};
    r.answered = true;
    r.printerMib = true;
    r.name = name;
    r.model = "Model " + name;
    r.serial = "SN-" + name;
    r.pages = pages;
    r.printerStatus = 3;
    r.supplies = std::move(supplies);
    r.answeredAt = 1'800'000'000;
    return r;
}

TEST(NetworkPrintersTest, TheReadingsFileKeepsEverythingAPollRead) {
    TempDir home;
    // Semicolons and Cyrillic in a name and in a supply description must come back unchanged, even
    // though the supply column joins entries with "; ".
    PrinterReading a = reading("10.0.0.1", "Принтер; бух", 1234, {{"Чёрный; тонер", 21, 100, 8}, {"Drum", 9, -2, -3}});
    // The length argument keeps the zero second byte in the string, which the const char*
    // constructor alone would cut off; the loaded state() must still read "замятие".
    a.errorState = std::string("\x04\x00", 2);
    a.printerStatus = 1;
    PrinterReading b = reading("10.0.0.2", "", std::nullopt);
    b.target.port = 1161;
    // b answered once but not on this poll; its port 1161 and its missing page count must both
    // survive the round trip.
    b.answered = false;
    // A default reading with only a target: it has never answered, so save leaves it out and load
    // gives back a and b in that order.
    PrinterReading never;
    never.target = {"10.0.0.3", 161};
    const ReadingsFile file = ReadingsFile::in(home.path());
    file.save({a, b, never});
    const auto back = file.load();
    ASSERT_EQ(back.size(), 2u); // nothing is kept of a printer that never answered
    EXPECT_EQ(back[0].target, a.target);
    EXPECT_EQ(back[0].name, a.name);
    EXPECT_EQ(back[0].model, a.model);
    EXPECT_EQ(back[0].serial, a.serial);
    EXPECT_EQ(back[0].pages, a.pages);
    EXPECT_EQ(back[0].state(), "замятие");
    EXPECT_EQ(back[0].supplies, a.supplies);
    EXPECT_EQ(back[0].answeredAt, a.answeredAt);
    EXPECT_TRUE(back[0].answered);
    EXPECT_EQ(back[1].target, b.target);
    EXPECT_FALSE(back[1].pages.has_value());
    EXPECT_FALSE(back[1].answered);
}

// withStored fills a silent reading from the stored one with the same target: its name, pages and
// answer time come back, but it stays unanswered, and a fresh reading passes through as it was
// read.
TEST(NetworkPrintersTest, SilentPrintersKeepWhatTheyLastSaid) {
    PrinterReading stored = reading("10.0.0.1", "laser", 500, {{"Black", 21, 100, 40}});
    PrinterReading silent;
    silent.target = stored.target;
    PrinterReading fresh = reading("10.0.0.2", "new", 7);
    const auto merged = withStored({silent, fresh}, {stored});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_FALSE(merged[0].answered);
    EXPECT_EQ(merged[0].name, "laser");
    EXPECT_EQ(merged[0].pages, 500);
    EXPECT_EQ(merged[0].answeredAt, stored.answeredAt);
    EXPECT_EQ(merged[1].name, "new");
    // Only the address, the kept name and "нет ответа" appear; the model, serial, count and supply
    // columns stay empty for a reading that did not answer.
    EXPECT_EQ(pollLine(merged[0]), "10.0.0.1\tlaser\t\t\t\tнет ответа\t");
    // With a threshold of 100 the stored Black at 40 % would count as low, so the missing warning
    // comes from the reading not having answered.
    EXPECT_FALSE(deviceWarning(merged[0], 100).has_value()); // stale supplies warn of nothing
}

TEST(NetworkPrintersTest, RowNamesAndWhatTheLoadTakes) {
    PrinterReading a = reading("10.0.0.1", "HP", 100);
    PrinterReading b = reading("10.0.0.2", "hp", std::nullopt);
    PrinterReading c = reading("10.0.0.3", "", 300);
    c.target.port = 1161;
    PrinterReading silent = reading("10.0.0.4", "old", 400);
    silent.answered = false;
    PrinterReading silentNoCount = reading("10.0.0.5", "quiet", std::nullopt);
    silentNoCount.answered = false;
    PrinterReading never;
    never.target = {"10.0.0.6", 161};
    const std::vector<PrinterReading> all{a, b, c, silent, silentNoCount, never};
    // As expected here, "HP" and "hp" differ only in letter case, and both get their address in
    // brackets; a reading with no name falls back to its address, with the port when it is not
    // 161; "old" and "quiet" keep their bare names.
    EXPECT_EQ(rowNames(all), (std::vector<std::string>{"HP (10.0.0.1)", "hp (10.0.0.2)", "10.0.0.3:1161", "old",
                                                       "quiet", "10.0.0.6"}));
    // Reports are taken in input order for each reading that has ever answered, so the index
    // numbers below follow all minus never.
    const auto reports = polledReports(all);
    ASSERT_EQ(reports.size(), 5u); // not the one that never answered
    for (const auto& r : reports)
        EXPECT_EQ(r.computer, "Сеть");
    EXPECT_EQ(reports[0].total, "100");
    EXPECT_FALSE(reports[0].kept);
    EXPECT_EQ(reports[0].time, a.answeredAt);
    EXPECT_EQ(reports[1].total, ""); // no lifetime counter: an empty count
    EXPECT_EQ(reports[2].printer, "10.0.0.3:1161");
    EXPECT_TRUE(reports[3].kept);  // silent: the stored row stands
    EXPECT_FALSE(reports[4].kept); // silent, nothing stored to keep: its empty count stands in
    EXPECT_EQ(reports[4].total, "");
}

TEST(NetworkPrintersTest, PollLines) {
    // Cyan holds 300 of 6000, which is 5 %; the other two supplies use the special values that
    // read as "есть" and "нет данных".
    PrinterReading r =
        reading("10.0.0.1", "mfp", 120345, {{"Cyan", 21, 6000, 300}, {"Waste", 4, -2, -3}, {"Drum", 9, -2, -2}});
    r.printerStatus = 1;
    r.errorState = "\x04";
    // The columns are tab-separated: address, name, model, serial, page count, state, and the
    // supplies joined with "; ".
    EXPECT_EQ(pollLine(r), "10.0.0.1\tmfp\tModel mfp\tSN-mfp\t120345\tзамятие\tCyan 5 %; Waste есть; Drum нет данных");
    r.pages.reset();
    r.supplies.clear();
    r.errorState.clear();
    r.printerStatus = 3;
    // With no pages, no supplies, no error bits and status 3, the count and supply columns are
    // empty and the state reads "готов".
    EXPECT_EQ(pollLine(r), "10.0.0.1\tmfp\tModel mfp\tSN-mfp\t\tготов\t");
    // A discovery line holds only the first five columns of a poll line, with no state and no
    // supplies.
    EXPECT_EQ(discoveryLine(reading("10.0.0.9", "x", 5)), "10.0.0.9\tx\tModel x\tSN-x\t5");
}

// The threshold is inclusive: at 10, levels of 8 and 10 warn and 11 does not; at 20, 11 warns. The
// text names the lowest toner and its percentage.
TEST(NetworkPrintersTest, DeviceWarnings) {
    const struct {
        int status;
        std::string bits;
        std::vector<Supply> supplies;
        int tonerPercent;
        const char* text; // empty: none
    } cases[] = {
        {3, "", {{"Чёрный", 21, 100, 8}}, 10, "мало тонера: Чёрный 8 %"},
        {3, "", {{"Чёрный", 21, 100, 10}}, 10, "мало тонера: Чёрный 10 %"},
        {3, "", {{"Чёрный", 21, 100, 11}}, 10, ""},
        {3, "", {{"Чёрный", 21, 100, 11}}, 20, "мало тонера: Чёрный 11 %"},
        {3, "", {{"Чёрный", 21, -2, -3}}, 100, ""},                            // "some remaining" is no percentage
        {3, "", {{"Drum", 9, 100, 1}}, 10, ""},                                // a drum is no toner
        {1, "\x04", {{"Чёрный", 21, 100, 8}}, 10, "ошибка принтера: замятие"}, // an error first
        {3, "\x20", {}, 10, ""}, // the low-toner bit is a notice, not an error
    };
    for (const auto& c : cases) {
        PrinterReading r = reading("10.0.0.1", "p", 1, c.supplies);
        r.printerStatus = c.status;
        r.errorState = c.bits;
        // A missing warning compares as the empty string, which is what an empty text in the table
        // stands for.
        const auto w = deviceWarning(r, c.tonerPercent);
        EXPECT_EQ(w ? w->text : std::string(), c.text);
    }
    // A lower level of the same toner keeps the cause, so a hidden warning stays hidden.
    const auto at8 = deviceWarning(reading("h", "p", 1, {{"Чёрный", 21, 100, 8}}), 10);
    // Both 8 and 5 are under 10, so both calls return a warning and the dereferences below have
    // something to read.
    const auto at5 = deviceWarning(reading("h", "p", 1, {{"Чёрный", 21, 100, 5}}), 10);
    EXPECT_EQ(at8->cause, at5->cause);
}

TEST(NetworkPrintersTest, SettingsAndKnownPrintersAndTheTonerColumn) {
    TempDir home;
    // CRLF lines, the way system.ini is written; the printers list is read again later by
    // knownPrinters and addToConfigured.
    home.write("system.ini", "[snmp]\r\nprinters=10.0.0.1,10.0.0.2\r\n[warnings]\r\ntoner_percent=25\r\n");
    EXPECT_EQ(tonerPercentSetting(home / "system.ini"), 25);
    // A file that is missing gives the default threshold of 10.
    EXPECT_EQ(tonerPercentSetting(home / "missing.ini"), 10);
    // 10.0.0.3 is no longer listed; 10.0.0.2 never answered.
    ReadingsFile::in(home.path())
        .save({reading("10.0.0.1", "laser", 5, {{"Black", 21, 100, 40}}), reading("10.0.0.3", "gone", 6)});
    const auto known = knownPrinters(home.path());
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].printer, "laser");
    EXPECT_EQ(tonerText(known[0].reading), "Black 40 %");

    // Nine-column rows; only the row on computer "Сеть" whose printer matches a known printer's
    // name gets a toner text in the added tenth column.
    const std::vector<pt::Row> rows{{"1", "PC1", "HP", "01.12.2026", "5", "0", "0", "0", ""},
                                    {"2", "Сеть", "laser", "01.12.2026", "5", "0", "0", "0", ""}};
    const auto withToner = withTonerColumn(rows, known);
    ASSERT_EQ(withToner[0].size(), 10u);
    EXPECT_EQ(withToner[0][9], "");
    EXPECT_EQ(withToner[1][9], "Black 40 %");
    EXPECT_EQ(withTonerColumn(rows, {}), rows); // no network printer: the nine columns as they are

    addToConfigured(home.path(), {{"10.0.0.2", 161}, {"10.0.0.9", 1161}});
    EXPECT_NE(home.read("system.ini").find("printers=10.0.0.1,10.0.0.2,10.0.0.9:1161\r\n"), std::string::npos)
        << home.read("system.ini");
}

} // namespace
