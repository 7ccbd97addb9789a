#include "central/ui/CentralSettingsPanel.h"

#include "central/CentralPush.h"
#include "central/CentralSettings.h"
#include "settings/IniFile.h"

#include <QFormLayout>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

namespace pt::ui {

CentralSettingsPanel::CentralSettingsPanel(std::filesystem::path systemIni, QWidget* parent)
    : QGroupBox("Центральный сервер", parent), m_systemIni(std::move(systemIni)), m_url(new QLineEdit(this)),
      m_office(new QLineEdit(this)), m_check(new QPushButton("П&роверить", this)), m_answer(new QLabel(this)) {
    setObjectName("CentralSettings");
    m_url->setObjectName("CentralUrl");
    m_url->setPlaceholderText("postgresql://офис:пароль@сервер/база");
    m_url->setToolTip("Строка соединения libpq или адрес postgresql://...; пусто: история остаётся только здесь");
    m_office->setObjectName("CentralOffice");
    m_office->setPlaceholderText(QString::fromStdString(central::CentralSettings::hostName()));
    m_check->setObjectName("CentralCheck");
    m_check->setAutoDefault(false);
    m_answer->setObjectName("CentralAnswer");
    m_answer->setTextFormat(Qt::PlainText); // the server's words are shown as they are
    m_answer->setWordWrap(true);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(4, 4, 4, 4);
    form->addRow("Адрес", m_url);
    form->addRow("Офис", m_office);
    form->addRow(m_check);
    form->addRow(m_answer);
    connect(m_check, &QPushButton::clicked, this, &CentralSettingsPanel::check);
    reload();
}

void CentralSettingsPanel::reload() {
    const IniFile ini(m_systemIni);
    m_url->setText(QString::fromStdString(ini.readString(central::CentralSettings::kSection, "url")));
    m_office->setText(QString::fromStdString(ini.readString(central::CentralSettings::kSection, "office")));
}

void CentralSettingsPanel::save() {
    central::CentralSettings{m_url->text().toStdString(), m_office->text().toStdString()}.save(m_systemIni);
}

void CentralSettingsPanel::check() {
    central::CentralSettings settings{m_url->text().trimmed().toStdString(), m_office->text().trimmed().toStdString()};
    if (settings.office.empty())
        settings.office = central::CentralSettings::hostName();
    m_check->setEnabled(false);
    m_answer->setText("Проверка…");
    auto* watcher = new QFutureWatcher<std::string>(this);
    connect(watcher, &QFutureWatcher<std::string>::finished, this, [this, watcher] {
        m_answer->setText(QString::fromStdString(watcher->result()));
        m_check->setEnabled(true);
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([settings] { return central::checkCentral(settings); }));
}

} // namespace pt::ui
