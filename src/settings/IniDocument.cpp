#include "settings/IniDocument.h"

#include "common/FileUtil.h"
#include "common/Text.h"

namespace pt {
namespace {

std::string_view cutAtLineBreak(std::string_view v) {
    auto pos = v.find_first_of("\r\n");
    return pos == std::string_view::npos ? v : v.substr(0, pos);
}

bool isHeader(std::string_view line, std::string& name) {
    auto t = text::trim(line);
    if (t.empty() || t.front() != '[')
        return false;
    // The name runs to the last "]" of the line, so that a name holding "]" (a printer "HP [2]") reads back whole.
    auto close = t.rfind(']');
    auto inner = t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    name = std::string(text::trim(inner));
    return true;
}

// A key name as asked for, matched against the folded names of key lines. A name in plain ASCII folds to its
// lower case, so it is compared letter by letter without building a folded copy; other names are folded once.
class KeyName {
public:
    explicit KeyName(std::string_view key) : m_name(text::trim(key)) {
        for (char c : m_name)
            if (static_cast<unsigned char>(c) >= 0x80) {
                m_folded = text::foldCase(m_name);
                m_name = m_folded;
                m_ascii = false;
                break;
            }
    }
    KeyName(const KeyName&) = delete; // m_name may point into m_folded
    KeyName& operator=(const KeyName&) = delete;

