#pragma once
// The user's short date format and decimal separator.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pt {

/// How dates and decimal numbers are written for the user.
struct LocaleFormat {
    std::string datePattern = "%d.%m.%Y"; ///< strftime pattern of the short date
    std::string decimalSeparator = ",";

    /// The formats of the user's locale (LC_TIME, LC_NUMERIC of the environment). An unset "C" locale gives the
    /// Russian forms ("12.12.2026", "1,5"), the forms this program's users work with.
    static LocaleFormat fromEnvironment();
    /// The formats every caller uses; fromEnvironment() unless a test or the program set another.
    static LocaleFormat current();
    static void setCurrent(const LocaleFormat& format);

    /// The local date of a point in time in the short date format.
    std::string shortDate(std::chrono::system_clock::time_point when) const;
    /// Today's local date in the short date format.
    std::string today() const { return shortDate(std::chrono::system_clock::now()); }
    /// A date written in the short date format, as year * 10000 + month * 100 + day (so that dates compare as
    /// numbers); nothing for text that is not such a date. Two-digit years below 69 are 20xx.
    std::optional<int> parseShortDate(std::string_view text) const;
};

/// The moment (seconds since 1970, UTC) on the local wall clock, written by the strftime pattern.
std::string localTimeText(std::int64_t utcSeconds, const char* pattern);

} // namespace pt
