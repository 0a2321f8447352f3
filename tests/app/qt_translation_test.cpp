// Qt Test: Qt's own texts are Russian in the window, as the context menu of a number field shows them.
#include "application.hpp"
#include "spin_edit.hpp"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QtTest>

class QtTranslationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { PrepareApplication(); }

    // The menu that a right click on a number field opens: Qt's editing entries and its stepping entries.
    void NumberFieldContextMenuIsRussian() {
        SpinEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));

        QStringList texts;
        // The menu runs its own event loop; read it and close it from there.
        QTimer::singleShot(0, this, [&texts] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            for (const QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    texts << action->text();
                }
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&edit, &event);

        QVERIFY2(texts.size() >= 8, qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(QStringLiteral("Шаг вв&ерх")), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(QStringLiteral("Шаг вн&из")), qPrintable(texts.join(" | ")));
        // No entry is left in English.
        for (const QString& text : texts) {
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("[а-яА-ЯёЁ]"))), qPrintable(text));
        }
    }
};

QTEST_MAIN(QtTranslationTest)
#include "qt_translation_test.moc"
