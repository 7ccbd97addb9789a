/*
 * A spin box whose range is all of int and whose validator accepts any text, so the typed text
 * stays in the field and its value comes from parseFieldInteger.
 */
#include "settings/ui/NumberField.h"

#include "common/IntText.h"

#include <QLineEdit>
#include <limits>

namespace pt::ui {

NumberField::NumberField(QWidget* parent) : QSpinBox(parent) {
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setSingleStep(1);
    setValue(0);
}

void NumberField::setFieldText(const QString& text) {
    lineEdit()->setText(text);
}

// Nothing is ever refused or marked intermediate, whatever is typed.
QValidator::State NumberField::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

int NumberField::valueFromText(const QString& text) const {
    return parseFieldInteger(text.trimmed().toStdString());
}

} // namespace pt::ui
