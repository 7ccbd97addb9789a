#include "common/ui/WindowFont.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace pt::ui {
namespace {

// A caption of the main window and its width in Arial's metrics, in ems (multiples of the font size).
constexpr const char* kSample = "Сколько компьютеров с принтерами";
constexpr double kArialSampleWidth = 16.847;

// The width of the sample in the face the font resolves to, in font sizes.
double sampleWidth(const QFont& font) {
    QFont large(font);
    large.setStretch(QFont::Unstretched);
    large.setPixelSize(1000);
    return QFontMetricsF(large).horizontalAdvance(QString::fromUtf8(kSample)) / 1000.0;
}

} // namespace

QFont windowFont() {
    const QString family = QStringLiteral("MS Sans Serif");
    QFont::insertSubstitutions(family, {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                        QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                        QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    QFont font(family);
    font.setPointSize(8);
    const double width = sampleWidth(font);
    if (width > kArialSampleWidth)
        font.setStretch(std::max(70, static_cast<int>(std::floor(100.0 * kArialSampleWidth / width))));
    return font;
}

} // namespace pt::ui
