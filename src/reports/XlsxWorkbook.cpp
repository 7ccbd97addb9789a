// Sheets as an Excel workbook through libxlsxwriter.

#include "reports/Sheet.h"

#include "common/Error.h"
#include "common/FileUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <xlsxwriter.h>

namespace pt::reports {
namespace {

// The number format groups thousands, shows two decimals, then appends an escaped space and the
// rouble sign as literal text. The cell itself still holds a plain number.
constexpr const char* kMoneyFormat = "#,##0.00\\ \"₽\"";
constexpr const char* kDateFormat = "dd.mm.yyyy";
constexpr uint8_t kPaperA4 = 9;

// Owner of a workbook being written: closing it writes the file and frees it, on every path.
struct WorkbookCloser {
    // The deleter closes the workbook on the exception path. The normal path releases the workbook
    // and calls workbook_close itself, so it can read the error.
    void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookCloser>;

// The format handles belong to the workbook and are used only while it is open. Plain text cells
// take no format, so there is no entry for non-bold text.
struct Formats {
    lxw_format* header;
    lxw_format* count;
    lxw_format* money;
    lxw_format* date;
    lxw_format* boldText;
    lxw_format* boldCount;
    lxw_format* boldMoney;
};

// The header is bold, with a thin bottom border and wrapped text. Counts, money and dates each
// have a format, and counts and money also have a bold twin for closing rows.
Formats makeFormats(lxw_workbook* workbook) {
    auto make = [workbook](bool bold, const char* numberFormat) {
        lxw_format* f = workbook_add_format(workbook);
        if (bold)
            format_set_bold(f);
        if (numberFormat)
            format_set_num_format(f, numberFormat);
        return f;
    };
    Formats f{};
    f.header = make(true, nullptr);
    format_set_bottom(f.header, LXW_BORDER_THIN);
    format_set_text_wrap(f.header);
    f.count = make(false, "0");
    f.money = make(false, kMoneyFormat);
    f.date = make(false, kDateFormat);
    f.boldText = make(true, nullptr);
    f.boldCount = make(true, "0");
    f.boldMoney = make(true, kMoneyFormat);
    return f;
}

// The message names the final file, not the temporary one, and adds the library's text for the
// error.
void check(lxw_error error, const std::filesystem::path& file) {
    if (error != LXW_NO_ERROR)
        throw Error("Cannot create file \"" + pathText(file) + "\". " + lxw_strerror(error));
}

void writeCell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const Cell& cell, const Formats& f, bool bold,
               const std::filesystem::path& file) {
    // Empty cells are skipped and stay blank. Dates always take the plain date format, even in a
    // bold closing row.
    switch (cell.kind) {
    case Cell::Kind::Empty:
        return;
    case Cell::Kind::Text:
        check(worksheet_write_string(ws, row, col, cell.text.c_str(), bold ? f.boldText : nullptr), file);
        return;
    case Cell::Kind::Count:
        check(worksheet_write_number(ws, row, col, static_cast<double>(cell.number), bold ? f.boldCount : f.count),
              file);
        return;
    case Cell::Kind::Money: {
        // A spreadsheet keeps numbers in binary floating point: whole kopecks over 100 round-trip exactly to
        // two decimals for any amount below 2^53 kopecks.
        check(worksheet_write_number(ws, row, col, static_cast<double>(cell.number) / 100.0,
                                     bold ? f.boldMoney : f.money),
              file);
        return;
    }
    case Cell::Kind::Date: {
        // The number's digit groups give the year, month and day; hour, minute and second are
        // zero.
        lxw_datetime date{static_cast<int>(cell.number / 10000),
                          static_cast<int>(cell.number / 100 % 100),
                          static_cast<int>(cell.number % 100),
                          0,
                          0,
                          0.0};
        check(worksheet_write_datetime(ws, row, col, &date, f.date), file);
        return;
    }
    }
}

// The name is validated first, so an unacceptable worksheet name fails with the library's reason.
// Row 0 holds the titles, data starts at row 1, and the closing rows follow straight after. A row
// with more cells than columns still writes every cell. The printed sheet is one page wide and
// repeats row 0 on each page.
void writeSheet(lxw_workbook* workbook, const Sheet& sheet, const Formats& f, const std::filesystem::path& file) {
    check(workbook_validate_sheet_name(workbook, sheet.name.c_str()), file);
    lxw_worksheet* ws = workbook_add_worksheet(workbook, sheet.name.c_str());
    if (!ws)
        check(LXW_ERROR_MEMORY_MALLOC_FAILED, file);
    for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
        check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), sheet.columns[c].width,
                                   nullptr),
              file);
        check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), sheet.columns[c].title.c_str(), f.header), file);
    }
    worksheet_freeze_panes(ws, 1, 0);
    worksheet_set_paper(ws, kPaperA4);
    worksheet_set_portrait(ws);
    worksheet_fit_to_pages(ws, 1, 0);
    worksheet_repeat_rows(ws, 0, 0);
    lxw_row_t row = 1;
    auto writeRows = [&](const std::vector<std::vector<Cell>>& rows, bool bold) {
        for (const auto& cells : rows) {
            for (std::size_t c = 0; c < cells.size(); ++c)
                writeCell(ws, row, static_cast<lxw_col_t>(c), cells[c], f, bold, file);
            ++row;
        }
    };
    writeRows(sheet.rows, false);
    writeRows(sheet.closing, true);
}

} // namespace

// Everything is written into "NAME.part-PID" beside the file, so out.xlsx from process 4321 uses
// out.xlsx.part-4321. That file is then renamed over the target. On each failure path the
// temporary is removed before raising.
void writeXlsx(const std::filesystem::path& file, const std::vector<Sheet>& sheets) {
    // Beside the file, so that the rename replaces it in one step on the same file system.
    std::filesystem::path temporary = file;
    temporary += ".part-" + std::to_string(::getpid());
    {
        Workbook workbook(workbook_new(temporary.c_str()));
        if (!workbook)
            throw Error("Cannot create file \"" + pathText(file) + "\". " + std::strerror(ENOMEM));
        try {
            const Formats formats = makeFormats(workbook.get());
            for (const Sheet& sheet : sheets)
                writeSheet(workbook.get(), sheet, formats, file);
        } catch (...) {
            // Closing writes and frees the workbook first, so the partial temporary can then be
            // removed.
            workbook.reset();
            std::remove(temporary.c_str());
            throw;
        }
        // The workbook is released so the deleter does not close it a second time.
        const lxw_error closed = workbook_close(workbook.release());
        if (closed != LXW_NO_ERROR) {
            // The library's text of a file it cannot create says nothing of why: the system's reason says more.
            const int err = errno;
            // errno is read above before this call, because std::remove may change errno.
            std::remove(temporary.c_str());
            if (closed == LXW_ERROR_CREATING_XLSX_FILE && err != 0)
                throw Error("Cannot create file \"" + pathText(file) + "\". " + std::strerror(err));
            check(closed, file);
        }
    }
    std::error_code ec;
    // The error_code form of rename lets the temporary be removed before raising.
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::remove(temporary.c_str());
        throw Error("Cannot create file \"" + pathText(file) + "\". " + ec.message());
    }
}

} // namespace pt::reports
