#pragma once
// The file area as the FTP engine sees it: the operations that touch files, supplied from outside the engine.

#include "common/Error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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

/// A folder being listed, read one name at a time, so that no listing is ever held whole: a sorted listing keeps
/// the names alone, and what each entry is comes only as its line is written.
class DirectoryListing {
public:
    virtual ~DirectoryListing() = default;
    /// The next name in the folder's own order, "." and ".." first; false at the end. Names that listings never
    /// show (hidden ones, names holding a line break) are passed over. Raises pt::Error when reading fails.
    virtual bool nextName(std::string& name) = 0;
    /// What the named entry of this folder is (item.name is set to the name); false when it is not shown (gone
    /// meanwhile, neither a file nor a folder, or a link that leads out).
    virtual bool describe(const std::string& name, ListingItem& item) = 0;
};

/// A refusal of the file area that has a reply code of its own ("452" no room for uploads, "552" a file past the
/// size limit); other failures answer with the command's failure code.
class FileAreaRefusal : public Error {
public:
    FileAreaRefusal(int code, const std::string& text) : Error(text), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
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
    /// LIST, NLST, STAT with argument, MLSD, MLST; directory ends in "/". nullptr for a folder that is not there
    /// (it lists empty).
    virtual std::unique_ptr<DirectoryListing> onListDirectory(const std::string& directory) = 0;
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

    /// The engine's check that long work of the file area (a wildcard search through a large folder) asks every
    /// so often: true when the server stops or the client has gone, and the work should end early.
    void setCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }

protected:
    bool cancelled() const { return m_cancelCheck && m_cancelCheck(); }

private:
    std::function<bool()> m_cancelCheck;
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
