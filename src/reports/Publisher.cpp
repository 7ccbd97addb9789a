/*
 * Reads the publishing settings (build defaults overridden by system.ini) and uploads a page file
 * by FTP under a randomly numbered name, reporting what the browser should open. publishPage
 * checks host and port, reads the file, connects within the limits, requires a non-empty listing,
 * appends the page and forms the web address; every early exit and caught exception goes through
 * local, which answers with the page file's path and a reason.
 */
#include "reports/Publisher.h"

#include "common/FileUtil.h"
#include "net/FtpClient.h"
#include "settings/IniFile.h"

#include <chrono>
#include <mutex>
#include <random>
#include <unistd.h>

namespace pt::reports {
namespace {

constexpr const char* kSection = "publish";

// Leaves uploaded false and name empty, so callers can tell a local result by those fields.
PublishResult local(const std::filesystem::path& pageFile, std::string reason) {
    PublishResult result;
    result.open = pathText(pageFile);
    result.reason = std::move(reason);
    return result;
}

} // namespace

PublishSettings buildPublishSettings() {
    return PublishSettings{PT_PUBLISH_HOST, PT_PUBLISH_PORT, PT_PUBLISH_LOGIN, PT_PUBLISH_PASSWORD, PT_PUBLISH_WEB};
}

PublishSettings readPublishSettings(const std::filesystem::path& systemIni) {
    PublishSettings s = buildPublishSettings();
    IniFile ini(systemIni);
    // Each key falls back to the build value passed as its default, so an ini holding only host
    // keeps the build's port, login, password and web.
    s.host = ini.readString(kSection, "host", s.host);
    s.port = ini.readInteger(kSection, "port", s.port);
    s.login = ini.readString(kSection, "login", s.login);
    s.password = ini.readString(kSection, "password", s.password);
    s.web = ini.readString(kSection, "web", s.web);
    return s;
}

net::TransferLimits publishLimits() {
    net::TransferLimits limits;
    limits.connect = std::chrono::seconds(10);
    limits.total = std::chrono::seconds(60);
    return limits;
}

std::string computerName() {
    char buffer[256] = {};
    // Passing one byte less than the zeroed buffer leaves a terminating zero even when the name
    // fills the rest.
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return buffer;
}

std::uint32_t drawPublishingNumber() {
    static std::mutex mutex;
    // Seeded once, on the first call; the mutex below serializes the draws, since a window may
    // publish from a worker thread.
    static std::mt19937 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(),
                           static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()),
                           static_cast<unsigned>(::getpid())};
        return std::mt19937(seed);
    }();
    std::lock_guard lock(mutex);
    return std::uniform_int_distribution<std::uint32_t>(0, 99999998)(generator);
}

std::string publishedName(std::string_view computer, std::uint32_t number) {
    return "report-" + std::string(computer) + "-" + std::to_string(number) + ".php";
}

PublishResult publishPage(const std::filesystem::path& pageFile, const PublishSettings& settings,
                          const net::TransferLimits& limits) {
    // Drawn before any check, so each call advances the generator whether or not it uploads.
    const std::uint32_t number = drawPublishingNumber();
    if (settings.host.empty())
        return local(pageFile, "не задан сервер публикации");
    // A port of 0 or 70000 ends here with the local page.
    if (settings.port <= 0 || settings.port > 65535)
        return local(pageFile, "порт " + std::to_string(settings.port) + " - не номер порта");
    auto page = readFileBytes(pageFile);
    if (!page)
        return local(pageFile, "не удалось прочитать " + pathText(pageFile));
    try {
        net::FtpClient ftp({settings.host, settings.port, settings.login, settings.password}, limits);
        if (ftp.nameList().empty())
            return local(pageFile, "список файлов папки публикации пуст");
        const std::string name = publishedName(computerName(), number);
        ftp.append(name, *page);
        PublishResult result;
        result.uploaded = true;
        result.name = name;
        std::string web = settings.web;
        while (!web.empty() && web.back() == '/')
            web.pop_back();
        // Without a web address the upload is made but there is no address to show: the local page opens.
        result.open = web.empty() ? pathText(pageFile) : web + "/temp/" + name;
        return result;
    } catch (const std::exception& e) {
        return local(pageFile, e.what());
    }
}

} // namespace pt::reports
