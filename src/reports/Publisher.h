#pragma once
// Publishing a page file: upload it by FTP under a fresh name and send the browser to its web address, or, when
// that cannot be done, to the local page file. Blocking within its limits: a window runs it on a worker thread.

#include "net/TransferLimits.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pt::reports {

/// The publishing host. The build settings give the defaults (empty: no upload at all); system.ini section
/// "publish" (keys host, port, login, password, web) overrides them key by key for one office.
struct PublishSettings {
    std::string host;
    int port = 21;
    std::string login;
    std::string password;
    /// The web host that serves the uploaded files under /temp/ (scheme and host, e.g. "http://intranet").
    std::string web;
};

PublishSettings buildPublishSettings();
PublishSettings readPublishSettings(const std::filesystem::path& systemIni);

/// 10 s to connect, 60 s for the whole publishing.
net::TransferLimits publishLimits();

/// This computer's name as the system reports it; empty when it cannot be had.
std::string computerName();
/// A number from 0 to 99999998 from a generator seeded once from the system's entropy and the clock.
std::uint32_t drawPublishingNumber();
/// "report-COMPUTER-NUMBER.php".
std::string publishedName(std::string_view computer, std::uint32_t number);

struct PublishResult {
    /// True when the page was uploaded.
    bool uploaded = false;
    /// The name it was uploaded under.
    std::string name;
    /// What the browser is to open: the page's web address after an upload, else the local page file's path.
    std::string open;
    /// Why nothing was uploaded (empty host, no connection, refused login, empty listing, ...); not shown to the
    /// user, whose browser shows the outcome.
    std::string reason;
};

/// Connects and logs in, lists the login folder (NLST); when the list holds a name, uploads the page with APPE
/// under publishedName(computerName(), a fresh number) and answers with its address WEB/temp/NAME; an empty
/// list, an empty host or any failure answers with the local page file. Never raises.
PublishResult publishPage(const std::filesystem::path& pageFile, const PublishSettings& settings,
                          const net::TransferLimits& limits = publishLimits());

} // namespace pt::reports
