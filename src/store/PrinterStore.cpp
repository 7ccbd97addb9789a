#include "store/PrinterStore.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/Text.h"

#include <system_error>

namespace pt {

namespace {
// Every signed 32-bit count in full ("-2147483648"), and names as long as the system allows them.
constexpr int kCountWidth = 11;
constexpr int kNameWidth = 255;
} // namespace

const TableSchema& printerSchema() {
    static const TableSchema schema{{
                                        {field::kNumber, FieldType::Integer, 0, true},
                                        {field::kNamesComp, FieldType::Text, kNameWidth, false},
                                        {field::kNamePrint, FieldType::Text, kNameWidth, false},
                                        {field::kDataUpdate, FieldType::Text, 10, false},
                                        {field::kAllCaunt, FieldType::Text, kCountWidth, false},
                                        {field::kLastLoadPrint, FieldType::Text, kCountWidth, false},
                                        {field::kCauntOtherCartridg, FieldType::Text, kCountWidth, false},
                                        {field::kCartridgCaunt, FieldType::Text, kCountWidth, false},
                                        {field::kDataZameniCartidg, FieldType::Text, 10, false},
                                    },
                                    0};
    return schema;
}

const std::array<std::string, 9>& printerColumnTitles() {
    static const std::array<std::string, 9> titles{"№",
                                                   "Имя компьютера",
                                                   "Имя принтера",
                                                   "Дата обновления",
                                                   "общий счет.",
                                                   "Счет. с посл. пров.",
                                                   "Счет. после зам. картр.",
                                                   "Кол-во картр.",
                                                   "Дата зам. картр."};
    return titles;
}

const std::string& figureCaption(Figure f) {
    static const std::array<std::string, 6> captions{"Сколько распечатано всего листов", "Сколько пачек бумаги",
                                                     "Сколько картриджей заменено",      "Сколько принтеров в базе",
                                                     "Сколько компьютеров с принтерами", "Сколько видов принтеров"};
    auto i = static_cast<std::size_t>(f);
    if (i >= captions.size())
        throw Error("No such figure");
    return captions[i];
}

std::string printerIdentity(std::string_view computer, std::string_view printer) {
    return text::foldCase(text::trim(computer)) + '\n' + text::foldCase(text::trim(printer));
}

std::string printerKey(std::string_view computer, std::string_view printer) {
    std::string key;
    key.reserve(computer.size() + 1 + printer.size());
    key.append(computer);
    key += '_';
    key.append(printer);
    return key;
}

std::string rowNamesProblem(std::string_view computer, std::string_view printer) {
    for (std::string_view name : {computer, printer}) {
        if (text::charCount(name) > static_cast<std::size_t>(kNameWidth))
            return "имя длиннее " + std::to_string(kNameWidth) + " символов";
    }
    return {};
}

PrinterStore::PrinterStore(std::filesystem::path programFolder)
    : m_home(std::move(programFolder)), m_printers(m_home / "bdd", "basa"), m_journal(m_home / "bdd_stat", "bdd_stat") {
}

namespace {

// Makes the folder and the table when missing, then opens it. A folder that cannot be made is left for the
// table's own error to report. A table kept in an earlier layout or with narrower fields is brought to today's
// definition first, with all its rows.
void openOrCreate(Table& table) {
    std::error_code ec;
    createPrivateFolders(table.folder(), ec);
    if (!table.exists())
        table.create(printerSchema());
    else if (!table.isOpen())
        table.conform(printerSchema());
    table.open();
}

} // namespace

void PrinterStore::openPrinterTable() {
    openOrCreate(m_printers);
}

void PrinterStore::openJournal() {
    openOrCreate(m_journal);
}

std::array<std::string, 6> PrinterStore::storedFigures() const {
    IniDocument doc = sideFile().load();
    std::array<std::string, 6> out;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = doc.read(figureCaption(static_cast<Figure>(i)), kFigureKey, "0");
    return out;
}

} // namespace pt
