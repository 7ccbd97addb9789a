#include "central/CentralSchema.h"

#include "central/PgConnection.h"
#include "common/Error.h"

#include <string>

namespace pt::central {
namespace {

// Each step brings the tables from the version before it to its own.
const char* const kSteps[] = {
    // 1: the office's records as sent.
    R"sql(
CREATE TABLE pagetally.offices (
    office text PRIMARY KEY,
    last_seq bigint NOT NULL DEFAULT 0,
    pushed_at timestamptz
);
CREATE TABLE pagetally.printers (
    office text NOT NULL,
    printer_id integer NOT NULL,
    computer text NOT NULL,
    printer text NOT NULL,
    kind text NOT NULL,
    computer_key text NOT NULL,
    printer_key text NOT NULL,
    kind_key text NOT NULL,
    PRIMARY KEY (office, printer_id)
);
CREATE TABLE pagetally.loads (
    office text NOT NULL,
    seq bigint NOT NULL,
    loaded_at bigint NOT NULL,
    printer_id integer NOT NULL,
    total bigint,
    pages bigint NOT NULL,
    PRIMARY KEY (office, seq)
);
CREATE TABLE pagetally.events (
    office text NOT NULL,
    seq bigint NOT NULL,
    happened_at bigint NOT NULL,
    printer_id integer NOT NULL,
    kind text NOT NULL,
    cartridges bigint,
    PRIMARY KEY (office, seq)
);
CREATE TABLE pagetally.warnings (
    office text NOT NULL,
    seq bigint NOT NULL,
    at bigint NOT NULL,
    printer_id integer NOT NULL,
    kind text NOT NULL,
    text text NOT NULL,
    PRIMARY KEY (office, seq)
);
)sql",
    // 2: departments, and the per-day and per-month sums that the organisation's statistics read.
    R"sql(
ALTER TABLE pagetally.printers ADD COLUMN department text NOT NULL DEFAULT '';
CREATE TABLE pagetally.daily_pages (
    office text NOT NULL,
    day integer NOT NULL,
    printer_id integer NOT NULL,
    pages bigint NOT NULL,
    loads integer NOT NULL,
    PRIMARY KEY (office, day, printer_id)
);
CREATE INDEX daily_pages_by_day ON pagetally.daily_pages (day) INCLUDE (office, printer_id, pages);
CREATE TABLE pagetally.monthly_pages (
    office text NOT NULL,
    month integer NOT NULL,
    printer_id integer NOT NULL,
    pages bigint NOT NULL,
    PRIMARY KEY (office, month, printer_id)
);
CREATE INDEX monthly_pages_by_month ON pagetally.monthly_pages (month) INCLUDE (office, printer_id, pages);
INSERT INTO pagetally.daily_pages (office, day, printer_id, pages, loads)
    SELECT office, floor(loaded_at / 86400.0)::integer, printer_id, sum(pages), count(*)
    FROM pagetally.loads GROUP BY 1, 2, 3;
INSERT INTO pagetally.monthly_pages (office, month, printer_id, pages)
    SELECT office, (extract(year FROM d) * 12 + extract(month FROM d) - 1)::integer, printer_id, sum(pages)
    FROM (SELECT office, date '1970-01-01' + day AS d, printer_id, pages FROM pagetally.daily_pages) s
    GROUP BY 1, 2, 3;
)sql",
    // 3: each office's departments and prices, as its own books hold them.
    R"sql(
CREATE TABLE pagetally.departments (
    office text NOT NULL,
    department text NOT NULL,
    PRIMARY KEY (office, department)
);
CREATE TABLE pagetally.department_members (
    office text NOT NULL,
    member text NOT NULL,
    department text NOT NULL,
    PRIMARY KEY (office, member)
);
CREATE TABLE pagetally.prices (
    office text NOT NULL,
    kind_key text NOT NULL,
    kind text NOT NULL,
    from_day integer NOT NULL,
    kopecks bigint,
    per_pages integer,
    PRIMARY KEY (office, kind_key, from_day)
);
)sql",
};
static_assert(std::size(kSteps) == kSchemaVersion);

} // namespace

int migrateSchema(PgConnection& conn, int upTo) {
    // Tables already at the version asked for need nothing, not even the right to make tables: an office's own
    // role may only write its rows.
    {
        if (!conn.exec("SELECT to_regclass('pagetally.schema_version')").isNull(0, 0)) {
            PgRows current = conn.exec("SELECT coalesce(max(version), 0) FROM pagetally.schema_version");
            const int version = static_cast<int>(current.integer(0, 0));
            if (version >= upTo && version <= kSchemaVersion)
                return version;
        }
    }
    PgTransaction transaction(conn);
    // Offices starting together wait for one another here rather than making the tables twice.
    conn.exec("SELECT pg_advisory_xact_lock(7305202601)");
    conn.exec("CREATE SCHEMA IF NOT EXISTS pagetally");
    conn.exec("CREATE TABLE IF NOT EXISTS pagetally.schema_version (version integer NOT NULL)");
    PgRows rows = conn.exec("SELECT max(version) FROM pagetally.schema_version");
    const int before = rows.count() && !rows.isNull(0, 0) ? static_cast<int>(rows.integer(0, 0)) : 0;
    if (before > kSchemaVersion)
        throw Error("Таблицы центральной базы новее этой программы (версия " + std::to_string(before) +
                    ", программа знает до " + std::to_string(kSchemaVersion) +
                    "): обновите pagetally server в этом офисе");
    for (int version = before + 1; version <= upTo && version <= kSchemaVersion; ++version) {
        conn.exec(kSteps[version - 1]);
        conn.exec("DELETE FROM pagetally.schema_version");
        conn.exec("INSERT INTO pagetally.schema_version (version) VALUES ($1)", {std::to_string(version)});
    }
    transaction.commit();
    return before;
}

} // namespace pt::central
