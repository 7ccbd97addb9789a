#include "reports/PageBuilder.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/Text.h"
#include "store/PrinterStore.h"

#include <cstring>

namespace pt::reports {
namespace {

constexpr const char* kCrLf = "\r\n";

// The header cells name the nine fields in stored order.
constexpr const char* kHeaderCells[] = {
    "<th>№</th>",
    "<th>Имя компьютера</th>",
    "<th>Имя принтера</th>",
    "<th>Дата обновления</th>",
    "<th>общий счет</th>",
    "<th>Счет. с посл. пров.</th>",
    "<th>Счет. после зам. картр.</th>",
    "<th>Кол-во картр.</th>",
    "<th>Дата зам. картр.</th>",
};

// Both values are escaped since they sit inside double-quoted attributes; the client value is used
// only when the address is set.
std::string adLine(const PageOptions& options) {
    if (options.adScriptUrl.empty())
        return "<!-- no advertising script -->";
    return "<script async src=\"" + escapeHtml(options.adScriptUrl) + "\" data-ad-client=\"" +
           escapeHtml(options.adClient) + "\"></script>";
}

} // namespace

PageOptions buildPageOptions() {
    return PageOptions{PT_AD_SCRIPT_URL, PT_AD_CLIENT};
}

std::vector<std::string> pageTemplate(const PageOptions& options) {
    // Element index matters: 3 is adLine, 32 opens <CENTER> and 33 to 40 are its eight empty
    // lines, so inserting at 35 puts the table inside the centered block after two of them. The
    // keyword meta spans six elements, so its attribute value runs over six lines. Adding or
    // removing an element moves the table unless kTableBlockPosition and kTemplateLines change
    // with it.
    return {
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">",
        "<head>",
        adLine(options),
        "\t<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\" />",
        "\t<meta http-equiv=\"Content-Language\" content=\"ru\">",
        "\t<title>pagetally</title>",
        "\t<meta name=\"title\" content=\"pagetally скачать\" />",
        "<meta name=\"keywords\" content=\"мониторинг очереди печати, подсчет напечатанных страниц, подсчет "
        "напечатанных листов, учет печати, pagetally, ",
        "счетчик принтера, колличество отправленного на печать, посчитать сколько напечатали, контроль печати, "
        "счетчик листов,аудит печати, контроль печати, ",
        "контроль принтеров, мониторинг печати, мониторинг принтеров, мониторинг сетевого принтера, оптимизация "
        "печати, отслеживание печати, подсчет ",
        "напечатанных страниц, подсчет печатаемых страниц, подсчет распечатанных страниц, программа для учета "
        "печати, программа контроля печати, ",
        "программа pagetally, расходы на печать, сбор счетчиков печати, сбор счетчиков принтеров, система "
        "управления печатью, снижение расходов на ",
        "печать, счетчик для принтера, счетчик напечатанных страниц, pagetally, счетчик листов, счетчик страниц, "
        "учет печати, экономия на печати\"/>",
        "\t<meta name=\"description\" content=\"программа для подсчета кто сколько напечатал\" />",
        "<meta name=\"viewport\" content=\"width=device-width\">",
        "",
        "\t<link rel=\"stylesheet\" href=\"../css/style.css\" type=\"text/css\" media=\"screen, projection\" />",
        "</head>",
        "<body>",
        "<div id=\"wrapper\">",
        "<?php require '../all-bloks/header.php'; ?>",
        "<?php require '../all-bloks/sideRight.php'; ?>",
        "<!-- основной блок -->",
        " <div id=\"middle\">",
        "  <div id=\"container\">",
        "  <div id=\"content\">",
        "<!-- между метками AAA и BBB будем писать все наполнение сайта -->",
        "<!-- AAA -->",
        "<BR>",
        "<h2 align=\"center\">pagetally Отчет</h2>",
        "<BR>",
        "<CENTER>",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "</CENTER>",
        "        </br>",
        "",
        "",
        "<!-- BBB -->",
        "<!-- наполнение сайта - наш контент -->",
        "  </div><!-- #content-->",
        "</div><!-- #container-->",
        "<?php require '../all-bloks/sideLeft.php'; ?>",
        "",
        "<?php require '../all-bloks/footer.php'; ?>",
    };
}

std::string escapeHtml(std::string_view raw) {
    // Decodes first so Windows-1251 bytes become UTF-8 before escaping; the escaped characters are
    // all ASCII, so byte-by-byte replacement cannot split a multibyte character.
    const std::string text = text::decodeLocal(raw);
    std::string out;
    // Only a lower bound: each escaped character grows, e.g. a<b becomes a&lt;b, six bytes from
    // three.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string tableBlock(const std::vector<Row>& rows) {
    std::string block;
    auto line = [&block](std::string_view text) {
        block += text;
        block += kCrLf;
    };
    line("<table border=\"1\" width=\"80%\" cellpadding=\"0\">");
    for (const char* cell : kHeaderCells)
        line(cell);
    // Rows of network printers bring their toner as a tenth field.
    for (const Row& row : rows)
        if (row.size() > std::size(kHeaderCells)) {
            line(std::string("<th>") + kTonerColumnTitle + "</th>");
            break;
        }
    line("</tr>");
    for (const Row& row : rows) {
        line("<tr>");
        for (const std::string& value : row)
            line(value.empty() ? std::string("<th>nul</th>") : "<th>" + escapeHtml(value) + "</th>");
    }
    line("</tr>");
    line("</table>");
    return block;
}

std::string buildPage(const std::vector<Row>& rows, const PageOptions& options) {
    std::vector<std::string> elements = pageTemplate(options);
    // The block already ends with CR LF and gets another in the loop below, so an empty line
    // follows it; with 52 template lines the page has 53 elements.
    elements.insert(elements.begin() + kTableBlockPosition, tableBlock(rows));
    std::string page;
    for (const std::string& element : elements) {
        page += element;
        page += kCrLf;
    }
    return page;
}

void writeExportFile(const std::filesystem::path& file, std::string_view bytes) {
    // A nonzero result is an errno value, turned into the REASON text by strerror.
    if (int err = tryReplaceFileAtomically(file, bytes))
        throw Error("Cannot create file \"" + pathText(file) + "\". " + std::strerror(err));
}

void writePage(const std::filesystem::path& file, const std::vector<Row>& rows) {
    writeExportFile(file, buildPage(rows));
}

} // namespace pt::reports
