#pragma once
// Whole-file reads and atomic replacement.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pt {

/// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> readFileBytes(const std::filesystem::path& path);

/// Who may read a file the program makes: its user alone (settings with passwords, data), or everyone (pages,
/// exports, the agents' copy of their settings). Either holds whatever the process's umask.
enum class NewFileAccess { Private, Readable };

/// Replaces the file with the bytes through a temporary file beside it and a rename, so that readers see the
/// old or the new content whole. An existing file keeps its mode; a new one gets the mode of `access` (0600 or
/// 0644). A file its user may not write (or that nobody may write, even root), a missing folder or any I/O
/// failure raises "Unable to write to %s" with the path, and the old file stays as it was.
void replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           NewFileAccess access = NewFileAccess::Readable);

/// The same replacement, with the failure as a value: 0 on success, else the errno that stopped it (EACCES for a
/// file that may not be written). The old file stays as it was on failure.
int tryReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                             NewFileAccess access = NewFileAccess::Readable);

/// Makes the folder and every missing folder above it for the program's user alone (0700, whatever the umask);
/// folders already there stay as they are. False (with the reason in `error`) when one cannot be made.
bool createPrivateFolders(const std::filesystem::path& folder, std::error_code& error);

/// Creates a file the program keeps to itself (a database, a lock file) with mode 0600 whatever the umask, when
/// it is missing; an existing file is left as it is. Returns a descriptor opened with `flags` (O_CREAT added),
/// or -1 with errno set.
int openPrivateFile(const std::filesystem::path& path, int flags);

/// Text of a path for messages and stored values.
inline std::string pathText(const std::filesystem::path& p) {
    return p.string();
}

} // namespace pt
