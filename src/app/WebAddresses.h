#pragma once
// The addresses that tie the program to the vendor's site and the banner host. They are build settings, empty by
// default; the environment variables PAGETALLY_VENDOR_URL, PAGETALLY_BANNER_URL and PAGETALLY_AD_URL override
// them. An empty address means no request at all.

#include <string>
#include <string_view>

namespace pt {

struct WebAddresses {
    /// The vendor's web site, scheme and host, without a trailing slash.
    std::string vendor;
    /// The banner list's address.
    std::string bannerList;
    /// The advertising link: the banner link until a rotation sets another.
    std::string advert;

    /// The build settings, overridden by the environment.
    static WebAddresses fromBuildAndEnvironment();

    /// VENDOR/vuzerov_pagetally_server/VERSION.txt; empty without a vendor address.
    std::string versionFile() const;
    /// VENDOR/pagetally-help.php; empty without a vendor address.
    std::string helpPage() const;
};

/// The banner list address from a setting: an address with a path is taken as it is; a bare scheme and host
/// get the fixed path /banner/banner_print_server/banner.txt.
std::string bannerListAddress(std::string_view setting);

} // namespace pt
