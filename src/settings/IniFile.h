#pragma once
// Key-by-key access to an INI file on disk: each call opens the file and lets it go.

#include "settings/IniDocument.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pt {

/// An INI profile file named by its path. Reads never fail (a file that cannot be read counts as missing);
/// each write replaces the file atomically and raises "Unable to write to %s" when refused.
class IniFile {
public:
    explicit IniFile(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }

    std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
    /// Leading spaces, a sign, "0x" or "$" hexadecimal; other text or a missing key gives the default.
    std::int32_t readInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    void writeString(std::string_view section, std::string_view key, std::string_view value) const;
    void writeInteger(std::string_view section, std::string_view key, std::int64_t value) const;
    void eraseSection(std::string_view section) const;
    /// Deletes the file; a missing file is no error.
    void remove() const;

    /// The whole file, for many reads and writes with one write at the end (save()).
    IniDocument load() const { return IniDocument::load(m_path); }
    void save(const IniDocument& doc) const { doc.save(m_path); }
    /// The whole file for a change: as load(), but a file that exists and cannot be read raises "Unable to
    /// write to %s" instead of giving an empty document that the write would then put in its place.
    IniDocument loadForWrite() const;

private:
    std::filesystem::path m_path;
};

} // namespace pt
