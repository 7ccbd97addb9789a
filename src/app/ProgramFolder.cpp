/*
 * Finds the program folder, names the running executable, and holds a single-instance lock on a
 * file in that folder. resolveProgramFolder tries --home, then the executable's folder, then a
 * per-user data folder, throwing Error when none is usable. InstanceLock takes a non-blocking
 * exclusive flock that lasts while its descriptor stays open.
 */
#include "app/ProgramFolder.h"

#include "common/Error.h"
#include "common/FileUtil.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pt {

std::filesystem::path resolveProgramFolder(const std::optional<std::filesystem::path>& home,
                                           const std::filesystem::path& executable) {
    std::error_code ec;
    if (home) {
        // When absolute fails the path is used as given; creation errors are not raised, the
        // directory check below decides.
        auto folder = std::filesystem::absolute(*home, ec);
        if (ec)
            folder = *home;
        createPrivateFolders(folder, ec);
        if (!std::filesystem::is_directory(folder))
            throw Error("Нельзя использовать папку программы " + folder.string());
        // Only this branch normalises lexically, e.g. /srv/pt/../pt/ becomes /srv/pt/.
        return folder.lexically_normal();
    }
    auto exeDir = std::filesystem::weakly_canonical(executable, ec).parent_path();
    // Used only by a non-root user who can write there; root always falls through to the per-user
    // folder.
    if (::geteuid() != 0 && !exeDir.empty() && ::access(exeDir.c_str(), W_OK) == 0)
        return exeDir;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* userHome = std::getenv("HOME");
    std::filesystem::path base;
    // An empty or relative XDG_DATA_HOME is passed over for HOME/.local/share.
    if (dataHome && *dataHome && std::filesystem::path(dataHome).is_absolute())
        base = dataHome;
    else if (userHome && *userHome && std::filesystem::path(userHome).is_absolute())
        base = std::filesystem::path(userHome) / ".local" / "share";
    else
        throw Error("Не найдена домашняя папка пользователя (переменная HOME не задана), и папки программы нет. "
                    "Укажите папку программы ключом --home ПАПКА.");
    auto folder = base / "pagetally-server";
    createPrivateFolders(folder, ec);
    if (!std::filesystem::is_directory(folder))
        throw Error("Нельзя использовать папку программы " + folder.string() +
                    (ec ? ": " + ec.message() : std::string()) + ". Укажите папку программы ключом --home ПАПКА.");
    return folder;
}

std::filesystem::path runningExecutable(const std::filesystem::path& argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && self.is_absolute())
        return self;
    return std::filesystem::weakly_canonical(argv0, ec);
}

InstanceLock::InstanceLock(const std::filesystem::path& folder) {
    m_fd = openPrivateFile(folder / kInstanceLockName, O_RDWR);
    // LOCK_NB makes a held folder fail at once instead of waiting; a file that cannot be opened
    // leaves the lock not acquired.
    if (m_fd >= 0)
        m_acquired = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0)
        ::close(m_fd); // closing drops the lock
}

std::string alreadyRunningMessage(const std::filesystem::path& folder) {
    return "pagetally server уже запущен в папке " + folder.string();
}

} // namespace pt
