#include "settings/SettingsModel.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/IntText.h"
#include "common/Text.h"
#include "settings/IniDocument.h"
#include "settings/IniFile.h"
#include "settings/LocalAddress.h"
#include "settings/SettingsFlags.h"
#include "settings/SettingsKeyTable.h"

#include <exception>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace pt {
namespace {

// Tells a missing key from any stored text: INI values are single lines and never hold this character.
constexpr std::string_view kMissing = "\n";

std::string readKey(const IniDocument& doc, const SettingsKey& key) {
    return doc.read(key.section, key.key, kMissing);
}

void createFolderQuietly(const std::string& path) {
    // One level, for the program's user alone.
    if (!path.empty() && ::mkdir(path.c_str(), 0700) == 0)
        ::chmod(path.c_str(), 0700);
}

} // namespace

SettingsModel::SettingsModel(std::filesystem::path programFolder, LiveSettings& live, FtpSwitch& ftp,
                             AddressLookup localAddress)
    : m_files(std::move(programFolder)), m_live(live), m_ftp(ftp),
      m_localAddress(localAddress ? std::move(localAddress) : AddressLookup(localIpv4Address)) {
    for (const SettingsKey& key : kSettingsKeys) {
        auto field = key.field;
        switch (fieldInfo(field).kind) {
        case FieldKind::Text:
        case FieldKind::Number:
            m_texts[index(field)] = std::string(key.defaultValue);
            break;
        case FieldKind::Check:
            m_checked[index(field)] = key.form == KeyForm::OnOff ? parseFtpSwitch(key.defaultValue)
                                                                 : parseYesNo(key.defaultValue).value_or(false);
            break;
        case FieldKind::Choice:
            m_logItem = kNoItem;
            break;
        }
    }
    m_live.setDataFolder(text(SettingsField::DataFolder));
}

void SettingsModel::requireKind(SettingsField field, FieldKind kind) const {
    if (fieldInfo(field).kind != kind)
        throw std::logic_error("settings field " + std::string(fieldInfo(field).name) + " has another kind");
}

const std::string& SettingsModel::text(SettingsField field) const {
    if (fieldInfo(field).kind != FieldKind::Number)
        requireKind(field, FieldKind::Text);
    return m_texts[index(field)];
}

void SettingsModel::setText(SettingsField field, std::string value) {
    if (fieldInfo(field).kind != FieldKind::Number)
        requireKind(field, FieldKind::Text);
    m_texts[index(field)] = std::move(value);
    const std::string& now = m_texts[index(field)];
    if (field == SettingsField::DataFolder)
        m_live.setDataFolder(now);
}

std::int32_t SettingsModel::number(SettingsField field) const {
    requireKind(field, FieldKind::Number);
    return parseFieldInteger(m_texts[index(field)]);
}

bool SettingsModel::isChecked(SettingsField field) const {
    requireKind(field, FieldKind::Check);
    return m_checked[index(field)];
}

void SettingsModel::setChecked(SettingsField field, bool checked) {
    requireKind(field, FieldKind::Check);
    if (m_checked[index(field)] == checked)
        return;
    m_checked[index(field)] = checked;
    if (field == SettingsField::BuiltInFtp)
        builtInFtpChanged(checked);
}

void SettingsModel::setLogItem(int item) {
    if (item < kNoItem || item >= static_cast<int>(kLogItems.size()))
        throw std::out_of_range("no such log item");
    m_logItem = item;
}

bool SettingsModel::isEnabled(SettingsField field) const {
    return field != SettingsField::DataFolder || !m_checked[index(SettingsField::BuiltInFtp)];
}

void SettingsModel::builtInFtpChanged(bool ticked) {
    // Cleared: the data folder becomes editable again (isEnabled) and keeps the FTP folder; the FTP address keeps
    // its text.
    if (!ticked)
        return;
    // The FTP folder and the data folder come first so that the data folder names the FTP folder whenever the box
    // is ticked, even when the address lookup below fails.
    useFtpFolder();
    setText(SettingsField::FtpAddress, m_localAddress());
}

void SettingsModel::useFtpFolder() {
    auto folder = m_files.ftpFolder().string();
    createFolderQuietly(folder);
    setText(SettingsField::DataFolder, folder);
}

void SettingsModel::writeKey(const SettingsKey& key, std::string_view value) const {
    IniFile(m_files.path(key.file)).writeString(key.section, key.key, value);
}

FtpSettings SettingsModel::savedFtpSettings() const {
    FtpSettings saved;
    saved.root = text(SettingsField::DataFolder);
    saved.login = text(SettingsField::FtpLogin);
    saved.password = text(SettingsField::FtpPassword);
    const IniFile system(m_files.systemIni());
    saved.port = system.readInteger("ftp_server", "port", 0);
    saved.agentsAddress = text(SettingsField::FtpAddress);
    // Bounds that only the file sets; a missing or non-numeric value, or one below `least`, keeps the default
    // (min_free_mb=0 turns the free-space check off).
    auto bound = [&](const char* key, std::int32_t fallback, std::int32_t least) {
        const auto value = system.readInteger("ftp_server", key, fallback);
        return value < least ? fallback : value;
    };
    saved.maxPerAddress = bound("max_per_address", saved.maxPerAddress, 1);
    saved.maxFileKb = bound("max_file_kb", saved.maxFileKb, 1);
    saved.minFreeMb = bound("min_free_mb", saved.minFreeMb, 0);
    return saved;
}

