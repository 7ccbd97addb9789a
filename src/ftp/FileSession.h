#pragma once
// The file-area hooks of one logged-in FTP session over a local folder.

#include "ftp/FileAreaHooks.h"
#include "ftp/RootFolder.h"

#include <filesystem>
#include <string>

namespace pt::ftp {

/// Bounds on what one session's uploads and folders may take.
struct StoreBounds {
    std::int64_t maxFileBytes = 0; ///< the largest stored file, a restart offset counted ("552"); 0: no limit
    std::int64_t minFreeBytes = 0; ///< uploads answer "452" while the root's disk has less free; 0: no check
    int maxDepth = 32;             ///< MKD and RNTO make no folder deeper than this below the root ("550")
};

/// The hooks of one session, its root fixed at the login and held open (RootFolder), so that nothing outside
/// it is reached, whatever links are made or swapped meanwhile. The agents' settings file pagetally.ini in the
/// root can be downloaded but not replaced, appended to, deleted or renamed ("Permission denied.").
class LocalFileSession : public FileAreaHooks {
public:
    explicit LocalFileSession(std::string root, RootFolder::Resolution resolution = RootFolder::Resolution::Kernel,
                              StoreBounds bounds = {});

    void onAfterUserLogin(std::string& currentDirectory) override;
    void onChangeDirectory(std::string& directory) override;
    std::int64_t onGetFileSize(const std::string& path) override;
    std::unique_ptr<DirectoryListing> onListDirectory(const std::string& directory) override;
    void onRenameFile(const std::string& source, const std::string& target) override;
    void onDeleteFile(const std::string& path) override;
    std::unique_ptr<DataStream> onRetrieveFile(const std::string& path) override;
    std::unique_ptr<DataStream> onStoreFile(const std::string& path, bool append, std::int64_t restartOffset) override;
    bool entryExists(const std::string& path) override;
    void onMakeDirectory(std::string& directory) override;
    void onRemoveDirectory(std::string& directory) override;

    /// The root this session works in.
    const std::string& root() const { return m_root; }

    /// The local path of an engine path, by its text alone: a path equal to the root or below it stands as it
    /// is, any other is taken relative to the root; "\\" separates like "/". Raises pt::Error "Permission
    /// denied." when the path, with "." and ".." applied, leaves the root (or the root is empty).
    std::filesystem::path localPath(const std::string& enginePath) const;

    /// The name an upload is written under until it completes: a dot-name ending in ".part" in the target's
    /// folder, which the load never takes for a report. It has a fixed length of 22 bytes, whatever the target's
    /// name, so a name of the longest length a folder allows uploads too.
    static bool isUploadTemporary(const std::filesystem::path& path);
    static std::string uploadTemporaryName();

private:
    /// The engine path's place beneath the root ("" for the root itself); raises as localPath().
    std::string beneath(const std::string& enginePath) const;
    std::filesystem::path shown(const std::string& relative) const;
    bool isAgentsSettings(const std::string& relative) const;
    bool isAgentsSettings(int fd) const;
    /// Refuses an upload while the root's disk has less free than the bounds ask ("452").
    void checkFreeSpace() const;
    /// Refuses a folder that would lie deeper than the bounds allow, with `below` levels under it (-1 for a file's
    /// path, whose last part is no level) ("550").
    void checkDepth(const std::string& relative, int below = 0) const;
    /// The levels of folders beneath a folder (0 for one without subfolders), counted no further than `limit`.
    int subtreeDepth(const std::string& relative, int limit) const;

    const std::string m_root;
    std::filesystem::path m_rootPath; // m_root as a tidy absolute path
    RootFolder m_folder;
    StoreBounds m_bounds;
};

} // namespace pt::ftp
