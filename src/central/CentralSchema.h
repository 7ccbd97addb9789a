#pragma once
// The organisation's tables in the central database (schema "pagetally"), made and brought up to date by the
// program itself.

namespace pt::central {

class PgConnection;

/// Tables of schema pagetally (every office's rows carry its name):
///   schema_version(version)                          the version the tables are at
///   offices(office, last_seq, pushed_at)             the last local sequence number each office sent
///   printers(office, printer_id, computer, printer, kind, computer_key, printer_key, kind_key, department)
///   loads(office, seq, loaded_at, printer_id, total, pages)      one row per printer per load
///   events(office, seq, happened_at, printer_id, kind, cartridges)
///   warnings(office, seq, at, printer_id, kind, text)            each change of a printer's warning
///   daily_pages(office, day, printer_id, pages, loads)           per-day sums (version 2)
///   monthly_pages(office, month, printer_id, pages)              per-month sums, month = year * 12 + month - 1
///   departments(office, department)                              each office's departments (version 3)
///   department_members(office, member, department)               "COMPUTER" or "COMPUTER\PRINTER" in one
///   prices(office, kind_key, kind, from_day, kopecks, per_pages) each office's price changes
/// Times and days are the office's local wall-clock seconds and days since 1970-01-01, as in its history.
inline constexpr int kSchemaVersion = 3;

/// Brings the tables up to version upTo (at most kSchemaVersion), in one transaction that other offices wait
/// for; returns the version they were at before (0: none). Raises when the tables are of a later version than
/// this program knows.
int migrateSchema(PgConnection& conn, int upTo = kSchemaVersion);

} // namespace pt::central
