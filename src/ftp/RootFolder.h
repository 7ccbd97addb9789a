#pragma once
// A handle on a folder through which nothing outside it can be reached.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace pt::ftp {

/// Opens, creates, renames, removes and lists beneath one folder, and nothing else. The folder is held open
/// from construction, so every name is resolved from it at the moment of use and there is no gap between a
/// check and the use in which a symbolic link could be swapped in.
///
/// Paths are relative to the folder, "/"-separated, without "." or ".." components ("" is the folder itself).
/// Symbolic links are followed while they stay beneath the folder (openat2 with RESOLVE_BENEATH); on a kernel
/// without openat2, names are walked one component at a time and every symbolic link is refused. Operations
/// return 0 or a system error number; EXDEV means the path would have left the folder.
class RootFolder {
public:
    enum class Resolution {
        Kernel, ///< openat2 with RESOLVE_BENEATH, or Walk when the kernel lacks it
        Walk,   ///< component by component with O_NOFOLLOW
    };

    /// One entry of a listing, with what the entry (or the link's target beneath the folder) is.
    struct Entry {
        std::string name;
        struct stat info {};
    };

    explicit RootFolder(std::filesystem::path folder, Resolution resolution = Resolution::Kernel);
    ~RootFolder();
    RootFolder(const RootFolder&) = delete;
    RootFolder& operator=(const RootFolder&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }

    /// Opens the path with open(2) flags (O_CLOEXEC is added). Returns a descriptor, or -errno.
    int open(const std::string& path, int flags, mode_t mode = 0) const;
    /// What the path is, following links beneath the folder (or the link itself with followLinks false).
    int status(const std::string& path, struct stat& info, bool followLinks = true) const;
    int makeDirectory(const std::string& path, mode_t mode = 0777) const;
    /// Removes a file (or a link itself), or with directory true an empty folder. The folder itself stays.
    int remove(const std::string& path, bool directory) const;
    /// Moves an entry; with noReplace, an existing target refuses the move (EEXIST).
    int rename(const std::string& from, const std::string& to, bool noReplace) const;
    /// The folder's entries but "." and "..", with links that leave the folder or lead nowhere left out.
    std::vector<Entry> list(const std::string& path, int& error) const;

    /// A folder beneath the root open for reading one entry at a time, so that a large folder is never held.
    class Reader {
    public:
        Reader() = default;
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        /// Opens the folder at the path; 0 or a system error number.
        int open(const RootFolder& root, const std::string& path);
        /// The next name but "." and ".."; false at the end or on failure (error() then tells which).
        bool next(std::string& name);
        int error() const { return m_error; }
        /// What the named entry is, a link followed while it stays beneath the root: 0 or a system error number
        /// (EXDEV for a link that leads out).
        int status(const std::string& name, struct stat& info) const;

    private:
        const RootFolder* m_root = nullptr;
        std::string m_prefix;  // the folder's path and "/", or "" for the root
        void* m_dir = nullptr; // DIR*
        int m_error = 0;
    };

    /// Opens the folder that holds the path's last component (O_PATH) and gives that component's name.
    /// Returns a descriptor or -errno; the folder itself has no parent here (EPERM).
    int openParent(const std::string& path, std::string& name) const;

private:
    int rootDescriptor() const;
    int openBeneath(int base, const std::string& path, int flags, mode_t mode) const;
    int walk(int base, const std::string& path, int flags, mode_t mode) const;

    std::filesystem::path m_folder;
    Resolution m_resolution;
    mutable int m_fd = -1; // opened at construction, or at first use when the folder was missing then
};

} // namespace pt::ftp
