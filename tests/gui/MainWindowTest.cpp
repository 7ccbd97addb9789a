// The main window as the administrator sees it after start-up.

#include "app/Startup.h"
#include "app/ui/MainWindow.h"
#include "settings/SettingsField.h"
#include "common/ui/MessageBox.h"
#include "records/ui/PrinterTableModel.h"
#include "support/TempDir.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QSignalSpy>
#include <QtTest>

using pt::test::TempDir;

class MainWindowTest : public QObject {
    Q_OBJECT

    template <typename T> static T* child(QWidget& w, const char* name) {
        auto* c = w.findChild<T*>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }

private slots:
    void firstStartShowsTheControlsOfTheWindow() {
        TempDir home;
        pt::ServerCore core(home.path());
        pt::ui::MainWindow window(core);
        pt::ui::MessageRecorder messages;
        window.formCreate();
        QVERIFY(messages.messages().empty());

        QCOMPARE(window.windowTitle(), QStringLiteral("pagetally server ver. 1.11"));
        QVERIFY(QFile::exists(QString::fromStdString((home / "bdd" / "basa.db").string())));
        QVERIFY(QFile::exists(QString::fromStdString((home / "bdd_stat" / "bdd_stat.db").string())));

        auto* grid = child<QTableView>(window, "DBGrid1");
        const QStringList titles = {"№", "Имя компьютера", "Имя принтера", "Дата обновления", "общий счет.",
                                    "Счет. с посл. пров.", "Счет. после зам. картр.", "Кол-во картр.",
                                    "Дата зам. картр."};
        QCOMPARE(grid->model()->columnCount(), 9);
        for (int c = 0; c < 9; ++c)
            QCOMPARE(grid->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
        QCOMPARE(grid->model()->rowCount(), 0);
        QCOMPARE(grid->geometry(), QRect(0, 0, 1057, 377));

        struct ButtonCase {
            const char* name;
            const char* caption;
            bool enabled;
            QRect geometry;
        } buttons[] = {
            {"Button13", "Загрузить данные в базу", true, {8, 398, 203, 25}},
            {"Button2", "произошла замена картриджа", false, {8, 429, 203, 25}},
            {"Button4", "отменить замену картриджа", false, {8, 460, 203, 25}},
            {"Button1", "Удалить строку", false, {8, 497, 203, 25}},
            {"Button3", "сохранить коментарий", false, {253, 500, 209, 25}},
        };
        for (const auto& b : buttons) {
            auto* button = child<QPushButton>(window, b.name);
            QCOMPARE(button->text(), QString::fromUtf8(b.caption));
            QCOMPARE(button->isEnabled(), b.enabled);
            QCOMPARE(button->geometry(), b.geometry);
        }
        auto* sort = child<QComboBox>(window, "ComboBox4");
        QCOMPARE(sort->currentText(), QStringLiteral("Сортировка"));
        QCOMPARE(sort->count(), 9);
        QCOMPARE(sort->itemText(8), QStringLiteral("Выключить сортировку"));
        QVERIFY(child<QLabel>(window, "Label2")->isHidden());
        QVERIFY(child<QProgressBar>(window, "Gauge1")->isHidden());
        for (const char* value : {"Label5", "Label15", "Label7", "Label9", "Label11", "Label13"})
            QCOMPARE(child<QLabel>(window, value)->text(), QStringLiteral("0"));
        QCOMPARE(child<QLabel>(window, "Label4")->text(), QStringLiteral("Сколько распечатано всего листов"));
        QCOMPARE(child<QLabel>(window, "Label12")->text(), QStringLiteral("Сколько видов принтеров"));

        struct MenuCase {
            const char* name;
            const char* caption;
        } items[] = {{"N7", "Показать"},   {"N8", "Очистить"},
                     {"HTML1", "В HTML"},  {"N6", "Удалить БД"},
                     {"N3", "Настройки"},  {"N14", "Перейти на сайт программы"},
                     {"N15", "Инструкция к программе"}, {"N4", "О программе"}};
        for (const auto& item : items) {
            auto* action = window.findChild<QAction*>(QString::fromLatin1(item.name));
            QVERIFY2(action, item.name);
            QCOMPARE(action->text(), QString::fromUtf8(item.caption));
        }
    }

    void storedFiguresAreRestored() {
        TempDir home;
        home.write("bdd/bd.ini", "[Сколько распечатано всего листов]\r\nравно=750\r\n"
                                 "[Сколько пачек бумаги]\r\nравно=1,5\r\n"
                                 "[Сколько видов принтеров]\r\nравно=3\r\n");
        pt::ServerCore core(home.path());
        pt::ui::MainWindow window(core);
        window.formCreate();
        QCOMPARE(child<QLabel>(window, "Label5")->text(), QStringLiteral("750"));
        QCOMPARE(child<QLabel>(window, "Label15")->text(), QStringLiteral("1,5"));
        QCOMPARE(child<QLabel>(window, "Label13")->text(), QStringLiteral("3"));
        QCOMPARE(child<QLabel>(window, "Label7")->text(), QStringLiteral("0"));
    }

    void aFailingStepIsShownAndTheRestSkipped() {
        TempDir home;
        home.write("bdd", "a file where the folder should be");
        home.write("bdd_stat/.keep", "");
        pt::ServerCore core(home.path());
        pt::ui::MainWindow window(core);
        pt::ui::MessageRecorder messages;
        window.formCreate();
        QCOMPARE(messages.messages().size(), std::size_t{1});
        QVERIFY(window.windowTitle() != QStringLiteral("pagetally server ver. 1.11"));
        QVERIFY(!QFile::exists(QString::fromStdString((home / "bdd_stat" / "bdd_stat.db").string())));
    }

    void ctrlDeleteAsksAndDeletesOnlyTheGridRow() {
        TempDir home;
        home.write("bdd/bd.ini", "[pc1_HP]\r\nkoments=keep me\r\n");
        pt::ServerCore core(home.path());
        pt::ui::MainWindow window(core);
        window.formCreate();
        auto& table = core.store().printers();
        table.append({"1", "pc1", "HP", "", "100", "0", "0", "0", ""});
        table.append({"2", "pc2", "Canon", "", "5", "0", "0", "0", ""});
        auto* grid = child<QTableView>(window, "DBGrid1");
        QTRY_COMPARE(grid->model()->rowCount(), 2);
        grid->setCurrentIndex(grid->model()->index(0, 1));
        {
            pt::ui::MessageRecorder refuse(false);
            QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
            QCOMPARE(refuse.messages(), std::vector<QString>{QStringLiteral("Delete record?")});
            QCOMPARE(table.rowCount(), 2);
        }
        pt::ui::MessageRecorder confirm(true);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(table.rowCount(), 1);
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(grid->model()->index(0, 1).data().toString(), QStringLiteral("pc2"));
        QCOMPARE(QString::fromStdString(core.store().sideFile().readString("pc1_HP", "koments")),
                 QStringLiteral("keep me"));
    }

    void statusBarShowsTheFtpServer() {
        TempDir home;
        home.write("system.ini", "[ftp_server]\r\nactive=true\r\nport=0\r\n");
        pt::ServerCore core(home.path());
        pt::ui::MainWindow window(core);
        window.formCreate();
        auto* status = child<QLabel>(window, "FtpStatus");
        QTRY_VERIFY2(status->text().contains("0.0.0.0:"), qPrintable(status->text()));
        core.ftp().stop();
        QTRY_COMPARE(status->text(), QStringLiteral("FTP: stopped"));
    }

    void loadButtonRefillsTheGridAndMovesTheBar() {
        TempDir home;
        home.write("data/pc1/HP.txt", "100\r\n");
        home.write("data/pc2/Canon.txt", "650\r\n");
        home.write("data/pc2/Bad.txt", "x1\r\n");
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        core.settings().setText(pt::SettingsField::Edit6, (home / "data").string());
        auto* gauge = child<QProgressBar>(window, "Gauge1");
        QSignalSpy values(gauge, &QProgressBar::valueChanged);
        pt::ui::MessageRecorder messages;
        QTest::mouseClick(child<QPushButton>(window, "Button13"), Qt::LeftButton);
        QVERIFY(!window.isLoading());
        QCOMPARE(child<QTableView>(window, "DBGrid1")->model()->rowCount(), 2);
        QCOMPARE(child<QLabel>(window, "Label5")->text(), QStringLiteral("750"));
        QCOMPARE(child<QLabel>(window, "Label15")->text(), QStringLiteral("1,5"));
        QCOMPARE(child<QLabel>(window, "Label9")->text(), QStringLiteral("2"));
        QVERIFY(gauge->isHidden());
        QList<int> seen;
        for (const auto& v : values)
            seen << v.at(0).toInt();
        QVERIFY2(seen.size() >= 8 && seen.first() == 10 && seen.last() == 100 && seen.contains(50) &&
                     seen.contains(80),
                 qPrintable(QString("bar values: %1").arg(QVariant::fromValue(seen).toString())));
        QCOMPARE(messages.messages().size(), std::size_t{1});
        QVERIFY(messages.messages()[0].contains("Bad.txt"));
        QVERIFY(messages.messages()[0].contains("'x1' is not a valid integer value"));
    }

    void loadWithoutDataFolderOpensTheSettings() {
        TempDir home;
        home.write("bdd/bd.ini", "[Сколько распечатано всего листов]\r\nравно=42\r\n");
        pt::ServerCore core(home.path(), pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(core);
        window.formCreate();
        core.settings().setText(pt::SettingsField::Edit6, (home / "missing").string());
        int settingsShown = 0;
        window.setShowSettings([&] { ++settingsShown; });
        pt::ui::MessageRecorder messages;
        QTest::mouseClick(child<QPushButton>(window, "Button13"), Qt::LeftButton);
        QCOMPARE(messages.messages(), std::vector<QString>{QStringLiteral("Не обнаружена папка с данными")});
        QCOMPARE(settingsShown, 1);
        QCOMPARE(child<QLabel>(window, "Label5")->text(), QStringLiteral("42"));
        QVERIFY(child<QProgressBar>(window, "Gauge1")->isHidden());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
