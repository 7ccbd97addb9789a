#include "settings/IniDocument.h"

#include "common/FileUtil.h"
#include "common/Text.h"

#include <algorithm>
#include <iterator>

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

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

// A key name as asked for, matched against the key names of lines. Names in plain ASCII fold to their lower case,
// so they are compared letter by letter without building folded copies; other names are folded.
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

    /// Whether a key name as a file spells it folds to this name.
    bool matches(std::string_view key) const {
        if (!m_ascii || !isAscii(key))
            return text::foldCase(key) == (m_ascii ? text::foldCase(m_name) : m_name);
        if (key.size() != m_name.size())
            return false;
        for (std::size_t i = 0; i < key.size(); ++i)
            if (lower(key[i]) != lower(m_name[i]))
                return false;
        return true;
    }

private:
    std::string_view m_name;
    std::string m_folded;
    bool m_ascii = true;
};

// A section's text with `count` bytes at `at` replaced: a text that grows is given the room it needs and a quarter
// more (a new section gains its keys one by one) instead of twice its room, which a hundred thousand sections
// would feel.
void splice(std::string& text, std::size_t at, std::size_t count, std::string_view with) {
    const std::size_t size = text.size() - count + with.size();
    if (size <= text.capacity()) {
        text.replace(at, count, with);
        return;
    }
    std::string grown;
    grown.reserve(size + size / 4 + 32);
    grown.append(text, 0, at).append(with).append(text, at + count);
    text = std::move(grown);
}

} // namespace

template <typename Visit>
void IniDocument::forEachLine(const Section& s, bool keyed, Visit&& visit) {
    const std::string_view all = s.text;
    std::size_t start = 0;
    bool header = keyed;
    while (start < all.size()) {
        const std::size_t end = all.find('\n', start);
        LineRef line;
        line.start = start;
        line.text = all.substr(start, end - start);
        start = end + 1;
        if (keyed && !header) {
            const auto t = text::trim(line.text);
            const auto eq = line.text.find('=');
            if (!t.empty() && t.front() != ';' && eq != std::string_view::npos) {
                const auto key = text::trim(line.text.substr(0, eq));
                if (!key.empty()) {
                    line.keyStart = static_cast<std::size_t>(key.data() - line.text.data());
                    line.keyLength = key.size();
                    line.valueStart = eq + 1;
                }
            }
        }
        header = false;
        if (!visit(line))
            return;
    }
}

