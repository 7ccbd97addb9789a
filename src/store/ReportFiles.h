#pragma once
// Client report files: which files of the data folder are reports, the names their paths give, their first line.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pt {

/// A file found by the scan: where it is and the names its path gives.
struct ReportCandidate {
    std::filesystem::path path; ///< the file as found, for reading
    std::string pathText;       ///< data folder, separator, folders and name as text (UTF-8), for the path markers
    std::string computer;       ///< its folder relative to the data folder, levels joined by a backslash
    std::string printer;        ///< the file name without ".txt"
};

/// What reading a report file's first line gave.
struct FirstLine {
    enum class Status { Line, NoLine, Unreadable };
    Status status = Status::NoLine;
    std::string text;          ///< the first line (UTF-8), without its line end
    std::string error;         ///< why the file could not be read
    std::int64_t modified = 0; ///< the file's modification time (seconds since 1970, UTC) when it was opened
    std::int64_t modifiedNs = 0; ///< the same in nanoseconds
};

/// The rules that pick report files out of the data folder, and reading them. Letter case counts in every rule.
class ReportFiles {
public:
    /// Why a file whose size or time changed while it was read is passed over.
    static constexpr const char* kChangingWhileRead = "файл менялся во время чтения; он будет прочитан при следующей загрузке";
    /// Why a file written just before the load is passed over.
    static constexpr const char* kJustWritten = "файл изменён менее 2 секунд назад; он будет прочитан при следующей загрузке";
    /// Rules on the name alone: it ends in ".txt" and does not contain "new_update".
    static bool isCandidateName(std::string_view fileName);
    /// The rule on the whole path: it holds none of the path markers (per-user folders, the agent's own files).
    static bool passesPathMarkers(std::string_view pathText);
    /// The file name without its last four characters.
    static std::string printerName(std::string_view fileName);

    /// The deepest level of folders below the data folder that is walked (a computer's folder is level 1).
    static constexpr int kMostLevels = 32;

    /// Walks the data folder depth first, each folder's entries in the order the file system lists them (hidden
    /// ones too), a subfolder at the point where it is listed, and returns every file whose name passes
    /// isCandidateName. Folders that cannot be listed, and links to folders, are not walked; nor are folders
    /// deeper than kMostLevels, which go to `tooDeep` when it is given (each the top one of such a branch).
    static std::vector<ReportCandidate> scan(const std::filesystem::path& dataFolder,
                                             std::vector<std::filesystem::path>* tooDeep = nullptr);
    /// Takes each file the walk finds and says whether the walk goes on.
    using Visit = std::function<bool(ReportCandidate&&)>;
    /// The same walk, handing each file to `visit` as it is found, so that no list of the whole folder is held.
    /// Returns false when `visit` stopped it.
    static bool scan(const std::filesystem::path& dataFolder, const Visit& visit,
                     std::vector<std::filesystem::path>* tooDeep = nullptr);

    /// Reads only the first line (ended by CR LF, LF or CR). An empty file has no line. Reading stops after 64 KiB
    /// without a line end; what was read is the line.
    static FirstLine readFirstLine(const std::filesystem::path& file);
};

} // namespace pt
