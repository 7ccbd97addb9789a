/*
 * Checks a login against a copy of the saved settings and, when accepted, opens a file session
 * over the saved root, with the limits turned into bytes; the mutex guards settings replaced while
 * logins read them.
 */
#include "ftp/FileArea.h"

#include "ftp/FileSession.h"

namespace pt::ftp {

void LocalFileArea::replaceSettings(const FtpSettings& saved) {
    std::lock_guard lock(m_mutex);
    m_settings = saved;
}

FtpSettings LocalFileArea::settings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

std::unique_ptr<FileAreaHooks> LocalFileArea::onUserLogin(const std::string& user, const std::string& password) {
    // One locked copy, so a concurrent replaceSettings cannot change the account midway through
    // this check.
    const FtpSettings saved = settings();
    // An empty account logs nobody in, whatever was saved.
    if (saved.login.empty() || saved.password.empty() || user != saved.login || password != saved.password) {
        return nullptr;
    }
    StoreBounds bounds;
    // Widened to 64 bits before multiplying: 2048 KB gives 2097152 bytes.
    bounds.maxFileBytes = static_cast<std::int64_t>(saved.maxFileKb) * 1024;
    bounds.minFreeBytes = static_cast<std::int64_t>(saved.minFreeMb) * 1024 * 1024;
    return std::make_unique<LocalFileSession>(saved.root, RootFolder::Resolution::Kernel, bounds);
}

} // namespace pt::ftp