IniDocument IniDocument::parse(std::string_view bytes) {
    IniDocument doc;
    // Windows-1251 is converted line by line (its line ends are the same bytes), so that a large file is never
    // held twice.
    const bool utf8 = text::isValidUtf8(bytes);
    const std::string_view content = bytes;
    auto firstBreak = content.find_first_of("\r\n");
    if (firstBreak != std::string::npos)
        doc.m_newline =
            (content[firstBreak] == '\r' && firstBreak + 1 < content.size() && content[firstBreak + 1] == '\n')
                ? "\r\n"
                : std::string(content.substr(firstBreak, 1));
    if (content.empty()) {
        doc.m_finalNewline = true;
        return doc;
    }
    doc.m_finalNewline = content.back() == '\n' || content.back() == '\r';
    // A side file holds a small section for each of many thousand printers: each section's lines are gathered
    // here and then given room for just what they are, without the spare room of a growing text.
    std::string gathered;
    auto settle = [&doc, &gathered] {
        std::string& text = doc.m_sections.back().text;
        text.reserve(gathered.size() + 16); // a little room, so that changing a value seldom moves the text
        text = gathered;
        gathered.clear();
    };
    std::size_t pos = 0;
    while (pos < content.size()) {
        auto end = content.find_first_of("\r\n", pos);
        const std::string_view raw = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        const std::string convertedLine = utf8 ? std::string() : text::cp1251ToUtf8(raw);
        const std::string_view lineText = utf8 ? raw : std::string_view(convertedLine);
        if (end == std::string::npos)
            pos = content.size();
        else
            pos = end + ((content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') ? 2 : 1);
        std::string name;
        if (isHeader(lineText, name)) {
            settle();
            Section s;
            s.name = std::move(name);
            doc.m_sections.push_back(std::move(s));
        }
        gathered.append(lineText).push_back('\n');
    }
    settle();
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
    fresh.text = "[" + std::string(name) + "]\n";
    m_sections.push_back(std::move(fresh));
    m_index.emplace(std::move(folded), m_sections.size() - 1);
    return m_sections.size() - 1;
}

std::string IniDocument::readIn(const Section& s, bool keyed, std::string_view key, std::string_view defaultValue) {
    const KeyName name(key);
    std::string value(defaultValue);
    forEachLine(s, keyed, [&](const LineRef& line) {
        if (line.valueStart == std::string::npos || !name.matches(line.text.substr(line.keyStart, line.keyLength)))
            return true;
        value = text::leftChars(text::trim(line.text.substr(line.valueStart)), kMaxValueChars);
        return false;
    });
    return value;
}

std::string IniDocument::read(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    const Section* s = findSection(section);
    return s ? readIn(*s, true, key, defaultValue) : std::string(defaultValue);
}

std::string IniDocument::read(SectionId section, std::string_view key, std::string_view defaultValue) const {
    return readIn(m_sections.at(section), section != 0, key, defaultValue);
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
    bool done = false;
    std::size_t insertAt = 0; // after the section's last non-blank line (its header at least)
    bool first = true;
    forEachLine(s, section != 0, [&](const LineRef& line) {
        if (line.valueStart != std::string::npos &&
            name.matches(line.text.substr(line.keyStart, line.keyLength))) {
            if (line.keyStart == 0 && line.keyLength + 1 == line.valueStart) { // already key=value: the value changes
                splice(s.text, line.start + line.valueStart, line.text.size() - line.valueStart, value);
            } else { // keep the key as the file spells it; the line becomes key=value
                const std::string replaced =
                    std::string(line.text.substr(line.keyStart, line.keyLength)) + "=" + std::string(value);
                splice(s.text, line.start, line.text.size(), replaced);
            }
            done = true;
            return false;
        }
        if (first || !text::trim(line.text).empty())
            insertAt = line.start + line.text.size() + 1;
        first = false;
        return true;
    });
    if (!done)
        splice(s.text, insertAt, 0, std::string(key) + "=" + std::string(value) + "\n");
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
    const KeyName name(key);
    const std::string sectionFolded = text::foldCase(text::trim(section));
    for (std::size_t i = 1; i < m_sections.size(); ++i) {
        if (text::foldCase(text::trim(m_sections[i].name)) != sectionFolded)
            continue;
        Section& s = m_sections[i];
        std::string kept;
        forEachLine(s, true, [&](const LineRef& line) {
            if (line.valueStart == std::string::npos ||
                !name.matches(line.text.substr(line.keyStart, line.keyLength)))
                kept.append(line.text).push_back('\n');
            return true;
        });
        s.text = kept;
    }
}

std::string IniDocument::serialize() const {
    std::size_t size = 0;
    std::size_t lines = 0;
    for (const Section& s : m_sections) {
        size += s.text.size();
        lines += static_cast<std::size_t>(std::count(s.text.begin(), s.text.end(), '\n'));
    }
    std::string out;
    if (lines == 0)
        return out;
    out.reserve(size + lines * (m_newline.size() - 1));
    for (const Section& s : m_sections) {
        if (m_newline == "\n") {
            out += s.text;
            continue;
        }
        std::string_view rest = s.text;
        for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
            out.append(rest.substr(0, end)).append(m_newline);
            rest.remove_prefix(end + 1);
        }
    }
    if (!m_finalNewline)
        out.resize(out.size() - m_newline.size());
    text::utf8ToCp1251InPlace(out); // else it stays UTF-8
    return out;
}

void IniDocument::save(const std::filesystem::path& path) const {
    // Settings and the side file hold passwords and data: a new one is for the program's user alone.
    replaceFileAtomically(path, serialize(), NewFileAccess::Private);
}

} // namespace pt