void SettingsModel::load() {
    const IniDocument system = IniDocument::load(m_files.systemIni());
    const IniDocument client = IniDocument::load(m_files.clientIni());
    bool serverOn = false;
    for (const SettingsKey& key : kSettingsKeys) {
        if (!key.loaded)
            continue;
        const std::string value = readKey(key.file == SettingsFileId::System ? system : client, key);
        const bool missing = value == kMissing;
        switch (key.form) {
        case KeyForm::Text:
            // A missing data folder is not made here: it may be a share that is not mounted, which the load must
            // find missing. The built-in FTP server's folder is made when the server is switched on.
            if (!missing)
                setText(key.field, value);
            break;
        case KeyForm::Integer:
            if (!missing)
                setText(key.field, intToText(parseIniInteger(value, number(key.field))));
            break;
        case KeyForm::YesNo:
            if (auto on = parseYesNo(value))
                setChecked(key.field, *on);
            break;
        case KeyForm::YesNoItem:
            if (auto on = parseYesNo(value))
                setLogItem(*on ? 0 : 1);
            break;
        case KeyForm::OnOff:
            if (!missing && parseFtpSwitch(value)) {
                // The box's own reaction without its address lookup, which the end of the load makes.
                if (!isChecked(key.field)) {
                    m_checked[index(key.field)] = true;
                    useFtpFolder();
                }
                serverOn = true;
            }
            break;
        }
    }
    if (!isChecked(SettingsField::BuiltInFtp)) {
        if (serverOn)
            m_ftp.start(savedFtpSettings());
        return;
    }
    // The server runs: tell the client agents to send to this machine. An address that cannot be found ends
    // the load with its error, but only after the server has started.
    std::string address;
    std::exception_ptr lookupError;
    try {
        address = m_localAddress();
        setText(SettingsField::FtpAddress, address);
    } catch (const Error&) {
        lookupError = std::current_exception();
    }
    // The server starts once every field holds its saved value, so that it never runs with an account or a
    // root read halfway.
    if (serverOn)
        m_ftp.start(savedFtpSettings());
    if (lookupError)
        std::rethrow_exception(lookupError);
    writeKey(settingsKey(SettingsFileId::System, SettingsField::BuiltInFtp), ftpSwitchText(true));
    writeKey(settingsKey(SettingsFileId::System, SettingsField::FtpAddress), address);
    writeKey(settingsKey(SettingsFileId::Client, SettingsField::FtpAddress), address);
}

void SettingsModel::checkPort() const {
    const std::string_view port = text::trim(text(SettingsField::FtpPort));
    // Agents without the built-in server may leave it empty; any port given, or the built-in server's, must be
    // one a TCP connection can use.
    if (port.empty() && !isChecked(SettingsField::BuiltInFtp))
        return;
    const auto number = tryParseInt32(port);
    if (!number || *number < 1 || *number > 65535)
        throw Error(std::string(kBadPortMessage));
}

std::string SettingsModel::save() {
    checkPort(); // before anything is written
    // Both files are changed in memory and replaced together: both change or neither.
    IniDocument system = IniFile(m_files.systemIni()).loadForWrite();
    IniDocument client = IniFile(m_files.clientIni()).loadForWrite();
    for (const SettingsKey& key : kSettingsKeys) {
        IniDocument& doc = key.file == SettingsFileId::System ? system : client;
        switch (key.form) {
        case KeyForm::Text:
            doc.write(key.section, key.key, text(key.field));
            break;
        case KeyForm::Integer:
            doc.write(key.section, key.key, intToText(number(key.field)));
            break;
        case KeyForm::YesNo:
            doc.write(key.section, key.key, yesNoText(isChecked(key.field)));
            break;
        case KeyForm::YesNoItem:
            if (m_logItem != kNoItem)
                doc.write(key.section, key.key, yesNoText(m_logItem == 0));
            break;
        case KeyForm::OnOff:
            break; // written below, once the server has been switched
        }
    }
    replaceFilesTogether({{m_files.systemIni(), system.serialize()}, {m_files.clientIni(), client.serialize()}});
    if (isChecked(SettingsField::BuiltInFtp)) {
        // The FTP address shows this machine's address; the files keep what was written above until the next start.
        setText(SettingsField::FtpAddress, m_localAddress());
        m_ftp.start(savedFtpSettings());
        writeKey(settingsKey(SettingsFileId::System, SettingsField::BuiltInFtp), ftpSwitchText(true));
    } else {
        m_ftp.stop();
        writeKey(settingsKey(SettingsFileId::System, SettingsField::BuiltInFtp), ftpSwitchText(false));
    }
    std::error_code ec;
    if (std::filesystem::is_directory(text(SettingsField::DataFolder), ec) &&
        std::filesystem::is_directory(m_files.ftpFolder(), ec)) {
        // The agents' copy is replaced whole, so that an FTP download in progress never sees half a file. Without
        // an FTP folder there are no agents to copy for; a copy that fails in one is reported.
        const std::filesystem::path copy = m_files.agentsClientIni();
        std::optional<std::string> bytes = readFileBytes(m_files.clientIni());
        if (!bytes)
            return formatMessage(kCopyNotMade, pathText(copy)) + ": не удалось прочитать " + pathText(m_files.clientIni());
        if (int err = tryReplaceFileAtomically(copy, *bytes, NewFileAccess::Readable))
            return formatMessage(kCopyNotMade, pathText(copy)) + ": " + writeFailureText(copy, err);
    }
    return {};
}

} // namespace pt
