#pragma once
// The data folder as the load reads it at the moment it starts.

#include <mutex>
#include <string>

namespace pt {

/// The live value of the settings window's data-folder field: whatever is typed counts at once for the next
/// load, saved or not. Reads and writes are whole: a reader on any thread gets the old or the new text. (The FTP
/// server works from the saved settings instead, FtpSettings.)
class LiveSettings {
public:
    std::string dataFolder() const {
        std::lock_guard lock(m_mutex);
        return m_dataFolder;
    }
    void setDataFolder(std::string folder) {
        std::lock_guard lock(m_mutex);
        m_dataFolder = std::move(folder);
    }

private:
    mutable std::mutex m_mutex;
    std::string m_dataFolder;
};

} // namespace pt
