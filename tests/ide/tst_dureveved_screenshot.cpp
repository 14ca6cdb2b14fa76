// The DureVeved window on a real (virtual) X display, running against the
// simulated scope: the picture on the screen must show both traces.
//
// Under the usual offscreen run the test starts itself again inside xvfb-run
// and passes or fails with that run; it skips only when no virtual X server
// can be started.  The picture is kept in a temporary folder for a person
// to look at.
#include "simulated_dureveved.h"
#include "udureveved.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr const char *kChildVariable = "QON_SCOPE_SCREENSHOT_CHILD";

// Pixels of exactly `colour` inside `area` of `image`.
int countPixels(const QImage &image, const QRect &area, QRgb colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return count;
}

} // namespace

class TestDureVevedScreenshot : public QObject {
    Q_OBJECT
private slots:
    void tracesOnTheScreen()
    {
        if (!qEnvironmentVariableIsSet(kChildVariable)) {
            runUnderXvfb();
            return;
        }
        // The child got as far as a connected display: tell the parent.
        QFile marker(qEnvironmentVariable(kChildVariable));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));

        TSimulatedDureVeved scope;
        scope.setFrameInterval(std::chrono::milliseconds(10));
        TfDureVeved form;
        form.setLog([](const std::string &) {});
        form.setPortScanHook([&] { return std::vector<std::string>{scope.devicePath()}; });
        form.resize(900, 560);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.MenuPort->actions().value(0)->trigger();
        QVERIFY(form.isConnected());
        form.B_Run->click();
        QVERIFY(QTest::qWaitFor([&] { return form.framesShown() >= 10; }, 5000));
        QTest::qWait(200);

        const QImage screen = form.screen()->grabWindow(form.winId()).toImage();
        QVERIFY(!screen.isNull());
        const qreal ratio = screen.devicePixelRatio();
        const QRect canvas(form.Scope_Canvas->mapTo(&form, QPoint(0, 0)) * ratio,
                           form.Scope_Canvas->size() * ratio);
        QVERIFY(screen.rect().contains(canvas));
        const QString folder = QDir::tempPath() + "/qon-screenshots";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(screen.save(folder + "/dureveved.png"));
        qInfo("screenshot: %s", qPrintable(folder + "/dureveved.png"));

        const int red = countPixels(screen, canvas, qRgb(0xFF, 0x00, 0x00));
        const int blue = countPixels(screen, canvas, qRgb(0x00, 0x00, 0xFF));
        const int yellow = countPixels(screen, canvas, qRgb(0xFF, 0xFF, 0x00));
        const int grey = countPixels(screen, canvas, qRgb(0x80, 0x80, 0x80));
        // Each trace crosses the whole width; the trigger lines cross it too.
        QVERIFY2(red >= canvas.width() / 2, qPrintable(QString("red pixels: %1").arg(red)));
        QVERIFY2(blue >= canvas.width() / 2, qPrintable(QString("blue pixels: %1").arg(blue)));
        QVERIFY2(yellow >= canvas.width() / 2, qPrintable(QString("yellow pixels: %1").arg(yellow)));
        QVERIFY(grey > canvas.width() * canvas.height() / 2);
        QVERIFY(form.UpdateFreq->text().endsWith("Hz"));
        form.Disconnect();
    }

private:
    void runUnderXvfb()
    {
        const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
        if (xvfb.isEmpty())
            QSKIP("xvfb-run is not installed (scripts/install-deps installs it)");
        QTemporaryDir markerDir;
        const QString marker = markerDir.filePath("started");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert(kChildVariable, marker);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(xvfb, {"-a", "-s", "-screen 0 1280x1024x24", QCoreApplication::applicationFilePath(),
                           "tracesOnTheScreen"});
        if (!child.waitForStarted())
            QSKIP("xvfb-run could not be started");
        const bool finished = child.waitForFinished(120000);
        const QByteArray output = child.readAll();
        if (!QFile::exists(marker))
            QSKIP(qPrintable("Xvfb could not start a display: " + QString::fromLocal8Bit(output).trimmed()));
        QVERIFY2(finished, "the run under Xvfb did not finish");
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        qInfo("%s", output.constData());
    }
};

QTEST_MAIN(TestDureVevedScreenshot)
#include "tst_dureveved_screenshot.moc"
