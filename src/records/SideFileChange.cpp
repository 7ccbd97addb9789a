#include "records/SideFileChange.h"

#include "common/Error.h"
#include "common/FileUtil.h"

#include <system_error>

namespace pt {

SideFileChange::SideFileChange(IniFile file) : m_file(std::move(file)) {
    m_before = readFileBytes(m_file.path());
    std::error_code ec;
    if (!m_before && std::filesystem::status(m_file.path(), ec).type() != std::filesystem::file_type::not_found)
        throwUnableToWrite(pathText(m_file.path()));
    m_doc = IniDocument::parse(m_before ? std::string_view(*m_before) : std::string_view());
}

void SideFileChange::save() {
    m_doc.save(m_file.path());
    m_saved = true;
}

void SideFileChange::restore() noexcept {
    if (!m_saved)
        return;
    try {
        if (m_before) {
            replaceFileAtomically(m_file.path(), *m_before);
        } else {
            std::error_code ec;
            std::filesystem::remove(m_file.path(), ec);
        }
        m_saved = false;
    } catch (...) {
        // The failure that called for the restore is the one to report.
    }
}

} // namespace pt
