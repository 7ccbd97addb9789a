#pragma once
// The data folder as the FTP server's file area: the account check that opens a session.

#include "ftp/FileAreaHooks.h"
#include "settings/FtpSwitch.h"

#include <mutex>
#include <string>

namespace pt::ftp {

/// Checks the account against the saved settings of the moment and gives each accepted login a session of its
/// own (LocalFileSession) over the root those settings name. The settings are replaced whole; a session keeps
/// the ones it logged in with.
class LocalFileArea : public FileArea {
public:
    /// Takes the saved settings; the next login uses them.
    void replaceSettings(const FtpSettings& saved);
    FtpSettings settings() const;

    /// Accepted exactly when the user name and password equal the saved login and password, both non-empty.
    std::unique_ptr<FileAreaHooks> onUserLogin(const std::string& user, const std::string& password) override;

private:
    mutable std::mutex m_mutex;
    FtpSettings m_settings;
};

} // namespace pt::ftp
