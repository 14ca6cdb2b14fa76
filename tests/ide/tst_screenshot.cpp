// A picture of the main window with a Spin file open and just compiled (the
// toolbar above, the directory panel beside the editor showing the file's
// folder, the compile's line in the status bar), for a person to look at.  Under a plain offscreen run the test re-runs itself inside a virtual
// X server (xvfb-run) when one is installed, so the picture shows real
// fonts and decorations; the PNG goes to a temporary folder that is kept.
#include "DirectoryTreeview.h"
#include "LiveEditing.h"
#include "qonmain.h"
#include "temp_dir.h"

#include <Qsci/qsciscintilla.h>

#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSignalSpy>
#include <QToolTip>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// A main window as the pictures show it: HOME in a folder of its own, line numbers on.
struct TPictureWindow {
    QTemporaryDir home;
    std::unique_ptr<Tqonmainform> window;
    TPictureWindow()
    {
        qputenv("HOME", home.path().toUtf8());
        window = std::make_unique<Tqonmainform>();
        window->setNoticeHook([](const QString &) {});
        window->FormLoad();
        window->settings().lineNumbers = true;
    }
};
} // namespace

class TestScreenshot : public QObject {
    Q_OBJECT
private slots:
    void mainWindowWithASpinFile()
    {
        TPictureWindow picture;
        Tqonmainform &window = *picture.window;
        const QTemporaryDir &home = picture.home;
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
        QVERIFY(window.Compile(TCompileMode::Compile, 1));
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

    // The editor while typing: an error squiggle from the background check, the outline
    // panel, and the hover over a constant with its value.
    void liveMarksOutlineAndHover()
    {
        TPictureWindow picture;
        Tqonmainform &window = *picture.window;
        const QTemporaryDir &home = picture.home;
        const QString file = home.filePath("Blinker.spin");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("CON\n  _clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000\n  Rate = _xinfreq / 4 + 12\n"
                "  Gain = 1.25\n  #16, LedA, LedB\n\nVAR\n  long count\n\n"
                "' Blinks the two LEDs for ever.\nPUB main\n  dira[LedA..LedB]~~\n  repeat\n"
                "    outa[LedA] := count\n    waitcnt(Rate + cnt)\n    count++\n\n"
                "PRI toggle(pin)\n  !outa[pin]\n\nDAT\ntable   long 1, 2, 3\n");
        f.close();
        window.OpenFile(file);
        window.resize(1000, 640);
        window.show();
        window.liveEditing()->outlineDock()->show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QsciScintilla *editor = window.tab(0)->Editor;
        QSignalSpy checked(window.liveEditing(), &TLiveEditing::checked);
        editor->insertAt("    cuont++\n", 17, 0);
        QVERIFY(checked.wait(5000));
        QCOMPARE(window.liveEditing()->marks(editor).size(), std::size_t(1));
        const long position = editor->positionFromLineIndex(15, 13);
        const QString hover = window.liveEditing()->hoverText(editor, static_cast<int>(position));
        QVERIFY(hover.startsWith("CON Rate = 1250012"));
        const int x = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position));
        const int y = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position));
        QToolTip::showText(editor->viewport()->mapToGlobal(QPoint(x, y + 12)), hover, editor);
        QTest::qWait(300);

        const QString folder = QDir::tempPath() + "/qon-screenshots";
        QVERIFY(QDir().mkpath(folder));
        const QString png = folder + "/live-" + QGuiApplication::platformName() + ".png";
        // The tooltip is a window of its own: it is drawn into the window's picture where
        // it stands on the screen.
        QImage image = window.grab().toImage();
        QVERIFY(!image.isNull());
        QPainter painter(&image);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                painter.drawImage(top->pos() - window.mapToGlobal(QPoint(0, 0)), top->grab().toImage());
        painter.end();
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
