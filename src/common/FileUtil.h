#pragma once
// Whole-file reads and atomic replacement.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pt {

/// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> readFileBytes(const std::filesystem::path& path);

/// Replaces the file with the bytes through a temporary file beside it and a rename, so that readers see the
/// old or the new content whole; the file and then its folder are synced, so the new content survives a power cut. A file its user may not write (or that nobody may write, even root), a missing
/// folder or any I/O failure raises "Unable to write to %s" with the path, and the old file stays as it was.
void replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

/// The same replacement, with the failure as a value: 0 on success, else the errno that stopped it (EACCES for a
/// file that may not be written). The old file stays as it was on failure.
int tryReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

/// Replaces several files so that all change or none: every new content is written and synced beside its file
/// first (a full disk or a refused file stops here, before any file changes), then each is renamed into place; a
/// rename that fails puts back the files renamed before it. Raises pt::Error naming the file and what is wrong.
void replaceFilesTogether(const std::vector<std::pair<std::filesystem::path, std::string>>& files);

/// What a failed write of the file was, in words for the user: the file, what is wrong, what to do.
std::string writeFailureText(const std::filesystem::path& path, int err);

/// Makes a rename or removal in the folder lasting across a power cut (fsync of the folder). Failures are
/// ignored: the change itself is done, and file systems that cannot sync folders need no sync.
void syncFolder(const std::filesystem::path& folder);

/// Text of a path for messages and stored values.
inline std::string pathText(const std::filesystem::path& p) {
    return p.string();
}

} // namespace pt
