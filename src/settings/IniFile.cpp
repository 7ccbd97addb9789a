/*
 * Reads go through load(), where an unreadable file counts as empty, while every change goes
 * through loadForWrite(), alters the whole document in memory and saves it back with save(). Each
 * call therefore reads the entire file again and each write replaces it whole, so no state is kept
 * between calls beyond the path.
 */
#include "settings/IniFile.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/IntText.h"

#include <system_error>

namespace pt {

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    return load().read(section, key, defaultValue);
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const {
    auto doc = load();
    if (!doc.hasSection(section))
        return defaultValue;
    // The marker tells a missing key, which must give the default without parsing, apart from a
    // key that is present with an empty value.
    const std::string missing = "\x01";
    auto value = doc.read(section, key, missing);
    if (value == missing)
        return defaultValue;
    return parseIniInteger(value, defaultValue);
}

IniDocument IniFile::loadForWrite() const {
    if (auto bytes = readFileBytes(m_path))
        return IniDocument::parse(*bytes);
    // A file that is there but cannot be read (or is no file) would be replaced by one built from nothing: its
    // every other key would be lost.
    std::error_code ec;
    if (std::filesystem::symlink_status(m_path, ec).type() != std::filesystem::file_type::not_found)
        throwUnableToWrite(pathText(m_path));
    return IniDocument::parse({});
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) const {
    auto doc = loadForWrite();
    doc.write(section, key, value);
    save(doc);
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int64_t value) const {
    writeString(section, key, intToText(value));
}

void IniFile::eraseSection(std::string_view section) const {
    auto doc = loadForWrite();
    // A missing section returns before save(), so the file is neither rewritten nor created.
    if (!doc.hasSection(section))
        return;
    doc.eraseSection(section);
    save(doc);
}

void IniFile::remove() const {
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
    // The error is raised only while the file is still there, so a file that was missing, or was
    // removed meanwhile, passes silently.
    if (ec && std::filesystem::exists(m_path))
        throw Error("Не удалось удалить " + m_path.string() + ": " + ec.message());
}

} // namespace pt
