#pragma once
// Money in whole kopecks and prices per page as exact fractions: costs never pass through floating point.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pt::history {

/// An amount of money in kopecks (1 rouble = 100 kopecks).
using Kopecks = std::int64_t;

/// The price of one page: `kopecks` for every `perPages` pages. A price typed per page has perPages 1; a price
/// derived from a cartridge is the cartridge's price for its yield, kept as that fraction so that no kopeck is
/// lost to rounding the price of a single page.
struct PagePrice {
    Kopecks kopecks = 0;
    std::int64_t perPages = 1;
    bool operator==(const PagePrice&) const = default;
};

inline constexpr Kopecks kMaxKopecks = 100'000'000'000; ///< a billion roubles: bound of a typed amount
inline constexpr std::int64_t kMaxYield = 10'000'000;   ///< pages of one cartridge

/// Roubles as typed: digits, then optionally "." or "," and one or two digits ("1.35", "4500", "0,5"). Nothing
/// for any other text, a negative amount or one above kMaxKopecks.
std::optional<Kopecks> parseRoubles(std::string_view text);

/// A cartridge's yield as typed: whole pages from 1 to kMaxYield; nothing otherwise.
std::optional<std::int64_t> parseYield(std::string_view text);

/// "1234.56": roubles, the decimal point and two digits; a minus sign when negative.
std::string roublesText(Kopecks amount);

/// The price of one page in roubles, rounded half up to the kopeck when the price is a fraction ("1.61").
std::string pagePriceText(const PagePrice& price);

/// The exact cost of pages at several prices, rounded half up to the kopeck once, at the end: the cost of a
/// printer over a period is the same whatever order its days come in.
class CostSum {
public:
    void add(std::int64_t pages, const PagePrice& price);
    Kopecks kopecks() const;
    bool empty() const { return m_empty; }

private:
    // The sum is m_numerator / m_denominator kopecks, kept reduced.
    __int128 m_numerator = 0;
    __int128 m_denominator = 1;
    bool m_empty = true;
};

} // namespace pt::history
