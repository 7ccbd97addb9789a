#pragma once
// bd.ini as a file derived from the committed state of the databases.

#include "settings/IniDocument.h"
#include "store/Table.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt {

class StoreConnection;

/// A side file the program cannot trust: its path and what is wrong with it.
class SideFileDamaged : public std::runtime_error {
public:
    SideFileDamaged(std::filesystem::path file, std::string reason, bool rebuildable);
    const std::filesystem::path& file() const { return m_file; }
    const std::string& reason() const { return m_reason; }

private:
    std::filesystem::path m_file;
    std::string m_reason;
};

/// The printer side file bd.ini. Its bytes are kept in the store's main database (table side_file) and change
/// there inside the operation's transaction, with a generation number that every change raises; the file is
/// then written with that number (section "store", key "generation"). Whenever the file's number differs from
/// the database's (a crash between the file's replacement and the commit, a file deleted by hand), the file is
/// written again from the database; a file of an older or no generation (put back by hand) is kept beside it as
/// "bd.ini.older-DATE". A file whose number matches but whose bytes differ was edited by hand and is
/// taken as it is. A file that cannot be the program's own (zero length where printers are stored, zero bytes,
/// lines that are no INI lines) is refused by name, never taken for an empty one.
class SideFile {
public:
    static constexpr const char* kSection = "store";
    static constexpr const char* kGenerationKey = "generation";
    static constexpr const char* kRepairOption = "--repair-side-file";

    SideFile(std::filesystem::path path, StoreConnection& connection);

    const std::filesystem::path& path() const { return m_path; }

    /// The bytes as committed; nothing when there is no side file. Brings the file in line with the database
    /// (unless the connection is read-only). Raises SideFileDamaged for a file it cannot trust, pt::Error with
    /// "нет прав на чтение" for one it cannot read.
    std::optional<std::string> read(bool printersStored);
    /// Inside a transaction of the connection: the document gets the next generation and its bytes become the
    /// committed copy when the transaction commits; the file is replaced now.
    void write(IniDocument& doc);
    /// The same, letting go of the document (left empty) once its bytes are made, before they are stored.
    void write(IniDocument&& doc);
    /// Inside a transaction of the connection: no side file from its commit on; the file goes now.
    void remove();
    /// After the transaction rolled back: the file as the database has it again. Never raises.
    void restoreAfterRollback() noexcept;
    /// The transaction committed: nothing to restore.
    void committed() noexcept { m_written = false; }

    /// Keeps the file that is there as "bd.ini.damaged-YYYY-MM-DD-HHMMSS" and writes the committed copy, or,
    /// when the databases hold none, one rebuilt from the printer table's rows. Returns the kept file (empty when
    /// there was none).
    std::filesystem::path rebuild(const std::vector<Row>& printerRows);

    /// Why bytes cannot be a side file of this program; empty when they can. `printersStored`: an empty file
    /// then is a damaged one.
    static std::string damage(std::string_view bytes, bool printersStored);
    /// The generation the bytes carry; nothing when they carry none.
    static std::optional<std::int64_t> generationOf(std::string_view bytes);

private:
    struct Committed {
        std::int64_t generation = 0;
        std::optional<std::string> bytes;
    };
    void ensureTable();
    std::optional<Committed> committedCopy();
    /// The committed generation alone, without the bytes.
    std::optional<std::int64_t> committedGeneration();
    std::int64_t nextGeneration();
    void store(std::int64_t generation, const std::string& bytes);
    void putFile(const std::optional<std::string>& bytes);

    std::filesystem::path m_path;
    StoreConnection& m_connection;
    bool m_written = false; // the file was changed inside the open transaction
};

} // namespace pt
