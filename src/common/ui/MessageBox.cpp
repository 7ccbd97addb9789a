#include "common/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace pt::ui {
namespace {
MessageBox::Hook& hook() {
    static MessageBox::Hook h;
    return h;
}
} // namespace

void MessageBox::show(QWidget* parent, const QString& text) {
    if (hook()) {
        hook()(Kind::Information, text);
        return;
    }
    QMessageBox::information(parent, QApplication::applicationName(), text);
}

bool MessageBox::question(QWidget* parent, const QString& text) {
    if (hook())
        return hook()(Kind::Question, text);
    return QMessageBox::question(parent, QApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool MessageBox::confirm(QWidget* parent, const QString& text) {
    if (hook())
        return hook()(Kind::Question, text);
    return QMessageBox::question(parent, QApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void MessageBox::setHook(Hook h) {
    hook() = std::move(h);
}

MessageRecorder::MessageRecorder(bool answer) {
    MessageBox::setHook([this, answer](MessageBox::Kind, const QString& text) {
        m_messages.push_back(text);
        return answer;
    });
}

MessageRecorder::~MessageRecorder() {
    MessageBox::setHook({});
}

} // namespace pt::ui
