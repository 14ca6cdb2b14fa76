#include "qonmain.h"

#include <QMenuBar>
#include <QtTest>

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void showsTitleAndMenus()
    {
        Tqonmainform window;
        window.show();
        QCOMPARE(window.windowTitle(), QString("qon"));
        QStringList titles;
        for (QAction *action : window.menuBar()->actions())
            titles << action->text().remove('&');
        for (const char *expected : {"File", "Edit", "View", "Compile", "Help"})
            QVERIFY2(titles.contains(expected), expected);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
