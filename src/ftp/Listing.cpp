/*
 * Builds the text of FTP directory listings: ls-style LIST lines, NLST names and MLSx fact lines,
 * and parses LIST switches and MLST OPTS fact lists. Items first pass through arrangeListing,
 * which drops "." and ".." unless the all switch is on, orders by dot rank and then by case-folded
 * name, and keeps one entry per folded name; unixListing and nameListing then format what is kept.
 * LIST dates are shown in local time, while the MLSx modify fact is UTC. HeldListing hands out a
 * fixed vector of items by position or by exact name.
 */
#include "ftp/Listing.h"

#include "common/IntText.h"
#include "common/Text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <tuple>

namespace pt::ftp {

namespace {

using Clock = std::chrono::system_clock;

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Floors to whole seconds before converting, so the calendar fields never round up into the next
// second; utc selects gmtime, otherwise local time.
std::tm toCalendar(Clock::time_point when, bool utc) {
    const std::time_t seconds = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm out{};
#ifdef _WIN32
    utc ? gmtime_s(&out, &seconds) : localtime_s(&out, &seconds);
#else
    utc ? gmtime_r(&seconds, &out) : localtime_r(&seconds, &out);
#endif
    return out;
}

// Pads to at least two digits with a leading zero, so 5 becomes "05".
std::string twoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// "Jan 05 14:30", "Mar 12  2007", or with fullTime "Jan 05 14:30:07 2026".
std::string listDate(Clock::time_point modified, Clock::time_point now, bool fullTime) {
    const std::tm when = toCalendar(modified, false);
    std::string out = kMonths[when.tm_mon];
    out += ' ';
    out += twoDigits(when.tm_mday);
    const std::string time = twoDigits(when.tm_hour) + ":" + twoDigits(when.tm_min);
    if (fullTime) {
        return out + " " + time + ":" + twoDigits(when.tm_sec) + " " + std::to_string(when.tm_year + 1900);
    }
    // Six months back with today's day number; a day that month lacks still orders correctly as a tuple.
    const std::tm today = toCalendar(now, false);
    // The cutoff is today's day number six months back. For example, month index 2 (March) gives 2
    // - 6 = -4, which wraps to 8 (September) of the previous year.
    int cutYear = today.tm_year;
    int cutMonth = today.tm_mon - 6;
    if (cutMonth < 0) {
        cutMonth += 12;
        --cutYear;
    }
    // Because the comparison is >=, a time later than now also counts as recent and shows the
    // clock time.
    const bool recent = std::tie(when.tm_year, when.tm_mon, when.tm_mday) >= std::tie(cutYear, cutMonth, today.tm_mday);
    if (recent) {
        return out + " " + time;
    }
    // Two spaces before the four-digit year give the same five-character width as "HH:MM", which
    // keeps the name column aligned.
    return out + "  " + std::to_string(when.tm_year + 1900);
}

// Text already at or past the width is returned whole, never cut.
std::string padLeft(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.insert(0, width - text.size(), ' ');
    }
    return text;
}

std::string padRight(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// 0 for ".", 1 for "..", 2 for other dot-names, 3 for the rest.
int dotRank(const std::string& name) {
    if (name == ".") {
        return 0;
    }
    if (name == "..") {
        return 1;
    }
    return name.starts_with('.') ? 2 : 3;
}

// A time exactly at the epoch counts as unknown, and mlsxFactsLine then leaves out the modify
// fact.
bool hasTime(const ListingItem& item) {
    return item.modified.time_since_epoch().count() != 0;
}

} // namespace

// Only a leading '-' marks switches. The first word holds the switch letters and everything after
// the first space is the path, so "-la docs" sets longFormat and all with path "docs". Letters
// other than l, a and T are ignored.
ListArgument splitListArgument(std::string_view argument) {
    ListArgument out;
    if (!argument.starts_with('-')) {
        out.path = std::string(argument);
        return out;
    }
    out.hasSwitches = true;
    const std::size_t space = argument.find(' ');
    const std::string_view word = argument.substr(0, space);
    out.path = space == std::string_view::npos ? std::string() : std::string(argument.substr(space + 1));
    for (char c : word.substr(1)) {
        if (c == 'l') {
            out.switches.longFormat = true;
        } else if (c == 'a') {
            out.switches.all = true;
        } else if (c == 'T') {
            out.switches.fullTime = true;
        }
    }
    return out;
}

// Keeps what follows the last "/" or "\\", so "a/b\\c" gives "c", and a name ending in a separator
// gives "".
std::string displayName(std::string_view name) {
    const std::size_t cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// Permissions, link count and owner are fixed, and a folder always reports size 512. A folder line
// looks like "drw-rw-r--   1 root     root          512 Jan 05 14:30 docs".
std::string unixListLine(const ListingItem& item, Clock::time_point now, bool fullTime) {
    const bool directory = item.type == ListingItem::Type::Directory;
    std::string line = directory ? "d" : "-";
    line += "rw-rw-r--";
    line += ' ';
    line += padLeft("1", 3);
    line += ' ';
    line += padRight("root", 8);
    line += ' ';
    line += padRight("root", 8);
    line += ' ';
    line += padLeft(intToText(directory ? 512 : item.size), 8);
    line += ' ';
    line += listDate(item.modified, now, fullTime);
    line += ' ';
    line += displayName(item.name);
    return line;
}

// Returns indices into names, not the names themselves. Sorting by rank, folded name and then
// index puts names that fold alike next to each other, with the lowest index first. For example,
// "B", "a", "b" gives keys a(1), b(0), b(2) and the order 1, 0.
std::vector<std::size_t> arrangeOrder(const std::vector<std::string>& names, const ListSwitches& switches) {
    struct Key {
        int rank;
        std::string folded;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string shown = displayName(names[i]);
        // The test uses the shown name, so "dir/." and "dir/.." are dropped as well.
        if (!switches.all && (shown == "." || shown == "..")) {
            continue;
        }
        keys.push_back({dotRank(shown), text::foldCase(shown), i});
    }
    // Letter case decides nothing: of the names that fold alike only the first in the folder's order is shown.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return std::tie(a.rank, a.folded, a.index) < std::tie(b.rank, b.folded, b.index);
    });
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Comparing only with the previous key is enough because the sort has already made equal
        // folded names adjacent.
        if (i == 0 || keys[i].folded != keys[i - 1].folded) {
            order.push_back(keys[i].index);
        }
    }
    return order;
}

