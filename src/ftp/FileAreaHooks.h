#pragma once
// The file area as the FTP engine sees it: the operations that touch files, supplied from outside the engine.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pt::ftp {

/// A file opened for a transfer. The engine owns it and drops it when the transfer ends.
class DataStream {
public:
    virtual ~DataStream() = default;
    /// Reads up to n bytes; 0 at the end. Raises pt::Error on failure.
    virtual std::size_t read(char* buffer, std::size_t n) = 0;
    /// Writes all n bytes. Raises pt::Error on failure.
    virtual void write(const char* buffer, std::size_t n) = 0;
    /// Moves to a byte offset (a restart offset).
    virtual void seek(std::int64_t offset) = 0;
    /// The upload ended normally: make it the file (an upload dropped without finish() leaves the earlier
    /// file as it was). Raises pt::Error on failure.
    virtual void finish() = 0;
    /// The open file's descriptor, positioned where reading would go on, so that a download can hand the file
    /// to the system whole; -1 when the stream has none. Valid only before the first read().
    virtual int fileDescriptor() { return -1; }
};

/// One entry of a directory listing.
struct ListingItem {
    enum class Type { File, Directory };
    std::string name;
    std::int64_t size = 0;
    std::chrono::system_clock::time_point modified;
    Type type = Type::File;
};

/// The file-area operations of one logged-in connection. The connection gets them from its login and drops them
/// when it logs out; they keep what the login gave them (the root folder) for that time. They run on the
/// connection's own thread. Paths are the engine's resolved paths. A failure raises pt::Error whose text the
/// client sees in the command's failure reply.
class FileAreaHooks {
public:
    virtual ~FileAreaHooks() = default;
    /// After an accepted PASS; may set the connection's current directory.
    virtual void onAfterUserLogin(std::string& currentDirectory) = 0;
    /// CWD, XCWD, CDUP, XCUP; may replace the directory.
    virtual void onChangeDirectory(std::string& directory) = 0;
    /// SIZE.
    virtual std::int64_t onGetFileSize(const std::string& path) = 0;
    /// LIST, NLST, STAT with argument, MLSD, MLST; directory ends in "/".
    virtual void onListDirectory(const std::string& directory, std::vector<ListingItem>& listing) = 0;
    /// RNTO.
    virtual void onRenameFile(const std::string& source, const std::string& target) = 0;
    /// DELE.
    virtual void onDeleteFile(const std::string& path) = 0;
    /// RETR.
    virtual std::unique_ptr<DataStream> onRetrieveFile(const std::string& path) = 0;
    /// STOR, STOU (append false), APPE (append true); restartOffset above 0 (REST) writes in place from there.
    virtual std::unique_ptr<DataStream> onStoreFile(const std::string& path, bool append,
                                                    std::int64_t restartOffset) = 0;
    /// STOU: true when an entry of that path exists, so that a generated name never replaces a file. A file area
    /// that cannot tell answers false.
    virtual bool entryExists(const std::string& path) {
        (void)path;
        return false;
    }
    /// MKD, XMKD; may replace the directory.
    virtual void onMakeDirectory(std::string& directory) = 0;
    /// RMD, XRMD; may replace the directory.
    virtual void onRemoveDirectory(std::string& directory) = 0;
};

/// The file area as the server sees it before a login: the account check. Called on the connections' own
/// threads, several at once.
class FileArea {
public:
    virtual ~FileArea() = default;
    /// The account check of PASS, against the settings as they stand at this moment. Accepted: the hooks of the
    /// new session, which keep those settings until the connection logs out; refused: nullptr.
    virtual std::unique_ptr<FileAreaHooks> onUserLogin(const std::string& user, const std::string& password) = 0;
};

} // namespace pt::ftp
