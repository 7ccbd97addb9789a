// Real message boxes, as the user answers them: Qt's buttons in Russian.

#include "common/ui/MessageBox.h"
#include "common/ui/Translation.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class MessageBoxTest : public QObject {
    Q_OBJECT

    // Presses the button of the box that opens next whose text is `press`, after noting every button's text.
    static void answerNextBox(QStringList& buttons, const QString& press) {
        // singleShot with a zero delay queues the lambda, so it runs only once question() has
        // opened its box and entered the modal event loop; `buttons` is captured by reference,
        // which holds because question() blocks until the box is answered.
        QTimer::singleShot(0, [&buttons, press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // If no modal QMessageBox is active when the lambda fires, nothing is pressed or
            // recorded.
            if (!box)
                return;
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                // The '&' mnemonic markers are stripped before both the record and the compare, so
                // "&Да" matches "Да".
                buttons << b->text().remove('&');
                if (b->text().remove('&') == press)
                    chosen = b;
            }
            if (chosen)
                chosen->click();
            else
                box->reject();
        });
    }

private slots:
    void initTestCase() { QVERIFY(pt::ui::installRussianTranslation()); }

    void questionAsksYesOrNoInRussian() {
        const struct {
            const char* press;
            bool answer;
        } cases[] = {{"Да", true}, {"Нет", false}};
        for (const auto& c : cases) {
            QStringList buttons;
            answerNextBox(buttons, QString::fromUtf8(c.press));
            QCOMPARE(pt::ui::MessageBox::question(nullptr, QStringLiteral("Delete record?")), c.answer);
            // Sorting makes the compare independent of the order in which the box lays out its
            // buttons.
            buttons.sort();
            QCOMPARE(buttons, QStringList({QStringLiteral("Да"), QStringLiteral("Нет")}));
        }
    }
};

QTEST_MAIN(MessageBoxTest)
#include "MessageBoxTest.moc"
