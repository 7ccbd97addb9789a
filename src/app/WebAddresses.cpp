/*
 * Builds the vendor, banner and advertising addresses from environment variables, falling back on
 * the build values. It derives fixed pages under the vendor address; an empty vendor address gives
 * empty derived addresses.
 */
#include "app/WebAddresses.h"

#include "app/Startup.h"

#include <cstdlib>

namespace pt {
namespace {

std::string withoutTrailingSlash(std::string s) {
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

std::string setting(const char* environmentName, const char* buildValue) {
    const char* value = std::getenv(environmentName);
    // A variable that is set but empty still wins over the build value; only an unset one falls
    // back.
    return value ? std::string(value) : std::string(buildValue);
}

} // namespace

std::string bannerListAddress(std::string_view value) {
    std::string s(value);
    if (s.empty())
        return s;
    auto scheme = s.find("://");
    auto pathStart = s.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (pathStart != std::string::npos && pathStart + 1 < s.size())
        return s;
    return withoutTrailingSlash(s) + "/banner/banner_print_server/banner.txt";
}

WebAddresses WebAddresses::fromBuildAndEnvironment() {
    WebAddresses a;
    a.vendor = withoutTrailingSlash(setting("PAGETALLY_VENDOR_URL", PT_VENDOR_URL));
    a.bannerList = bannerListAddress(setting("PAGETALLY_BANNER_URL", PT_BANNER_URL));
    a.advert = setting("PAGETALLY_AD_URL", PT_ADVERT_URL);
    return a;
}

std::string WebAddresses::versionFile() const {
    return vendor.empty() ? std::string() : vendor + "/vuzerov_pagetally_server/" + kVersion + ".txt";
}

std::string WebAddresses::helpPage() const {
    return vendor.empty() ? std::string() : vendor + "/pagetally-help.php";
}

} // namespace pt
