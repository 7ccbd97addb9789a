#pragma once
// An INI profile file held in memory: read, change and write back, keeping every untouched line as it was.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pt {

/// The text of an INI file as sections of lines. Section and key names match without regard to letter case;
/// values are single lines, read back up to 2047 characters. Changing a key rewrites only that key's line;
/// comments, blank lines, order and line endings stay.
class IniDocument {
public:
    static constexpr std::size_t kMaxValueChars = 2047;

    IniDocument() : m_sections(1) {}
    /// Parses file bytes (UTF-8 when valid, else Windows-1251).
    static IniDocument parse(std::string_view bytes);
    /// Loads a file; a missing or unreadable file gives an empty document.
    static IniDocument load(const std::filesystem::path& path);

    /// A section addressed by its place in the document, for reading and writing many keys of one section
    /// without looking its name up each time. It stays valid until a section is erased.
    using SectionId = std::size_t;
    /// The section of that name, added at the end of the file (with no keys) when missing.
    SectionId section(std::string_view name);

    /// The value, or the default when the section or key is missing.
    std::string read(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
    std::string read(SectionId section, std::string_view key, std::string_view defaultValue = {}) const;
    bool hasSection(std::string_view section) const;
    /// Section names in file order, as spelled in the file.
    std::vector<std::string> sectionNames() const;

    /// Sets a key: replaces its line in place, or adds it at the end of its section, adding the section at the
    /// end of the file when missing. A value is one line: it is cut at its first line break.
    void write(std::string_view section, std::string_view key, std::string_view value);
    void write(SectionId section, std::string_view key, std::string_view value);
    /// Removes a section with all its lines.
    void eraseSection(std::string_view section);
    /// Removes a key's line from its section; a missing section or key is no error.
    void eraseKey(std::string_view section, std::string_view key);

    /// The file bytes: Windows-1251 when every character fits, else UTF-8.
    std::string serialize() const;
    /// Replaces the file atomically; raises "Unable to write to %s" when refused.
    void save(const std::filesystem::path& path) const;

private:
    // A side file holds a small section for each of many thousand printers: a section keeps its lines as one
    // text, each line ended by '\n' (the file's own line ends are put back when it is written), and a line's key
    // and value are found when it is read.
    struct Section {
        std::string name; ///< as spelled; empty for the lines before the first header
        std::string text; ///< its lines, the header line first (except for the leading block)
    };
    /// One line of a section: where it lies in the section's text, and where its key and value lie in it.
    struct LineRef {
        std::size_t start = 0;
        std::string_view text; ///< without its '\n'
        std::size_t keyStart = 0;
        std::size_t keyLength = 0;
        std::size_t valueStart = std::string::npos; ///< npos for lines that are no key lines
    };
    /// Calls visit for each line of the section; visit returns false to stop. Key lines are told only in the
    /// sections after the leading block, and never the header line.
    template <typename Visit>
    static void forEachLine(const Section& s, bool keyed, Visit&& visit);

    const Section* findSection(std::string_view section) const;
    static std::string readIn(const Section& s, bool keyed, std::string_view key, std::string_view defaultValue);
    void reindex();

    std::vector<Section> m_sections;                      ///< the first is the leading block before any header
    std::unordered_map<std::string, std::size_t> m_index; ///< folded name -> first section of that name
    std::string m_newline = "\r\n";
    bool m_finalNewline = true;
};

} // namespace pt