    bool matches(const std::string& folded) const {
        if (folded.size() != m_name.size())
            return false;
        if (!m_ascii)
            return folded == m_name;
        for (std::size_t i = 0; i < folded.size(); ++i) {
            char c = m_name[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
            if (c != folded[i])
                return false;
        }
        return true;
    }

private:
    std::string_view m_name;
    std::string m_folded;
    bool m_ascii = true;
};

} // namespace

IniDocument::Line IniDocument::makeLine(std::string text, bool inSection) {
    Line line;
    line.text = std::move(text);
    if (!inSection)
        return line;
    auto t = text::trim(line.text);
    if (t.empty() || t.front() == ';')
        return line;
    auto eq = line.text.find('=');
    if (eq == std::string::npos)
        return line;
    auto key = text::trim(std::string_view(line.text).substr(0, eq));
    if (key.empty())
        return line;
    line.folded = text::foldCase(key);
    line.valueStart = eq + 1;
    return line;
}

IniDocument IniDocument::parse(std::string_view bytes) {
    IniDocument doc;
    std::string content = text::decodeLocal(bytes);
    auto firstBreak = content.find_first_of("\r\n");
    if (firstBreak != std::string::npos)
        doc.m_newline =
            (content[firstBreak] == '\r' && firstBreak + 1 < content.size() && content[firstBreak + 1] == '\n')
                ? "\r\n"
                : content.substr(firstBreak, 1);
    if (content.empty()) {
        doc.m_finalNewline = true;
        return doc;
    }
    doc.m_finalNewline = content.back() == '\n' || content.back() == '\r';
    std::size_t pos = 0;
    while (pos < content.size()) {
        auto end = content.find_first_of("\r\n", pos);
        std::string lineText = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (end == std::string::npos)
            pos = content.size();
        else
            pos = end + ((content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') ? 2 : 1);
        std::string name;
        if (isHeader(lineText, name)) {
            Section s;
            s.name = std::move(name);
            s.lines.push_back(Line{std::move(lineText), {}, std::string::npos});
            doc.m_sections.push_back(std::move(s));
        } else {
            doc.m_sections.back().lines.push_back(makeLine(std::move(lineText), doc.m_sections.size() > 1));
        }
    }
    doc.reindex();
    return doc;
}

IniDocument IniDocument::load(const std::filesystem::path& path) {
    auto bytes = readFileBytes(path);
    return bytes ? parse(*bytes) : IniDocument::parse({});
}

void IniDocument::reindex() {
    m_index.clear();
    for (std::size_t i = 1; i < m_sections.size(); ++i)
        m_index.emplace(text::foldCase(m_sections[i].name), i);
}

const IniDocument::Section* IniDocument::findSection(std::string_view section) const {
    auto it = m_index.find(text::foldCase(text::trim(section)));
    return it == m_index.end() ? nullptr : &m_sections[it->second];
}

IniDocument::SectionId IniDocument::section(std::string_view name) {
    std::string folded = text::foldCase(text::trim(name));
    if (auto it = m_index.find(folded); it != m_index.end())
        return it->second;
    Section fresh;
    fresh.name = std::string(name);
    fresh.lines.push_back(Line{"[" + std::string(name) + "]", {}, std::string::npos});
    m_sections.push_back(std::move(fresh));
    m_index.emplace(std::move(folded), m_sections.size() - 1);
    return m_sections.size() - 1;
}

std::string IniDocument::readIn(const Section& s, std::string_view key, std::string_view defaultValue) {
    const KeyName name(key);
    for (const Line& line : s.lines) {
        if (line.valueStart != std::string::npos && name.matches(line.folded)) {
            auto value = text::trim(std::string_view(line.text).substr(line.valueStart));
            return text::leftChars(value, kMaxValueChars);
        }
    }
    return std::string(defaultValue);
}

std::string IniDocument::read(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    const Section* s = findSection(section);
    return s ? readIn(*s, key, defaultValue) : std::string(defaultValue);
}

std::string IniDocument::read(SectionId section, std::string_view key, std::string_view defaultValue) const {
    return readIn(m_sections.at(section), key, defaultValue);
}

bool IniDocument::hasSection(std::string_view section) const {
    return findSection(section) != nullptr;
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> names;
    for (std::size_t i = 1; i < m_sections.size(); ++i)
        names.push_back(m_sections[i].name);
    return names;
}

void IniDocument::write(std::string_view section, std::string_view key, std::string_view value) {
    write(this->section(section), key, value);
}

void IniDocument::write(SectionId section, std::string_view key, std::string_view value) {
    value = cutAtLineBreak(value);
    Section& s = m_sections.at(section);
    const KeyName name(key);
    for (Line& line : s.lines) {
        if (line.valueStart != std::string::npos && name.matches(line.folded)) {
            // Keep the key as the file spells it; the line becomes key=value.
            const std::string_view spelled = std::string_view(line.text).substr(0, line.valueStart - 1);
            const std::string_view trimmed = text::trim(spelled);
            if (trimmed.size() == spelled.size()) { // already key=value: only the value changes
                line.text.resize(line.valueStart);
                line.text.append(value);
                return;
            }
            std::string text = std::string(trimmed) + "=" + std::string(value);
            line.valueStart = trimmed.size() + 1;
            line.text = std::move(text);
            return;
        }
    }
    // A new key goes after the section's last non-blank line.
    std::size_t at = s.lines.size();
    while (at > 1 && text::trim(s.lines[at - 1].text).empty())
        --at;
    s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at),
                   makeLine(std::string(key) + "=" + std::string(value), true));
}

void IniDocument::eraseSection(std::string_view section) {
    std::string folded = text::foldCase(text::trim(section));
    std::vector<Section> kept;
    kept.reserve(m_sections.size());
    for (std::size_t i = 0; i < m_sections.size(); ++i)
        if (i == 0 || text::foldCase(text::trim(m_sections[i].name)) != folded)
            kept.push_back(std::move(m_sections[i]));
    m_sections = std::move(kept);
    reindex();
}

void IniDocument::eraseKey(std::string_view section, std::string_view key) {
    const std::string folded = text::foldCase(text::trim(key));
    const std::string sectionFolded = text::foldCase(text::trim(section));
    for (std::size_t i = 1; i < m_sections.size(); ++i) {
        if (text::foldCase(text::trim(m_sections[i].name)) != sectionFolded)
            continue;
        auto& lines = m_sections[i].lines;
        std::erase_if(lines,
                      [&](const Line& line) { return line.valueStart != std::string::npos && line.folded == folded; });
    }
}

std::string IniDocument::serialize() const {
    std::string out;
    bool first = true;
    for (const Section& s : m_sections) {
        for (const Line& line : s.lines) {
            if (!first)
                out += m_newline;
            out += line.text;
            first = false;
        }
    }
    if (!first && m_finalNewline)
        out += m_newline;
    std::string cp1251;
    if (text::utf8ToCp1251(out, cp1251))
        return cp1251;
    return out;
}

void IniDocument::save(const std::filesystem::path& path) const {
    // Settings and the side file hold passwords and data: a new one is for the program's user alone.
    replaceFileAtomically(path, serialize(), NewFileAccess::Private);
}

} // namespace pt
