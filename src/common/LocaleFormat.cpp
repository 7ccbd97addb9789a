/*
 * Derives the short date pattern and decimal separator from the environment's locale variables and
 * keeps one process-wide LocaleFormat behind a mutex; current() fills it on first use and
 * setCurrent() replaces it. Dates are formatted through localtime_r and strftime. They are parsed
 * by walking the pattern itself, matching literal characters and reading day, month and year
 * fields.
 */
#include "common/LocaleFormat.h"

#include <clocale>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <mutex>

namespace pt {
namespace {

// Guards g_current; current() returns a copy, so no caller holds a reference into the shared
// object.
std::mutex g_mutex;
std::unique_ptr<LocaleFormat> g_current;

// A missing name or one that selects the C or POSIX locale keeps the built-in defaults.
bool isPlainLocale(const char* name) {
    if (!name)
        return true;
    std::string n(name);
    return n.empty() || n == "C" || n == "POSIX" || n.rfind("C.", 0) == 0;
}

const char* envLocale(const char* category) {
    // LC_ALL takes precedence over the category variable, which takes precedence over LANG; empty
    // values are skipped.
    for (const char* var : {"LC_ALL", category, "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return v;
    }
    return nullptr;
}

} // namespace

LocaleFormat LocaleFormat::fromEnvironment() {
    LocaleFormat f;
    if (const char* name = envLocale("LC_TIME"); !isPlainLocale(name)) {
        // A locale the system does not have gives null, and the defaults stay.
        if (locale_t loc = newlocale(LC_TIME_MASK, name, nullptr)) {
            std::string pattern = nl_langinfo_l(D_FMT, loc);
            if (!pattern.empty())
                f.datePattern = pattern;
            freelocale(loc);
        }
    }
    if (const char* name = envLocale("LC_NUMERIC"); !isPlainLocale(name)) {
        if (locale_t loc = newlocale(LC_NUMERIC_MASK, name, nullptr)) {
            std::string radix = nl_langinfo_l(RADIXCHAR, loc);
            if (!radix.empty())
                f.decimalSeparator = radix;
            freelocale(loc);
        }
    }
    return f;
}

LocaleFormat LocaleFormat::current() {
    std::lock_guard lock(g_mutex);
    if (!g_current)
        g_current = std::make_unique<LocaleFormat>(fromEnvironment());
    return *g_current;
}

void LocaleFormat::setCurrent(const LocaleFormat& format) {
    std::lock_guard lock(g_mutex);
    g_current = std::make_unique<LocaleFormat>(format);
}

std::string LocaleFormat::shortDate(std::chrono::system_clock::time_point when) const {
    return localTimeText(std::chrono::system_clock::to_time_t(when), datePattern.c_str());
}

std::string localTimeText(std::int64_t utcSeconds, const char* pattern) {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[128];
    // strftime returns 0 when the result does not fit in 128 bytes, which gives an empty string.
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
    return std::string(buffer, n);
}

namespace {

// Reads 1 to maxDigits digits at pos; nothing when there is none.
std::optional<int> readNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits) {
    std::size_t start = pos;
    int value = 0;
    // At most maxDigits digits are taken, so "20261212" under "%Y%m%d" splits into 2026, 12 and
    // 12.
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + (text[pos++] - '0');
    if (pos == start)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<int> LocaleFormat::parseShortDate(std::string_view text) const {
    // The patterns short dates use: day, month and year fields between fixed characters.
    std::string pattern;
    for (std::size_t i = 0; i < datePattern.size(); ++i) {
        // %D and %F are expanded into their field forms, so the loop below only has to read the
        // single fields.
        if (datePattern[i] == '%' && i + 1 < datePattern.size() && datePattern[i + 1] == 'D') {
            pattern += "%m/%d/%y";
            ++i;
        } else if (datePattern[i] == '%' && i + 1 < datePattern.size() && datePattern[i + 1] == 'F') {
            pattern += "%Y-%m-%d";
            ++i;
        } else {
            pattern += datePattern[i];
        }
    }
    int day = 0, month = 0, year = 0;
    bool haveDay = false, haveMonth = false, haveYear = false;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A literal character, or a lone '%' at the end, must match the text exactly.
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            if (pos >= text.size() || text[pos] != pattern[i])
                return std::nullopt;
            ++pos;
            continue;
        }
        const char field = pattern[++i];
        // %e pads a one-digit day with a space, which is skipped before the digits.
        if (field == 'e' && pos < text.size() && text[pos] == ' ')
            ++pos;
        std::optional<int> n = readNumber(text, pos, field == 'Y' ? 4 : 2);
        if (!n)
            return std::nullopt;
        switch (field) {
        case 'd':
        case 'e':
            day = *n;
            haveDay = true;
            break;
        case 'm':
            month = *n;
            haveMonth = true;
            break;
        case 'Y':
            year = *n;
            haveYear = true;
            break;
        case 'y':
            // Example: "05" gives 2005 and "69" gives 1969.
            year = *n < 69 ? 2000 + *n : 1900 + *n;
            haveYear = true;
            break;
        // Any other conversion, such as a month or weekday name, cannot be read, and the whole
        // text is refused.
        default:
            return std::nullopt;
        }
    }
    // The day is only checked against 1..31, not against its month, so "31.02.2026" gives
    // 20260231.
    if (pos != text.size() || !haveDay || !haveMonth || !haveYear || day < 1 || day > 31 || month < 1 || month > 12)
        return std::nullopt;
    // Example: "12.12.2026" under "%d.%m.%Y" gives 20261212.
    return year * 10000 + month * 100 + day;
}

} // namespace pt
