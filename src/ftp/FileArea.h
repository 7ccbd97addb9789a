#pragma once
// The data folder as the FTP server's file area: the account check and every file operation, kept inside the root.

#include "ftp/FileAreaHooks.h"
#include "settings/FtpSwitch.h"

#include <filesystem>
#include <mutex>
#include <string>

namespace pt::ftp {

/// The data folder as the FTP server's file area: checks the account against the saved settings of the moment
/// and gives each accepted login a session of its own over the root those settings name. The settings are
/// replaced whole; a session keeps the ones it logged in with.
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

/// The file-area hooks of one session over a local folder, its root fixed at the login. No hook touches
/// anything outside the root: every path goes through localPath(), which refuses a path that leaves it with
/// "Permission denied.".
class LocalFileSession : public FileAreaHooks {
public:
    explicit LocalFileSession(std::string root) : m_root(std::move(root)) {}

    void onAfterUserLogin(std::string& currentDirectory) override;
    void onChangeDirectory(std::string& directory) override;
    std::int64_t onGetFileSize(const std::string& path) override;
    void onListDirectory(const std::string& directory, std::vector<ListingItem>& listing) override;
    void onRenameFile(const std::string& source, const std::string& target) override;
    void onDeleteFile(const std::string& path) override;
    std::unique_ptr<DataStream> onRetrieveFile(const std::string& path) override;
    std::unique_ptr<DataStream> onStoreFile(const std::string& path, bool append, std::int64_t restartOffset) override;
    bool entryExists(const std::string& path) override;
    void onMakeDirectory(std::string& directory) override;
    void onRemoveDirectory(std::string& directory) override;

    /// The root this session works in.
    const std::string& root() const { return m_root; }

    /// The local path of an engine path: a path equal to the root or below it stands as it is, any other is
    /// taken relative to the root; "\" separates like "/". Raises pt::Error "Permission denied." when the
    /// path, with "." and ".." applied and symbolic links followed, leaves the root (or the root is empty).
    std::filesystem::path localPath(const std::string& enginePath) const;

    /// The name an upload is written under until it completes: a dot-name ending in ".part" in the target's
    /// folder, which the load never takes for a report.
    static bool isUploadTemporary(const std::filesystem::path& path);

private:
    std::filesystem::path rootPath() const;

    const std::string m_root;
};

} // namespace pt::ftp
