#include "common/LocaleFormat.h"

#include <clocale>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <mutex>

namespace pt {
namespace {

std::mutex g_mutex;
std::unique_ptr<LocaleFormat> g_current;

bool isPlainLocale(const char* name) {
    if (!name)
        return true;
    std::string n(name);
    return n.empty() || n == "C" || n == "POSIX" || n.rfind("C.", 0) == 0;
}

const char* envLocale(const char* category) {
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
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, datePattern.c_str(), &tm);
    return std::string(buf, n);
}

} // namespace pt
