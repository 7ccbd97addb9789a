/*
 * Lays out a label, a masked field and a button at fixed positions, and on a click passes the
 * typed text to web::storePassword. Success or the thrown error's text is then shown in a message
 * box.
 */
#include "web/ui/WebPasswordBox.h"

#include "common/ui/MessageBox.h"
#include "web/WebSettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pt::ui {

WebPasswordBox::WebPasswordBox(std::filesystem::path programFolder, QWidget* parent)
    : QWidget(parent), m_programFolder(std::move(programFolder)) {
    setObjectName("WebPasswordBox");
    auto* label = new QLabel(QStringLiteral("Пароль веб-просмотра"), this);
    label->setObjectName("WebPasswordLabel");
    label->adjustSize();
    label->move(2, 4);
    m_password = new QLineEdit(this);
    m_password->setObjectName("WebPassword");
    m_password->setEchoMode(QLineEdit::Password);
    // The field sits at y 22 and the button beside it at x 174, both ending inside kHeight 50.
    m_password->setGeometry(0, 22, 170, 21);
    auto* button = new QPushButton(QStringLiteral("Задать &пароль"), this);
    button->setObjectName("WebPasswordButton");
    button->setAutoDefault(false);
    button->setGeometry(174, 21, 96, 23);
    connect(button, &QPushButton::clicked, this, &WebPasswordBox::store);
}

void WebPasswordBox::store() {
    try {
        web::storePassword(m_programFolder, m_password->text().toStdString());
        // The field is emptied only after the write succeeded; when storePassword throws, the
        // typed text stays for another try.
        m_password->clear();
        MessageBox::show(this, QStringLiteral("Пароль веб-просмотра сохранён (в system.ini записан только его хеш)"));
    } catch (const std::exception& e) {
        // The exception's text is taken as UTF-8, which keeps Russian messages such as
        // kEmptyPassword readable.
        MessageBox::show(this, QString::fromUtf8(e.what()));
    }
}

} // namespace pt::ui
