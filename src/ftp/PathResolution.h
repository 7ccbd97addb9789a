#pragma once
// Turning a command's file or directory argument into the resolved path that the file-area hooks receive.

#include <string>
#include <string_view>

namespace pt::ftp {

/// Resolves argument A against the current directory C: "\" becomes "/", an absolute A stands as it is, else
/// C + "/" + A with "." kept and ".." removing the component before it; a trailing "/" stays only when A was
/// empty or ended with one.
std::string resolvePath(std::string_view argument, std::string_view currentDirectory);

/// The directory that CWD asks for, before the hook sees it: one trailing separator dropped, "" -> "/",
/// ".." -> "../", "." -> the current directory, resolved, then doubled separators collapsed.
std::string changeDirectoryTarget(std::string_view argument, std::string_view currentDirectory);

/// One left-to-right pass each of "//" -> "/", "\\" -> "\", "/\" -> "/", "\/" -> "/".
std::string collapseSeparators(std::string path);

} // namespace pt::ftp
