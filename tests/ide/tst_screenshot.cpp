// A picture of the main window with a Spin file open and just compiled (the
// toolbar above, the directory panel beside the editor showing the file's
// folder, the compile's line in the status bar), for a person to look at.  Under a plain offscreen run the test re-runs itself inside a virtual
// X server (xvfb-run) when one is installed, so the picture shows real
// fonts and decorations; the PNG goes to a temporary folder that is kept.
#include "DirectoryTreeview.h"
#include "qonmain.h"
#include "temp_dir.h"

#include <Qsci/qsciscintilla.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestScreenshot : public QObject {
    Q_OBJECT
private slots:
    void mainWindowWithASpinFile()
    {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        Tqonmainform window;
        window.setNoticeHook([](const QString &) {});
        window.FormLoad();
        window.settings().lineNumbers = true;
        const QString source = QString::fromStdString((corpusDir() / "lib" / "Clock.spin").string());
        const QString file = home.filePath("Clock.spin");
        if (!QFile::copy(source, file)) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("CON\n  _clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000\n\nPUB main\n  dira[16]~~\n");
        }
        window.MenuNewClick(nullptr);
        window.OpenFile(file);
        window.selectFolder(home.path());
        window.resize(900, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        QTRY_COMPARE(window.directoryTree()->SelectedPath(), home.path());
        QTRY_COMPARE(window.fileList()->count(), 1);
        QCOMPARE(window.tabCount(), 2);
        QVERIFY(!window.tab(1)->Editor->text().isEmpty());
        QVERIFY(window.Compile(0, 1));
        QVERIFY(window.statusLabel("StatusMessage")->text().startsWith("Compiled: "));
        QTest::qWait(100);

        const QString folder = QDir::tempPath() + "/qon-screenshots";
        QVERIFY(QDir().mkpath(folder));
        const QString png = folder + "/mainwindow-" + QGuiApplication::platformName() + ".png";
        const QImage image = window.grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(png));
        qInfo("screenshot: %s", qPrintable(png));
    }
};

int main(int argc, char **argv)
{
    // Re-run under a virtual X server once, when there is one to use.
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == "offscreen" && !xvfb.isEmpty() &&
        !qEnvironmentVariableIsSet("QON_SCREENSHOT_CHILD")) {
        QStringList args{"-a", QString::fromLocal8Bit(argv[0])};
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        // The child leaves this file behind once it runs, which tells a
        // failing test apart from an X server that never came up.
        QTemporaryDir markerDir;
        const QString marker = markerDir.filePath("started");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QON_SCREENSHOT_CHILD", marker);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(xvfb, args);
        if (child.waitForStarted() && child.waitForFinished(120000) && child.exitStatus() == QProcess::NormalExit &&
            QFile::exists(marker))
            return child.exitCode();
        // No usable X server: fall through and take the picture offscreen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsSet("QON_SCREENSHOT_CHILD")) {
        QFile marker(qEnvironmentVariable("QON_SCREENSHOT_CHILD"));
        if (marker.open(QIODevice::WriteOnly))
            marker.close();
    }
    QApplication app(argc, argv);
    TestScreenshot test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_screenshot.moc"
