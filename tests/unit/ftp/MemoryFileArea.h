#pragma once
// An in-memory file area for the engine's tests: files in a map, every hook call recorded.

#include "common/Error.h"
#include "ftp/FileAreaHooks.h"
#include "ftp/Listing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pt::test {

/// Files keyed by the engine's resolved path. Uploads land in the map only at finish().
class MemoryFileArea : public ftp::FileArea, public ftp::FileAreaHooks {
public:
    std::string login = "agent";
    std::string password = "secret";
    std::string loginDirectory = "/ftp";

    /// The next hook call (any hook but the login check) raises this text, once.
    void failNextWith(std::string text) {
        std::lock_guard lock(m_mutex);
        m_failure = std::move(text);
    }
    /// Streams opened from now on fail their writes with this text (a full disk).
    void failStreamWritesWith(std::string text) {
        std::lock_guard lock(m_mutex);
        m_writeFailure = std::move(text);
    }
    void putFile(const std::string& path, std::string bytes) {
        std::lock_guard lock(m_mutex);
        m_files[path] = std::move(bytes);
    }
    std::optional<std::string> file(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_files.find(path);
        return it == m_files.end() ? std::nullopt : std::optional(it->second);
    }
    void setListing(const std::string& directory, std::vector<ftp::ListingItem> items) {
        std::lock_guard lock(m_mutex);
        m_listings[directory] = std::move(items);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void clearCalls() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }
    std::atomic<int> finishedUploads{0};
    std::atomic<int> droppedUploads{0};

    /// Every session works on the area's own files.
    std::unique_ptr<ftp::FileAreaHooks> onUserLogin(const std::string& user, const std::string& pass) override {
        record("login " + user + " " + pass);
        if (user != login || pass != password) {
            return nullptr;
        }
        return std::make_unique<Session>(*this);
    }
    void onAfterUserLogin(std::string& currentDirectory) override {
        record("afterLogin");
        currentDirectory = loginDirectory;
    }
    void onChangeDirectory(std::string& directory) override { record("cd " + directory); }
    std::int64_t onGetFileSize(const std::string& path) override {
        record("size " + path);
        std::lock_guard lock(m_mutex);
        const auto it = m_files.find(path);
        return it == m_files.end() ? -1 : static_cast<std::int64_t>(it->second.size());
    }
    std::unique_ptr<ftp::DirectoryListing> onListDirectory(const std::string& directory) override {
        record("list " + directory);
        std::lock_guard lock(m_mutex);
        const auto it = m_listings.find(directory);
        return std::make_unique<ftp::HeldListing>(it != m_listings.end() ? it->second
                                                                         : std::vector<ftp::ListingItem>{});
    }
    void onRenameFile(const std::string& source, const std::string& target) override {
        record("rename " + source + " " + target);
    }
    void onDeleteFile(const std::string& path) override { record("delete " + path); }
    std::unique_ptr<ftp::DataStream> onRetrieveFile(const std::string& path) override {
        record("retrieve " + path);
        std::lock_guard lock(m_mutex);
        const auto it = m_files.find(path);
        if (it == m_files.end()) {
            throw Error("Cannot open file \"" + path + "\". No such file or directory");
        }
        return std::make_unique<Stream>(*this, path, it->second, false);
    }
    std::unique_ptr<ftp::DataStream> onStoreFile(const std::string& path, bool append,
                                                 std::int64_t restartOffset) override {
        record("store " + path + (append ? " append" : "") + " " + std::to_string(restartOffset));
        std::lock_guard lock(m_mutex);
        std::string start;
        if (append || restartOffset > 0) {
            start = m_files[path];
            if (!append) {
                start.resize(static_cast<std::size_t>(restartOffset));
            }
        }
        auto stream = std::make_unique<Stream>(*this, path, start, true);
        stream->writeFailure = m_writeFailure;
        return stream;
    }
    void onMakeDirectory(std::string& directory) override { record("mkdir " + directory); }
    void onRemoveDirectory(std::string& directory) override { record("rmdir " + directory); }

private:
    class Session : public ftp::FileAreaHooks {
    public:
        explicit Session(FileAreaHooks& area) : m_area(area) {}
        void onAfterUserLogin(std::string& directory) override { m_area.onAfterUserLogin(directory); }
        void onChangeDirectory(std::string& directory) override { m_area.onChangeDirectory(directory); }
        std::int64_t onGetFileSize(const std::string& path) override { return m_area.onGetFileSize(path); }
        std::unique_ptr<ftp::DirectoryListing> onListDirectory(const std::string& directory) override {
            return m_area.onListDirectory(directory);
        }
        void onRenameFile(const std::string& source, const std::string& target) override {
            m_area.onRenameFile(source, target);
        }
        void onDeleteFile(const std::string& path) override { m_area.onDeleteFile(path); }
        std::unique_ptr<ftp::DataStream> onRetrieveFile(const std::string& path) override {
            return m_area.onRetrieveFile(path);
        }
        std::unique_ptr<ftp::DataStream> onStoreFile(const std::string& path, bool append,
                                                     std::int64_t restartOffset) override {
            return m_area.onStoreFile(path, append, restartOffset);
        }
        bool entryExists(const std::string& path) override { return m_area.entryExists(path); }
        void onMakeDirectory(std::string& directory) override { m_area.onMakeDirectory(directory); }
        void onRemoveDirectory(std::string& directory) override { m_area.onRemoveDirectory(directory); }

    private:
        FileAreaHooks& m_area;
    };

    class Stream : public ftp::DataStream {
    public:
        Stream(MemoryFileArea& area, std::string path, std::string bytes, bool upload)
            : m_area(area), m_path(std::move(path)), m_bytes(std::move(bytes)), m_upload(upload),
              m_position(upload ? m_bytes.size() : 0) {}
        ~Stream() override {
            if (m_upload && !m_finished) {
                ++m_area.droppedUploads;
            }
        }
        std::size_t read(char* buffer, std::size_t n) override {
            const auto count = m_position >= m_bytes.size() ? 0 : std::min(n, m_bytes.size() - m_position);
            std::memcpy(buffer, m_bytes.data() + m_position, count);
            m_position += count;
            return count;
        }
        void write(const char* buffer, std::size_t n) override {
            if (writeFailure) {
                throw Error(*writeFailure);
            }
            m_bytes.append(buffer, n);
            m_position = m_bytes.size();
        }
        void seek(std::int64_t offset) override { m_position = static_cast<std::size_t>(offset); }
        void finish() override {
            m_area.putFile(m_path, m_bytes);
            m_finished = true;
            ++m_area.finishedUploads;
        }

        std::optional<std::string> writeFailure;

    private:
        MemoryFileArea& m_area;
        std::string m_path;
        std::string m_bytes;
        bool m_upload;
        std::size_t m_position;
        bool m_finished = false;
    };

    void record(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        if (m_failure && !m_calls.back().starts_with("login")) {
            auto text = std::move(*m_failure);
            m_failure.reset();
            throw Error(text);
        }
    }

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::map<std::string, std::vector<ftp::ListingItem>> m_listings;
    std::vector<std::string> m_calls;
    std::optional<std::string> m_failure;
    std::optional<std::string> m_writeFailure;
};

} // namespace pt::test
