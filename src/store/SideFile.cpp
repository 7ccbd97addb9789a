/*
 * Keeps bd.ini in step with a copy held in the main database's single-row side_file table. A write
 * takes the next generation through nextGeneration, stores the bytes in that row inside the
 * caller's open transaction, and then replaces the file at once. m_written records that the file
 * changed ahead of the commit, so that restoreAfterRollback can put the committed copy back, or
 * committed can clear the flag. read compares the file with the row: equal bytes or an equal
 * generation keep the file, and any other difference is settled in favour of the row. rebuild
 * replaces an untrusted file, rebuilding from the printer rows when no row exists.
 */
#include "store/SideFile.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/IntText.h"
#include "common/LocaleFormat.h"
#include "common/Text.h"
#include "store/PrinterStore.h"
#include "store/SqliteStatement.h"
#include "store/StoreConnection.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

namespace pt {
namespace {

namespace fs = std::filesystem;

// The message carries both the reason and what to do; `rebuildable` only picks which advice
// follows, and both name kRepairOption.
std::string damagedText(const fs::path& file, const std::string& reason, bool rebuildable) {
    std::string text = "Файл " + file.string() + " повреждён: " + reason +
                       ". Программа не стала его читать и ничего не записала.";
    if (rebuildable)
        text += " Чтобы восстановить его из баз данных, запустите программу с ключом " +
                std::string(SideFile::kRepairOption) + " (повреждённый файл останется рядом как " +
                file.filename().string() + ".damaged-ДАТА).";
    else
        text += " Восстановите его из резервной копии или запустите программу с ключом " +
                std::string(SideFile::kRepairOption) +
                ": файл будет собран заново из таблицы принтеров (комментарии не восстановятся), повреждённый "
                "останется рядом как " +
                file.filename().string() + ".damaged-ДАТА.";
    return text;
}

// Local time to the second, so two names made within one second coincide; keptName adds a counter
// for that case.
std::string stamp() {
    return localTimeText(std::time(nullptr), "%Y-%m-%d-%H%M%S");
}

// "bd.ini.WHAT-DATE" beside the file, with a number after it when that name is taken, so nothing kept is lost.
fs::path keptName(const fs::path& file, const std::string& what) {
    fs::path kept = file;
    kept += "." + what + "-" + stamp();
    std::error_code ec;
    // Tries "-2" up to "-999" after the stamp. An error from exists counts as a free name, and the
    // stamp is taken again each time, so a numbered name may carry a later second than the first
    // try.
    for (int n = 2; fs::exists(kept, ec) && n < 1000; ++n) {
        kept = file;
        kept += "." + what + "-" + stamp() + "-" + std::to_string(n);
    }
    return kept;
}

} // namespace

// The full message goes to runtime_error, while the bare reason is kept apart for callers that
// show it on its own.
SideFileDamaged::SideFileDamaged(std::filesystem::path file, std::string reason, bool rebuildable)
    : std::runtime_error(damagedText(file, reason, rebuildable)), m_file(std::move(file)),
      m_reason(std::move(reason)) {}

SideFile::SideFile(std::filesystem::path path, StoreConnection& connection)
    : m_path(std::move(path)), m_connection(connection) {}

// Empty bytes are damaged only when printers are stored; otherwise an empty file is a valid empty
// side file.
std::string SideFile::damage(std::string_view bytes, bool printersStored) {
    if (bytes.empty())
        return printersStored ? "файл пуст, а в базе есть принтеры" : std::string();
    if (bytes.find('\0') != std::string_view::npos)
        return "в файле есть нулевые байты";
    std::size_t number = 0;
    while (!bytes.empty()) {
        ++number;
        const auto end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        line = text::trim(line);
        if (line.empty() || line.front() == ';' || line.find('=') != std::string_view::npos)
            continue;
        if (line.front() == '[' && line.back() == ']')
            continue;
        return "строка " + std::to_string(number) + " не является записью INI";
    }
    return {};
}

std::optional<std::int64_t> SideFile::generationOf(std::string_view bytes) {
    const IniDocument doc = IniDocument::parse(bytes);
    const std::string value = doc.read(kSection, kGenerationKey);
    // At most 18 digits keeps stoll below the int64 limit. A sign, a space or an empty value gives
    // nothing. Leading zeros are accepted, so "007" reads as 7.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 18)
        return std::nullopt;
    return std::stoll(value);
}

void SideFile::ensureTable() {
    // CHECK (id = 1) allows one row only. A NULL content marks a side file that was removed, as
    // opposed to an empty one.
    m_connection.database().exec("CREATE TABLE IF NOT EXISTS main.side_file (id INTEGER PRIMARY KEY CHECK (id = 1), "
                                 "generation INTEGER NOT NULL, content BLOB)");
}

std::optional<SideFile::Committed> SideFile::committedCopy() {
    SqliteDatabase& db = m_connection.database();
    // sqlite_master is queried first so that a database without the table, such as an older or
    // read-only one, gives nothing instead of an error.
    SqliteStatement exists(db, "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = 'side_file'");
    if (!exists.step())
        return std::nullopt;
    SqliteStatement select(db, "SELECT generation, content FROM main.side_file WHERE id = 1");
    if (!select.step())
        return std::nullopt;
    Committed c;
    c.generation = select.columnInt(0);
    // A NULL content leaves bytes empty, which the callers treat as "no side file": the file is
    // deleted.
    if (!select.columnIsNull(1))
        c.bytes = select.columnText(1);
    return c;
}

// Used when only the number is needed, so the possibly large content is not loaded.
std::optional<std::int64_t> SideFile::committedGeneration() {
    SqliteDatabase& db = m_connection.database();
    SqliteStatement exists(db, "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = 'side_file'");
    if (!exists.step())
        return std::nullopt;
    SqliteStatement select(db, "SELECT generation FROM main.side_file WHERE id = 1");
    if (!select.step())
        return std::nullopt;
    return select.columnInt(0);
}

void SideFile::putFile(const std::optional<std::string>& bytes) {
    if (bytes) {
        replaceFileAtomically(m_path, *bytes, NewFileAccess::Private);
        return;
    }
    std::error_code ec;
    // remove returns false without an error when the file is already absent; only a real failure
    // throws.
    if (!fs::remove(m_path, ec) && ec)
        throw Error("Не удалось удалить файл " + m_path.string() + ": " + ec.message());
    syncFolder(m_path.parent_path());
}

std::optional<std::string> SideFile::read(bool printersStored) {
    std::optional<std::string> file = readFileBytes(m_path);
    std::error_code ec;
    // A missing file is a normal case and falls through. Any other reason it could not be read (a
    // folder, or a status that fails) is raised instead of being read as an absent file.
    if (!file) {
        const fs::file_type type = fs::status(m_path, ec).type();
        if (type == fs::file_type::directory)
            throw Error("Файл " + m_path.string() +
                        ": на его месте папка. Переименуйте или удалите её, и программа запишет файл из баз данных.");
        if (type != fs::file_type::not_found)
            throw Error("Файл " + m_path.string() +
                        ": нет прав на чтение. Дайте пользователю программы право читать и записывать этот файл.");
    }
    const std::optional<Committed> committed = committedCopy();
    // Without a committed row the file is only checked and returned; nothing is written.
    if (!committed) {
        // Nothing committed through the databases yet (a side file of an earlier version): the file as it is.
        if (file)
            if (std::string why = damage(*file, printersStored); !why.empty())
                throw SideFileDamaged(m_path, why, true);
        return file;
    }
    // Identical bytes need no checks and no write.
    if (file && committed->bytes && *file == *committed->bytes)
        return file;
    bool keepAside = false;
    if (file) {
        // An empty file counts as damaged when the database holds bytes, so an emptied file cannot
        // quietly replace the copy.
        if (std::string why = damage(*file, printersStored || committed->bytes); !why.empty())
            throw SideFileDamaged(m_path, why, true);
        const std::optional<std::int64_t> generation = generationOf(*file);
        // The same generation with other bytes: edited by hand, and taken as it is.
        if (generation == committed->generation)
            return file;
        // A newer one was written by an operation that did not commit (a crash): it goes. An older one, or one
        // without a generation, came from elsewhere (a copy put back by hand): it is kept beside.
        keepAside = !generation || *generation < committed->generation;
    }
    // Missing, older or newer than the commit: the databases' copy wins.
    if (!m_connection.readOnly()) {
        // The stray file is renamed beside first so that putFile does not destroy it.
        if (keepAside) {
            const fs::path kept = keptName(m_path, "older");
            std::error_code renamed;
            fs::rename(m_path, kept, renamed);
        }
        // When the committed bytes are empty (a removed side file), this deletes the file.
        putFile(committed->bytes);
    }
    // A read-only connection returns the database's copy without touching the file.
    return committed->bytes;
}

void SideFile::write(IniDocument& doc) {
    // Taken first, so a call outside a transaction throws before the document is changed. The
    // generation written into the document is what read later compares.
    const std::int64_t generation = nextGeneration();
    doc.write(kSection, kGenerationKey, intToText(generation));
    store(generation, doc.serialize());
}

void SideFile::write(IniDocument&& doc) {
    const std::int64_t generation = nextGeneration();
    doc.write(kSection, kGenerationKey, intToText(generation));
    std::string bytes = doc.serialize();
    // Frees the document's memory while the serialized bytes are handed to SQLite.
    doc = IniDocument(); // let go of the document before its bytes are stored
    store(generation, bytes);
}

std::int64_t SideFile::nextGeneration() {
    if (!m_connection.database().inTransaction())
        throw Error("The side file is written only inside a transaction");
    ensureTable();
    // Read through the same connection, so a second write in one transaction sees the first: for a
    // row at 4, two writes give 5 and then 6. Without a row, the first generation is 1.
    return committedGeneration().value_or(0) + 1;
}

void SideFile::store(std::int64_t generation, const std::string& bytes) {
    SqliteStatement store(m_connection.database(),
                          "INSERT OR REPLACE INTO main.side_file (id, generation, content) VALUES (1, ?, ?)");
    store.bindInt(1, generation);
    // The bound bytes must outlive run(); they do, since the caller's string lives until store
    // returns.
    store.bindTextInPlace(2, bytes); // the side file of many printers is large: SQLite reads it where it is
    store.run();
    // Set before the file is touched, so a failing putFile still has the file restored after a
    // rollback.
    m_written = true;
    putFile(bytes);
}

void SideFile::remove() {
    SqliteDatabase& db = m_connection.database();
    if (!db.inTransaction())
        throw Error("The side file is removed only inside a transaction");
    ensureTable();
    SqliteStatement store(db, "INSERT OR REPLACE INTO main.side_file (id, generation, content) VALUES (1, ?, NULL)");
    // The generation still rises for a removal, so a file left from before reads as older and is
    // set aside on the next read.
    store.bindInt(1, committedGeneration().value_or(0) + 1);
    store.run();
    m_written = true;
    putFile(std::nullopt);
}

void SideFile::restoreAfterRollback() noexcept {
    if (!m_written)
        return;
    // Cleared first, so a second call does nothing.
    m_written = false;
    try {
        if (std::optional<Committed> committed = committedCopy())
            putFile(committed->bytes);
    } catch (...) {
        // The next read finds the file's generation ahead of the databases' and writes it again.
    }
}

std::filesystem::path SideFile::rebuild(const std::vector<Row>& printerRows) {
    fs::path kept;
    std::error_code ec;
    if (fs::exists(m_path, ec)) {
        kept = keptName(m_path, "damaged");
        fs::rename(m_path, kept, ec);
        // Nothing is written when the damaged file cannot be moved aside.
        if (ec)
            throw Error("Не удалось переименовать " + m_path.string() + " в " + kept.string() + ": " + ec.message());
        syncFolder(m_path.parent_path());
    }
    if (std::optional<Committed> committed = committedCopy()) {
        putFile(committed->bytes);
        return kept;
    }
    // No copy in the databases: each printer's section from its row, the baseline of the next load its total.
    IniDocument doc;
    // Column 0 of each row is not written. Each row must have no more entries than printerSchema
    // has fields. TotalAtLastLoad is set to the stored total so that the next load counts from it.
    for (const Row& row : printerRows) {
        const std::string key = printerKey(row[1], row[2]);
        const auto& fields = printerSchema().fields;
        for (std::size_t i = 1; i < row.size(); ++i)
            doc.write(key, fields[i].name, row[i]);
        doc.write(key, storedName(SideKey::TotalAtLastLoad), row[static_cast<std::size_t>(PrinterColumn::TotalPages)]);
    }
    // Its own transaction, because write demands one; SqliteWriteTransaction turns it into a
    // savepoint when the caller already has one open.
    SqliteWriteTransaction transaction(m_connection.database());
    write(doc);
    transaction.commit();
    // The commit has made the file and the row agree, so no rollback restore is pending.
    m_written = false;
    return kept;
}

} // namespace pt
