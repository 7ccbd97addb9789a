// Money in kopecks: typed amounts, their text, and exact costs at fractional page prices.

#include "history/Money.h"

#include <gtest/gtest.h>

namespace pt::history {
namespace {

TEST(MoneyTest, TypedRoublesAreReadToTheKopeckOrRefused) {
    struct Case {
        const char* text;
        std::optional<Kopecks> kopecks;
    } cases[] = {
        {"1.35", 135},
        {"1,35", 135},
        {"4500", 450000},
        {"0.5", 50},
        {"0", 0},
        {"0.07", 7},
        {"1.", {}},
        {".5", {}},
        {"1.355", {}},
        {"-1.35", {}},
        {"1 000", {}},
        {"", {}},
        {"1e3", {}},
        {"+1", {}},
        {"1.3a", {}},
        {"1000000000", 100'000'000'000},
        {"1000000000.01", {}},
        {"999999999999999", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseRoubles(c.text), c.kopecks);
    }
}

TEST(MoneyTest, AmountsReadAsRoublesPointKopecks) {
    EXPECT_EQ(roublesText(0), "0.00");
    EXPECT_EQ(roublesText(7), "0.07");
    EXPECT_EQ(roublesText(123456), "1234.56");
    EXPECT_EQ(roublesText(-5), "-0.05");
    EXPECT_EQ(roublesText(INT64_MIN), "-92233720368547758.08");
    EXPECT_EQ(pagePriceText({135, 1}), "1.35");
    EXPECT_EQ(pagePriceText({450000, 2800}), "1.61"); // 1.607... rounds half up
    EXPECT_EQ(pagePriceText({1, 2}), "0.01");
}

TEST(MoneyTest, ACostIsRoundedOnceFromTheExactSum) {
    // 4500 roubles for 2800 pages: each page costs 160.714... kopecks. Rounding each day's cost would give
    // 3 x 161 = 483; the exact sum of three single pages is 482.14, so 482.
    CostSum perDay;
    for (int i = 0; i < 3; ++i)
        perDay.add(1, {450000, 2800});
    EXPECT_EQ(perDay.kopecks(), 482);

    // Days in any order, and several prices, give the same kopecks.
    CostSum a, b;
    a.add(1000, {135, 1});
    a.add(777, {450000, 2800});
    a.add(13, {199900, 1500});
    b.add(13, {199900, 1500});
    b.add(777, {450000, 2800});
    b.add(1000, {135, 1});
    EXPECT_EQ(a.kopecks(), b.kopecks());
    // 135000 + 777 * 450000 / 2800 + 13 * 199900 / 1500 = 135000 + 124875 + 1732.466... = 261607.47
    EXPECT_EQ(a.kopecks(), 261607);

    CostSum half;
    half.add(1, {1, 2});
    EXPECT_EQ(half.kopecks(), 1) << "half a kopeck rounds up";
    CostSum negative;
    negative.add(-1, {1, 2});
    EXPECT_EQ(negative.kopecks(), -1) << "and down below zero, symmetrically";

    CostSum none;
    EXPECT_TRUE(none.empty());
    none.add(0, {135, 1});
    EXPECT_FALSE(none.empty()) << "a priced day without pages still has a price";
    EXPECT_EQ(none.kopecks(), 0);
}

TEST(MoneyTest, ManyUnrelatedYieldsNeverOverflow) {
    // Yields with no common factor grow the common denominator; the sum stays within a kopeck of the exact one.
    const std::int64_t yields[] = {9'999'991, 9'999'973, 9'999'971, 9'999'959, 9'999'943, 9'999'937};
    CostSum sum;
    long double exact = 0;
    for (std::int64_t y : yields) {
        sum.add(1'000'000'000, {kMaxKopecks, y});
        exact += 1'000'000'000.0L * static_cast<long double>(kMaxKopecks) / static_cast<long double>(y);
    }
    EXPECT_NEAR(static_cast<long double>(sum.kopecks()), exact, static_cast<long double>(std::size(yields)));
}

} // namespace
} // namespace pt::history
