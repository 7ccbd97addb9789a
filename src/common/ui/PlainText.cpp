#include "common/ui/PlainText.h"

#include <QTextDocument>

namespace pt::ui {

QString plainToolTip(const QString& text) {
    if (text.isEmpty())
        return text; // an empty tooltip hides the tip
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

QString escapedText(const QString& text) {
    return text.toHtmlEscaped();
}

} // namespace pt::ui
