#pragma once
// The settings that other threads read at the moment they need them: data folder, FTP login and password.

#include <mutex>
#include <string>

namespace pt {

/// The FTP account that the built-in server accepts.
struct FtpAccount {
    std::string login;
    std::string password;
};

/// The live values of the settings window's data-folder, login and password fields. Whatever is typed counts
/// at once, saved or not. Reads and writes are whole: a reader on any thread gets the old or the new text.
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
    FtpAccount account() const {
        std::lock_guard lock(m_mutex);
        return m_account;
    }
    void setLogin(std::string login) {
        std::lock_guard lock(m_mutex);
        m_account.login = std::move(login);
    }
    void setPassword(std::string password) {
        std::lock_guard lock(m_mutex);
        m_account.password = std::move(password);
    }

private:
    mutable std::mutex m_mutex;
    std::string m_dataFolder;
    FtpAccount m_account;
};

} // namespace pt
