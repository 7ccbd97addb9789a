#include "store/ReportFiles.h"

#include "common/Text.h"
#include "common/UniqueFd.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pt {
namespace {

namespace fs = std::filesystem;

const std::array<std::string_view, 11> kPathMarkers{"S-1-5-21-",
                                                    "ftp+++",
                                                    "ftp.txt",
                                                    "readME",
                                                    "all_print",
                                                    "print_log",
                                                    "name_file_to_copy",
                                                    "pagetally_ver",
                                                    "обнаружено обновление",
                                                    "Обнаружена новая версия",
                                                    "Обнаружена новаяя версияя"};

constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Why a report file could not be read, for the list of files passed over.
std::string readError(int error) {
    switch (error) {
    case ENOENT:
        return "файл не найден";
    case EACCES:
    case EPERM:
        return "нет прав на чтение";
    case ENAMETOOLONG:
        return "путь длиннее, чем допускает система";
    default:
        return std::string("не удалось прочитать: ") + std::strerror(error);
    }
}

// Walks a folder through its descriptor, and each subfolder through one opened beneath it, so that folders whose
// path is longer than the system accepts are walked too: their report files are then found, and their reading
// tells why they are passed over, instead of their being lost without a word.
// Returns false when the visitor stopped the walk.
bool walk(UniqueFd folderFd, const fs::path& folder, const std::string& folderText, const std::string& computer,
          int level, const ReportFiles::Visit& visit, std::vector<fs::path>* tooDeep) {
    DIR* dir = ::fdopendir(folderFd.get());
    if (!dir) {
        return true;
    }
    folderFd.release(); // the folder stream owns it now
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..")
            continue;
        const std::string name = text::decodeLocal(raw);
        struct stat st {};
        // Links are followed to tell folders from files; a link to a folder is not walked.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            struct stat own {};
            if (::fstatat(::dirfd(dir), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode))
                continue;
            if (level + 1 > ReportFiles::kMostLevels) {
                // A chain of folders made to wear the load down: its depth bounds the walk's time and memory.
                if (tooDeep)
                    tooDeep->push_back(folder / entry->d_name);
                continue;
            }
            UniqueFd sub(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub && !walk(std::move(sub), folder / entry->d_name, folderText + name + "/",
                             computer.empty() ? name : computer + "\\" + name, level + 1, visit, tooDeep)) {
                ::closedir(dir);
                return false;
            }
            continue;
        }
        if (!ReportFiles::isCandidateName(name))
            continue;
        if (!visit(
                ReportCandidate{folder / entry->d_name, folderText + name, computer, ReportFiles::printerName(name)})) {
            ::closedir(dir);
            return false;
        }
    }
    ::closedir(dir);
    return true;
}

} // namespace

bool ReportFiles::isCandidateName(std::string_view fileName) {
    return fileName.size() >= 4 && fileName.substr(fileName.size() - 4) == ".txt" &&
           fileName.find("new_update") == std::string_view::npos;
}

bool ReportFiles::passesPathMarkers(std::string_view pathText) {
    for (std::string_view marker : kPathMarkers)
        if (pathText.find(marker) != std::string_view::npos)
            return false;
    return true;
}

std::string ReportFiles::printerName(std::string_view fileName) {
    return std::string(fileName.substr(0, fileName.size() >= 4 ? fileName.size() - 4 : 0));
}

std::vector<ReportCandidate> ReportFiles::scan(const std::filesystem::path& dataFolder,
                                               std::vector<std::filesystem::path>* tooDeep) {
    std::vector<ReportCandidate> out;
    scan(dataFolder, [&out](ReportCandidate&& c) {
        out.push_back(std::move(c));
        return true;
    }, tooDeep);
    return out;
}

bool ReportFiles::scan(const std::filesystem::path& dataFolder, const Visit& visit,
                       std::vector<std::filesystem::path>* tooDeep) {
    std::string root = text::decodeLocal(dataFolder.native());
    if (root.empty() || root.back() != '/')
        root += '/';
    UniqueFd fd(::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return !fd || walk(std::move(fd), dataFolder, root, {}, 0, visit, tooDeep);
}

FirstLine ReportFiles::readFirstLine(const std::filesystem::path& file) {
    FirstLine result;
    // Non-blocking, so that a pipe left under a report's name cannot stall the load.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        result.status = FirstLine::Status::Unreadable;
        result.error = readError(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.status = FirstLine::Status::Unreadable;
        result.error = "это не обычный файл";
        return result;
    }
    result.modified = static_cast<std::int64_t>(st.st_mtime);
    result.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    std::string bytes;
    char buffer[4096];
    bool sawAnything = false;
    while (bytes.size() < kMaxLineBytes) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.status = FirstLine::Status::Unreadable;
            result.error = readError(errno);
            return result;
        }
        if (n == 0)
            break;
        sawAnything = true;
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        auto end = chunk.find_first_of("\r\n");
        bytes.append(chunk.substr(0, end));
        if (end != std::string_view::npos)
            break;
    }
    // A file that an agent is writing meanwhile may hold only the start of its number.
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0 || after.st_size != st.st_size || after.st_mtim.tv_sec != st.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != st.st_mtim.tv_nsec) {
        result.status = FirstLine::Status::Unreadable;
        result.error = kChangingWhileRead;
        return result;
    }
    if (!sawAnything)
        return result; // no line at all
    if (bytes.size() > kMaxLineBytes)
        bytes.resize(kMaxLineBytes);
    result.status = FirstLine::Status::Line;
    result.text = text::decodeLocal(bytes);
    return result;
}

} // namespace pt
