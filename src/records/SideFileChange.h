#pragma once
// One change of the side file: read once, changed in memory, written once, and put back when a later step fails.

#include "settings/IniDocument.h"
#include "settings/IniFile.h"

#include <optional>
#include <string>

namespace pt {

/// Reads bd.ini whole at construction; a file that is there but cannot be read raises "Unable to write to %s"
/// (taking it for an empty one and writing it back would lose every printer's record).
class SideFileChange {
public:
    explicit SideFileChange(IniFile file);

    IniDocument& doc() { return m_doc; }
    const IniDocument& doc() const { return m_doc; }
    /// Replaces the file atomically with the changed content; raises "Unable to write to %s" and changes nothing
    /// when refused.
    void save();
    /// After a save, when a later step of the same operation failed: the file's bytes as they were (no file when
    /// there was none). Never raises.
    void restore() noexcept;

private:
    IniFile m_file;
    std::optional<std::string> m_before;
    IniDocument m_doc;
    bool m_saved = false;
};

} // namespace pt
