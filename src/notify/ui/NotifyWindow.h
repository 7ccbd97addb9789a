#pragma once
// The "Уведомления" window of the settings: the [notify] keys of system.ini, and a test message per channel.

#include "notify/ChannelSend.h"
#include "notify/Notifier.h"
#include "notify/NotifySettings.h"

#include <QDialog>
#include <QFutureWatcher>
#include <array>
#include <filesystem>

class QLabel;
class QMainWindow;
class QPushButton;

namespace pt::ui {

/// A view over the [notify] section: every field edits a copy of the settings, "Сохранить" writes it into
/// system.ini, and "Отправить пробное сообщение" of a channel sends a test with the values as typed, on a worker
/// thread, showing the server's answer beside the button.
class NotifyWindow : public QDialog {
    Q_OBJECT
public:
    NotifyWindow(std::filesystem::path programFolder, QWidget* parent = nullptr);

    const notify::NotifySettings& settings() const { return m_settings; }
    /// "Сохранить": writes the section; an error is shown and the window stays open.
    bool save();
    /// "Отправить пробное сообщение" of the channel.
    void sendTest(notify::Channel channel);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();

    std::filesystem::path m_systemIni;
    notify::NotifySettings m_settings;
    std::array<QWidget*, notify::kNotifyKeyCount> m_fields{};
    std::array<QLabel*, 3> m_answers{};
    std::array<QPushButton*, 3> m_testButtons{};
    std::array<QFutureWatcher<notify::SendResult>*, 3> m_tests{};
};

/// A row with the button "Уведомления..." that opens the window, for a section of the settings window's page.
QWidget* notifyButtonRow(NotifyWindow& notifyWindow);
/// A field in the main window's status bar with the notifier's status line, kept up to date.
void showNotifyStatus(QMainWindow& window, notify::Notifier& notifier);

} // namespace pt::ui
