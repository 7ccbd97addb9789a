#pragma once
// The data folder as the FTP server's file area: the account check and every file operation, kept inside the root.

#include "ftp/FileAreaHooks.h"
#include "settings/LiveSettings.h"

#include <filesystem>
#include <mutex>
#include <string>

namespace pt::ftp {

/// The file-area hooks over a local folder. The account and the root come from the live settings at each login
/// (the root is the data folder). No hook touches anything outside the root: every path goes through
/// localPath(), which refuses a path that leaves it with "Permission denied.".
class LocalFileArea : public FileAreaHooks {
public:
    explicit LocalFileArea(const LiveSettings& settings) : m_settings(settings) {}

    bool onUserLogin(const std::string& user, const std::string& password) override;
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

    /// The root set by the latest login ("" before the first one).
    std::string root() const;

    /// The local path of an engine path: a path equal to the root or below it stands as it is, any other is
    /// taken relative to the root; "\" separates like "/". Raises pt::Error "Permission denied." when the
    /// path, with "." and ".." applied and symbolic links followed, leaves the root (or no root is set yet).
    std::filesystem::path localPath(const std::string& enginePath) const;

    /// The name an upload is written under until it completes: a dot-name ending in ".part" in the target's
    /// folder, which the load never takes for a report.
    static bool isUploadTemporary(const std::filesystem::path& path);

private:
    std::filesystem::path rootPath() const;

    const LiveSettings& m_settings;
    mutable std::mutex m_rootMutex;
    std::string m_root;
};

} // namespace pt::ftp
