#pragma once
// A number field with up/down buttons that takes any typed text; text that is not a whole number counts as 0.

#include <QSpinBox>

namespace pt::ui {

/// A spin box without bounds, stepping by 1, that lets the user type anything (a settings field keeps the text
/// as typed and reads it as 0 when it is not a whole number).
class NumberField : public QSpinBox {
    Q_OBJECT
public:
    explicit NumberField(QWidget* parent = nullptr);
    /// Puts text into the field as if typed.
    void setFieldText(const QString& text);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
};

} // namespace pt::ui