std::vector<ListingItem> arrangeListing(std::vector<ListingItem> items, const ListSwitches& switches) {
    std::vector<std::string> names;
    names.reserve(items.size());
    for (const auto& item : items) {
        names.push_back(item.name);
    }
    std::vector<ListingItem> kept;
    // Each index appears at most once in the order, so no item is moved from twice.
    for (const std::size_t index : arrangeOrder(names, switches)) {
        kept.push_back(std::move(items[index]));
    }
    return kept;
}

// Walks m_items once in order; after the last item, every call returns false.
bool HeldListing::nextName(std::string& name) {
    if (m_next >= m_items.size()) {
        return false;
    }
    name = m_items[m_next++].name;
    return true;
}

// Linear search for an exact name match; if names repeat, the first match wins.
bool HeldListing::describe(const std::string& name, ListingItem& item) {
    for (const auto& held : m_items) {
        if (held.name == name) {
            item = held;
            return true;
        }
    }
    return false;
}

std::vector<std::string> unixListing(std::vector<ListingItem> items, const ListSwitches& switches,
                                     Clock::time_point now) {
    // The "total 0" header is always present, even when no item is kept.
    std::vector<std::string> lines{"total 0"};
    for (const auto& item : arrangeListing(std::move(items), switches)) {
        lines.push_back(unixListLine(item, now, switches.fullTime));
    }
    return lines;
}

std::vector<std::string> nameListing(std::vector<ListingItem> items, const ListSwitches& switches) {
    std::vector<std::string> lines;
    for (const auto& item : arrangeListing(std::move(items), switches)) {
        lines.push_back(displayName(item.name));
    }
    return lines;
}

// Facts appear in the order size, type, modify, each ending in ';', followed by a space and the
// shown name, as in "size=10;type=file; a.txt". The type is chosen by name first ("." gives cdir,
// ".." gives pdir), and only then by the item's type.
std::string mlsxFactsLine(const ListingItem& item, const MlstFacts& facts) {
    const std::string shown = displayName(item.name);
    std::string line;
    if (facts.size) {
        line += "size=" + intToText(item.size) + ";";
    }
    if (facts.type) {
        std::string type = "file";
        if (shown == ".") {
            type = "cdir";
        } else if (shown == "..") {
            type = "pdir";
        } else if (item.type == ListingItem::Type::Directory) {
            type = "dir";
        }
        line += "type=" + type + ";";
    }
    if (facts.modify && hasTime(item)) {
        const std::tm utc = toCalendar(item.modified, true);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        line += "modify=";
        line += buffer;
        // Milliseconds are appended only when nonzero, so 250 ms after the second adds ".250".
        const auto sinceSecond = item.modified - std::chrono::floor<std::chrono::seconds>(item.modified);
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count();
        if (millis != 0) {
            std::snprintf(buffer, sizeof buffer, ".%03d", static_cast<int>(millis));
            line += buffer;
        }
        line += ";";
    }
    line += ' ';
    line += shown;
    return line;
}

// A '*' marks each fact that is switched on, so with all three on the line is "MLST
// size*;Type*;Modify*;".
std::string featMlstLine(const MlstFacts& facts) {
    std::string line = "MLST ";
    line += facts.size ? "size*;" : "size;";
    line += facts.type ? "Type*;" : "Type;";
    line += facts.modify ? "Modify*;" : "Modify;";
    return line;
}

// Any space rejects the whole list. Unknown names and empty segments are skipped, so "" turns
// every fact off and "Size;type;" turns on size and type. The loop runs while start is at most the
// size so that the segment after the last ';' is still read.
std::optional<MlstFacts> parseMlstOptions(std::string_view factList) {
    if (factList.find(' ') != std::string_view::npos) {
        return std::nullopt;
    }
    MlstFacts facts{false, false, false};
    std::size_t start = 0;
    while (start <= factList.size()) {
        const std::size_t end = std::min(factList.find(';', start), factList.size());
        const std::string name = text::foldCase(factList.substr(start, end - start));
        if (name == "size") {
            facts.size = true;
        } else if (name == "type") {
            facts.type = true;
        } else if (name == "modify") {
            facts.modify = true;
        }
        start = end + 1;
    }
    return facts;
}

// Uses lowercase fact names; when no fact is on, the text is "MLST OPTS" with no trailing space.
std::string mlstOptsReplyText(const MlstFacts& facts) {
    std::string list;
    if (facts.size) {
        list += "size;";
    }
    if (facts.type) {
        list += "type;";
    }
    if (facts.modify) {
        list += "modify;";
    }
    return list.empty() ? "MLST OPTS" : "MLST OPTS " + list;
}

} // namespace pt::ftp
