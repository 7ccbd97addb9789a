#pragma once
// A file of the data folder opened for one transfer.

#include "ftp/FileAreaHooks.h"

#include <filesystem>
#include <string>

namespace pt::ftp {

/// A transfer's file, by descriptor. Reads and in-place writes go to the file itself. A replacing upload goes
/// to a temporary file beside the target, in a folder held open by descriptor; finish() renames it onto the
/// target's name in that same folder, and a stream dropped without finish() removes it.
class LocalFileStream : public DataStream {
public:
    /// Takes the descriptor; `shownPath` names the file in error texts.
    LocalFileStream(int fd, std::filesystem::path shownPath);
    /// An upload into `temporaryName` of the folder `folderFd` (taken too), to become `targetName` there.
    LocalFileStream(int fd, std::filesystem::path shownPath, int folderFd, std::string temporaryName,
                    std::string targetName);
    ~LocalFileStream() override;
    LocalFileStream(const LocalFileStream&) = delete;
    LocalFileStream& operator=(const LocalFileStream&) = delete;

    std::size_t read(char* buffer, std::size_t n) override;
    void write(const char* buffer, std::size_t n) override;
    void seek(std::int64_t offset) override;
    void finish() override;
    int fileDescriptor() override { return m_fd; }

    /// Refuses a write that would take the file past `maxBytes` ("552"; 0: no limit), from the current position
    /// on. A file written in place that is refused gets its former length back when the stream goes; a new
    /// upload is removed as every unfinished one is.
    void limitSize(std::int64_t maxBytes);

private:
    int m_fd;
    std::filesystem::path m_shownPath;
    int m_folderFd = -1;
    std::string m_temporaryName; // "" once renamed, or for a stream without one
    std::string m_targetName;
    std::int64_t m_maxBytes = 0;
    std::int64_t m_position = 0;      // where the next write goes, while a limit is set
    std::int64_t m_formerLength = -1; // of a file written in place, while a limit is set
    bool m_refused = false;
};

} // namespace pt::ftp
