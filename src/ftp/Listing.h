#pragma once
// Directory listing formats: the Unix long format, the name format and the machine facts of MLSD and MLST.

#include "ftp/FileAreaHooks.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt::ftp {

/// The facts that MLSD and MLST show, chosen per connection by OPTS MLST.
struct MlstFacts {
    bool size = true, type = true, modify = true;
};

/// The switches of LIST, NLST and STAT: the letters of a first argument word that begins with "-".
struct ListSwitches {
    bool longFormat = false; ///< "l": NLST lists in the long format
    bool all = false;        ///< "a": "." and ".." are shown
    bool fullTime = false;   ///< "T": dates end in "hh:nn:ss yyyy"
};

/// A listing command's argument split into switches and path: "-la sub" gives switches "la" and path "sub".
struct ListArgument {
    bool hasSwitches = false;
    ListSwitches switches;
    std::string path;
};

/// Splits the argument of LIST, NLST or STAT. Only "l", "a" and "T" have an effect; other letters are ignored.
ListArgument splitListArgument(std::string_view argument);

/// The part of an item's name that listings show: the text after the last "/" or "\".
std::string displayName(std::string_view name);

/// One line of the Unix long format, e.g. "-rw-rw-r--   1 root     root          123 Jan 05 14:30 report.txt".
/// Dates from six months before today's day number on show the time, older ones the year; `now` fixes today.
std::string unixListLine(const ListingItem& item, std::chrono::system_clock::time_point now, bool fullTime = false);

/// The order of a sorted listing over the names of its entries (the shown part of each, displayName, decides):
/// the indices of the names to show, in their order. Only names are held and compared, each folded once, so a folder of
/// 200,000 entries sorts in well under a second and a few tens of megabytes. The rules are arrangeListing's.
std::vector<std::size_t> arrangeOrder(const std::vector<std::string>& names, const ListSwitches& switches);

/// The items a listing shows, in its order: "." and ".." only with "a", no second item whose name equals an
/// earlier one's without regard to case, dot-names first ("." before ".."), then the rest by name.
std::vector<ListingItem> arrangeListing(std::vector<ListingItem> items, const ListSwitches& switches);

/// The whole long format: "total 0" and one line per arranged item.
std::vector<std::string> unixListing(std::vector<ListingItem> items, const ListSwitches& switches,
                                     std::chrono::system_clock::time_point now);

/// The name format of NLST: one shown name per arranged item.
std::vector<std::string> nameListing(std::vector<ListingItem> items, const ListSwitches& switches);

/// A listing over items held in memory (a file area without folders on disk), in the order given.
class HeldListing : public DirectoryListing {
public:
    explicit HeldListing(std::vector<ListingItem> items) : m_items(std::move(items)) {}
    bool nextName(std::string& name) override;
    bool describe(const std::string& name, ListingItem& item) override;

private:
    std::vector<ListingItem> m_items;
    std::size_t m_next = 0;
};

/// The facts line of MLSD and MLST: "size=123;type=file;modify=20070312113000; report.txt" (times in UTC).
std::string mlsxFactsLine(const ListingItem& item, const MlstFacts& facts);

/// The MLST line of FEAT: "MLST size*;Type*;Modify*;" with "*" after each selected fact.
std::string featMlstLine(const MlstFacts& facts);

/// The facts that "OPTS MLST <list>" selects; nothing when the list holds a space ("501 Invalid MLST options").
std::optional<MlstFacts> parseMlstOptions(std::string_view factList);

/// The reply text of an accepted OPTS MLST: "MLST OPTS size;type;" (just "MLST OPTS" when none is selected).
std::string mlstOptsReplyText(const MlstFacts& facts);

} // namespace pt::ftp
