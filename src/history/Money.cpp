/*
 * Parses typed amounts and cartridge yields into integers, prints kopecks as roubles, and sums
 * page costs as an exact fraction that is rounded only when read. CostSum::add keeps the sum as a
 * reduced numerator over the least common multiple of the yields seen. When that multiple would
 * pass kMaxDenominator, add first rounds the sum so far to whole kopecks. kopecks() and
 * pagePriceText both round through roundHalfUp.
 */
#include "history/Money.h"

#include "common/Error.h"

#include <numeric>

namespace pt::history {
namespace {

// Euclid on magnitudes, so the result is never negative; gcd128(0, b) is |b|, which lets add
// reduce a zero sum to 0/1.
__int128 gcd128(__int128 a, __int128 b) {
    if (a < 0)
        a = -a;
    if (b < 0)
        b = -b;
    while (b != 0) {
        const __int128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Half up for amounts of either sign: -0.5 kopeck rounds to -1, as 0.5 rounds to 1.
Kopecks roundHalfUp(__int128 numerator, __int128 denominator) {
    const bool negative = numerator < 0;
    const __int128 n = negative ? -numerator : numerator;
    // Adding half the denominator before dividing rounds half up on the magnitude: 7/2 gives
    // (14+2)/4 = 4 and 5/3 gives (10+3)/6 = 2. The sign is put back afterwards, so -7/2 gives -4.
    const __int128 whole = (2 * n + denominator) / (2 * denominator);
    return static_cast<Kopecks>(negative ? -whole : whole);
}

// Once the common denominator would pass this, the running sum is rounded to whole kopecks before
// a new price is added.
constexpr __int128 kMaxDenominator = 1'000'000'000'000;

} // namespace

std::optional<Kopecks> parseRoubles(std::string_view text) {
    // Either separator is accepted, but only the first one splits the text: a second separator
    // ends up in fraction and fails the digit check.
    const std::size_t point = text.find_first_of(".,");
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // At most 12 whole digits, so value * 100 + cents stays within int64 before the kMaxKopecks
    // check.
    if (whole.empty() || whole.size() > 12 || (point != std::string_view::npos && fraction.empty()) ||
        fraction.size() > 2)
        return std::nullopt;
    Kopecks value = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    Kopecks cents = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        // A one-digit fraction is padded with a zero: "0,5" reads as 50 kopecks.
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9')
            return std::nullopt;
        cents = cents * 10 + (c - '0');
    }
    value = value * 100 + cents;
    if (value > kMaxKopecks)
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseYield(std::string_view text) {
    // At most 8 digits, so value cannot overflow before the range check against kMaxYield.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxYield)
        return std::nullopt;
    return value;
}

std::string roublesText(Kopecks amount) {
    const bool negative = amount < 0;
    // Negated as unsigned, so that the least value has a text too.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    // Always two digits of kopecks: 5 kopecks prints as "0.05".
    std::string cents = std::to_string(magnitude % 100);
    if (cents.size() < 2)
        cents.insert(0, 1, '0');
    return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + cents;
}

std::string pagePriceText(const PagePrice& price) {
    return roublesText(roundHalfUp(price.kopecks, price.perPages));
}

void CostSum::add(std::int64_t pages, const PagePrice& price) {
    if (price.perPages <= 0)
        throw Error("Цена страницы без числа страниц");
    // The sum is marked used before the zero-pages return, so a priced day with no pages still
    // makes priced() true.
    m_empty = false;
    if (pages == 0)
        return;
    // a/b + p*k/n, reduced at each step; denominators are cartridge yields, so the common one stays small.
    const __int128 n = price.perPages;
    // Least common multiple of the current denominator and the yield: 100 and 150 give 100 / 50 *
    // 150 = 300.
    __int128 denominator = m_denominator / gcd128(m_denominator, n) * n;
    if (denominator > kMaxDenominator) {
        // Many prices with unrelated yields: the sum so far is rounded first, so the arithmetic cannot overflow.
        m_numerator = kopecks();
        m_denominator = 1;
        denominator = n;
    }
    // Both terms are brought to the common denominator: a/b is scaled by denominator / b, and
    // pages * kopecks by denominator / n.
    m_numerator =
        m_numerator * (denominator / m_denominator) + static_cast<__int128>(pages) * price.kopecks * (denominator / n);
    m_denominator = denominator;
    const __int128 r = gcd128(m_numerator, m_denominator);
    if (r > 1) {
        m_numerator /= r;
        m_denominator /= r;
    }
}

Kopecks CostSum::kopecks() const {
    return roundHalfUp(m_numerator, m_denominator);
}

} // namespace pt::history
