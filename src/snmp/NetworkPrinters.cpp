/*
 * Keeps network printer readings in bdd/snmp.ini between polls and turns them into rows, lines,
 * tooltips and warnings. ReadingsFile stores one section per "host:port" key, with the error-state
 * bytes as hex and each supply as a numbered "type;max;level;description" value. pollConfigured
 * expands the configured list, polls it, fills silent printers from the file through withStored,
 * and writes back every record, including those of printers no longer configured. storedConfigured
 * and knownPrinters read the same file without polling. rowNames supplies the printer names that
 * polledReports, knownPrinters and, through printerIdentity, withTonerColumn use to match grid
 * rows.
 */
#include "snmp/NetworkPrinters.h"

#include "common/IntText.h"
#include "common/Text.h"
#include "settings/IniFile.h"
#include "snmp/PrinterPoll.h"
#include "store/PrinterStore.h"

#include <array>
#include <map>
#include <set>

namespace pt::snmp {
namespace {

// Writes each byte as two lowercase digits, high nibble first, so raw error-state bytes survive a
// text value; for example, the byte 0x5a becomes "5a".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses hex by reading pairs of digits. It stops at the first pair holding a character outside
// 0-9 or a-f and drops an odd trailing digit; for example, "5a0" gives the single byte 0x5a.
std::string unhex(std::string_view text) {
    std::string out;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Only a whole trimmed signed integer counts. Empty text, trailing characters, or a stoll failure
// (not a number, or out of range) give the fallback; for example, "12x" gives the fallback and "
// 42 " gives 42.
std::int64_t number(std::string_view text, std::int64_t fallback) {
    text = text::trim(text);
    if (text.empty())
        return fallback;
    try {
        std::size_t used = 0;
        const long long v = std::stoll(std::string(text), &used);
        return used == text.size() ? v : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

std::string key(const PollTarget& t) {
    return t.host + ":" + std::to_string(t.port);
}

// The section's address "host:port" back as a target.
PollTarget targetOf(const std::string& section) {
    // The last colon splits off the port. With no colon, or with a port that is unreadable or
    // outside 1...65535, the port falls back to 161.
    const auto colon = section.rfind(':');
    if (colon == std::string::npos)
        return {section, 161};
    const auto port = tryParseInt32(section.substr(colon + 1));
    return {section.substr(0, colon), static_cast<std::uint16_t>(port && *port > 0 && *port < 65536 ? *port : 161)};
}

} // namespace

// The readings file always lives in the "bdd" folder under the program folder.
ReadingsFile ReadingsFile::in(const std::filesystem::path& programFolder) {
    return ReadingsFile(programFolder / "bdd" / "snmp.ini");
}

// Each named section becomes one reading in the file's order. Text fields are taken as read, and
// flags count only when they are exactly "1".
std::vector<PrinterReading> ReadingsFile::load() const {
    std::vector<PrinterReading> out;
    const IniDocument doc = IniDocument::load(m_file);
    for (const std::string& section : doc.sectionNames()) {
        // A section without a name holds no address, so it is skipped.
        if (section.empty())
            continue;
        PrinterReading r;
        r.target = targetOf(section);
        r.answered = doc.read(section, "answered") == "1";
        r.printerMib = doc.read(section, "printer_mib") == "1";
        r.name = doc.read(section, "name");
        r.model = doc.read(section, "model");
        r.serial = doc.read(section, "serial");
        // An empty pages value leaves pages unset, which is how save records a printer that never
        // reported a count.
        if (std::string pages = doc.read(section, "pages"); !pages.empty())
            r.pages = number(pages, 0);
        r.printerStatus = static_cast<int>(number(doc.read(section, "status"), 0));
        r.errorState = unhex(doc.read(section, "error_state"));
        r.answeredAt = number(doc.read(section, "answered_at"), 0);
        // The stored count bounds how many supplyN keys are read, and at most 64 are read; a
        // negative or unreadable count reads none.
        const std::int64_t count = number(doc.read(section, "supplies"), 0);
        for (std::int64_t i = 1; i <= count && i <= 64; ++i) {
            // type;max;level;description (the description last: it may hold any character but a line break)
            const std::string value = doc.read(section, "supply" + std::to_string(i));
            Supply s;
            std::size_t at = 0;
            // The three numbers are parsed in order: type (through a wide temporary), maximum,
            // then level. A missing or unreadable field becomes -2, and whatever follows the third
            // semicolon is the description. For example, "21;1000;80;Black" gives 21, 1000, 80 and
            // "Black", while "3;500" gives type 3, maximum 500, level -2 and an empty description.
            std::array<std::int64_t*, 3> numbers{nullptr, &s.maxCapacity, &s.level};
            std::int64_t type = 0;
            numbers[0] = &type;
            for (std::int64_t* n : numbers) {
                const auto semi = value.find(';', at);
                *n = number(std::string_view(value).substr(at, semi - at), -2);
                at = semi == std::string::npos ? value.size() : semi + 1;
            }
            s.type = static_cast<int>(type);
            s.description = value.substr(at);
            r.supplies.push_back(std::move(s));
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Builds a new document from the readings alone, so any record left out of the vector disappears
// from the file.
void ReadingsFile::save(const std::vector<PrinterReading>& readings) const {
    IniDocument doc;
    for (const PrinterReading& r : readings) {
        if (r.answeredAt == 0)
            continue; // nothing known of a printer that never answered
        const IniDocument::SectionId s = doc.section(key(r.target));
        doc.write(s, "answered", r.answered ? "1" : "0");
        doc.write(s, "printer_mib", r.printerMib ? "1" : "0");
        doc.write(s, "name", r.name);
        doc.write(s, "model", r.model);
        doc.write(s, "serial", r.serial);
        // An unset count is written empty, which load reads back as unset.
        doc.write(s, "pages", r.pages ? std::to_string(*r.pages) : std::string());
        doc.write(s, "status", std::to_string(r.printerStatus));
        doc.write(s, "error_state", hex(r.errorState));
        doc.write(s, "answered_at", std::to_string(r.answeredAt));
        doc.write(s, "supplies", std::to_string(r.supplies.size()));
        for (std::size_t i = 0; i < r.supplies.size(); ++i) {
            const Supply& sup = r.supplies[i];
            doc.write(s, "supply" + std::to_string(i + 1),
                      std::to_string(sup.type) + ";" + std::to_string(sup.maxCapacity) + ";" +
                          std::to_string(sup.level) + ";" + sup.description);
        }
    }
    // Creates the bdd folder first, so the first save into a fresh program folder has somewhere to
    // go.
    std::filesystem::create_directories(m_file.parent_path());
    doc.save(m_file);
}

// Stored readings are indexed by key, and emplace keeps the first one when the file repeats an
// address. A poll reading passes unchanged when it answered or the file does not know it.
// Otherwise the whole stored reading replaces it with answered forced to false.
std::vector<PrinterReading> withStored(const std::vector<PrinterReading>& poll,
                                       const std::vector<PrinterReading>& stored) {
    std::map<std::string, const PrinterReading*> byAddress;
    for (const PrinterReading& r : stored)
        byAddress.emplace(key(r.target), &r);
    std::vector<PrinterReading> out;
    out.reserve(poll.size());
    for (const PrinterReading& r : poll) {
        auto it = byAddress.find(key(r.target));
        if (r.answered || it == byAddress.end()) {
            out.push_back(r);
            continue;
        }
        PrinterReading kept = *it->second;
        kept.answered = false;
        out.push_back(std::move(kept));
    }
    return out;
}

std::vector<std::string> rowNames(const std::vector<PrinterReading>& readings) {
    std::vector<std::string> names;
    std::map<std::string, int> uses;
    for (const PrinterReading& r : readings) {
        names.push_back(r.name.empty() ? r.target.text() : r.name);
        ++uses[text::foldCase(names.back())];
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (uses[text::foldCase(names[i])] > 1 && names[i] != readings[i].target.text())
            names[i] += " (" + readings[i].target.text() + ")";
    return names;
}

std::vector<PolledReport> polledReports(const std::vector<PrinterReading>& readings) {
    // Names are computed over every reading, including those skipped below, so names[i] stays
    // aligned with readings[i] and duplicates are judged across all of them.
    const std::vector<std::string> names = rowNames(readings);
    std::vector<PolledReport> reports;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const PrinterReading& r = readings[i];
        if (r.answeredAt == 0)
            continue;
        PolledReport p{kNetworkComputer, names[i], r.pages ? std::to_string(*r.pages) : std::string(), r.answeredAt,
                       false};
        // A silent printer keeps its stored row; one that never reported a count has nothing stored to keep, and
        // its empty count stands in.
        p.kept = !r.answered && r.pages.has_value();
        reports.push_back(std::move(p));
    }
    return reports;
}

// A silent printer still gets seven columns: model, serial and pages are left empty, the state is
// kNoAnswer and the supplies are empty.
std::string pollLine(const PrinterReading& r) {
    if (!r.answered)
        return r.target.text() + "\t" + r.name + "\t\t\t\t" + kNoAnswer + "\t";
    return r.target.text() + "\t" + r.name + "\t" + r.model + "\t" + r.serial + "\t" +
           (r.pages ? std::to_string(*r.pages) : std::string()) + "\t" + r.state() + "\t" + suppliesText(r.supplies);
}

std::string discoveryLine(const PrinterReading& r) {
    return r.target.text() + "\t" + r.name + "\t" + r.model + "\t" + r.serial + "\t" +
           (r.pages ? std::to_string(*r.pages) : std::string());
}

// The checks run in this order. A silent printer gives nothing, and stopping conditions win next.
// Only after that is the lowest toner or ink weighed, and it warns only when its percent is known
// and at or under the threshold. With a threshold of 10, 8 % warns, 11 % does not, and an unknown
// level does not. The cause changes when the error list or the lowest supply's description
// changes.
std::optional<DeviceWarning> deviceWarning(const PrinterReading& r, int tonerPercent) {
    if (!r.answered)
        return std::nullopt;
    if (std::string errors = errorText(r.printerStatus, r.errorState); !errors.empty())
        return DeviceWarning{DeviceWarning::Kind::PrinterError, "ошибка принтера: " + errors, "error:" + errors};
    const std::optional<Supply> lowest = lowestToner(r.supplies);
    if (!lowest)
        return std::nullopt;
    const std::optional<int> percent = supplyPercent(*lowest);
    if (!percent || *percent > tonerPercent)
        return std::nullopt;
    return DeviceWarning{DeviceWarning::Kind::LowToner, "мало тонера: " + supplyText(*lowest),
                         "toner:" + lowest->description};
}

// Any read failure, unreadable text, or value outside 0...100 gives 10; for example, " 5 " gives 5
// and "150" gives 10.
int tonerPercentSetting(const std::filesystem::path& systemIni) {
    try {
        const auto v = tryParseInt32(text::trim(IniFile(systemIni).readString("warnings", "toner_percent")));
        if (v && *v >= 0 && *v <= 100)
            return *v;
    } catch (const std::exception&) {
    }
    return 10;
}

std::string tonerText(const PrinterReading& r) {
    const std::optional<Supply> lowest = lowestToner(r.supplies);
    return lowest ? supplyText(*lowest) : std::string();
}

// Model and serial lines appear only when they are known. Supplies are listed even for a silent
// printer, as withStored leaves them.
std::string detailsText(const PrinterReading& r) {
    std::string out = "Адрес: " + r.target.text();
    if (!r.model.empty())
        out += "\nМодель: " + r.model;
    if (!r.serial.empty())
        out += "\nСерийный номер: " + r.serial;
    out += "\nСостояние: " + (r.answered ? r.state() : std::string(kNoAnswer));
    for (const Supply& s : r.supplies)
        out += "\n" + supplyText(s);
    return out;
}

// With no configured targets this returns before the file is read or written.
std::vector<PrinterReading> pollConfigured(const std::filesystem::path& programFolder, std::int64_t now,
                                           const std::atomic<bool>* stop) {
    const SnmpSettings settings = SnmpSettings::fromSystemIni(programFolder / "system.ini");
    const std::vector<PollTarget> targets = expandList(settings.printers);
    if (targets.empty())
        return {};
    const ReadingsFile file = ReadingsFile::in(programFolder);
    // The file is read again below because withStored only borrows its readings.
    std::vector<PrinterReading> readings = withStored(pollPrinters(targets, settings, now, stop), file.load());
    // Printers no longer configured keep their record, so that a printer taken out by mistake and put back
    // finds its supplies and names again.
    std::vector<PrinterReading> all = readings;
    // Records the polled keys, so that only the stored records outside the current list are
    // appended after the poll's readings, in file order. The caller gets only the configured
    // printers.
    std::set<std::string> polled;
    for (const PrinterReading& r : readings)
        polled.insert(key(r.target));
    for (const PrinterReading& r : file.load())
        if (!polled.count(key(r.target)))
            all.push_back(r);
    file.save(all);
    return readings;
}

// Each target goes into withStored as an empty, silent reading. Known addresses take their stored
// reading with answered false; unknown ones stay empty. Unreadable settings give an empty list.
std::vector<PrinterReading> storedConfigured(const std::filesystem::path& programFolder) {
    std::vector<PollTarget> targets;
    try {
        targets = expandList(SnmpSettings::fromSystemIni(programFolder / "system.ini").printers);
    } catch (const std::exception&) {
        return {};
    }
    std::vector<PrinterReading> none(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
        none[i].target = targets[i];
    return withStored(none, ReadingsFile::in(programFolder).load());
}

// Keeps only the targets the file holds, in the list's order. rowNames runs over that subset
// alone, so bracketed addresses depend only on printers with records.
std::vector<KnownPrinter> knownPrinters(const std::filesystem::path& programFolder) {
    std::vector<PollTarget> targets;
    try {
        targets = expandList(SnmpSettings::fromSystemIni(programFolder / "system.ini").printers);
    } catch (const std::exception&) {
        return {};
    }
    std::map<std::string, PrinterReading> stored;
    for (PrinterReading& r : ReadingsFile::in(programFolder).load())
        stored.emplace(key(r.target), std::move(r));
    std::vector<PrinterReading> readings;
    for (const PollTarget& t : targets)
        if (auto it = stored.find(key(t)); it != stored.end())
            readings.push_back(it->second);
    const std::vector<std::string> names = rowNames(readings);
    std::vector<KnownPrinter> known;
    for (std::size_t i = 0; i < readings.size(); ++i)
        known.push_back({names[i], std::move(readings[i])});
    return known;
}

// Toner text is keyed by the identity a network printer's row would have, and emplace keeps the
// first on a clash. Each row is first cut or padded to PrinterColumn::Count, so the toner cell
// always lands at the same index; unmatched rows get an empty cell.
std::vector<Row> withTonerColumn(std::vector<Row> rows, const std::vector<KnownPrinter>& known) {
    if (known.empty())
        return rows;
    std::map<std::string, std::string> toner;
    for (const KnownPrinter& k : known)
        toner.emplace(printerIdentity(kNetworkComputer, k.printer), tonerText(k.reading));
    const auto computer = static_cast<std::size_t>(PrinterColumn::ComputerName);
    const auto printer = static_cast<std::size_t>(PrinterColumn::PrinterName);
    for (Row& row : rows) {
        row.resize(static_cast<std::size_t>(PrinterColumn::Count));
        auto it = toner.find(printerIdentity(row[computer], row[printer]));
        row.push_back(it == toner.end() ? std::string() : it->second);
    }
    return rows;
}

void addToConfigured(const std::filesystem::path& programFolder, const std::vector<PollTarget>& found) {
    const IniFile ini(programFolder / "system.ini");
    std::string list(text::trim(ini.readString("snmp", "printers")));
    std::set<std::string> listed;
    try {
        for (const PollTarget& t : expandList(list))
            listed.insert(key(t));
    } catch (const std::exception&) {
        // A list that cannot be read is added to as it stands.
    }
    for (const PollTarget& t : found)
        if (listed.insert(key(t)).second)
            list += (list.empty() ? "" : ",") + t.text();
    ini.writeString("snmp", "printers", list);
}

} // namespace pt::snmp
