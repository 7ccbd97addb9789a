#pragma once
// A temporary folder for one test, removed with everything in it when the test ends.

#include <filesystem>
#include <string>
#include <string_view>

namespace pt::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    /// path() / relative
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }
    /// Writes a file (making its folders), returning its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;
    /// The file's bytes; empty when missing.
    std::string read(const std::filesystem::path& relative) const;

private:
    std::filesystem::path m_path;
};

/// True when the process can write anything regardless of permissions (root).
bool runningAsRoot();

} // namespace pt::test
