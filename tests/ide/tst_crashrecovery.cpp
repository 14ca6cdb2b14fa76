// The real crash, end to end: the real qon binary edits a UTF-16 file and a
// new tab, compiles once and is killed with SIGKILL; the next start brings
// both tabs back byte for byte and says so.  A generic Qt plugin
// (driver/qon_test_driver.cpp) plays the user inside the binary.
#include "ide_test_util.h"
#include "Recovery.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

constexpr int kStepTimeoutMs = 60000; // a loaded build machine starts qon slowly

struct TRun {
    QProcess process;
    QString log;
};

class TQonRuns {
public:
    TQonRuns() { writeFile(home.filePath(".qon.ini"), "[Main]\nLineNumbers=1\n"); }

    // Starts qon with `arguments`, its driver in `phase`; waits until the
    // driver logged `last` and kills qon the hard way.
    QStringList run(const QString &phase, const QStringList &arguments, const QString &last)
    {
        const QString log = home.filePath(phase + ".log");
        QProcess qon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("QON_INSTANCE_DIR", instances.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_PLUGIN_PATH", QON_TEST_PLUGIN_DIR);
        env.insert("QT_QPA_GENERIC_PLUGINS", "qondriver");
        env.insert("QON_DRIVER_PHASE", phase);
        env.insert("QON_DRIVER_LOG", log);
        qon.setProcessEnvironment(env);
        qon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        qon.start(QON_BINARY, arguments);
        QElapsedTimer clock;
        clock.start();
        QStringList lines;
        while (!lines.contains(last) && qon.state() != QProcess::NotRunning && clock.elapsed() < kStepTimeoutMs) {
            QTest::qWait(50);
            lines = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
        }
        qon.kill(); // SIGKILL
        qon.waitForFinished();
        crashed = qon.exitStatus() == QProcess::CrashExit;
        return lines;
    }

    QTemporaryDir home;
    QTemporaryDir instances;
    bool crashed = false;
};

std::vector<std::pair<QByteArray, QByteArray>> entriesOf(const QByteArray &file)
{
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    const TRecoveryRead read = ParseRecovery(file);
    for (const TRecoveryEntry &e : read.entries)
        entries.emplace_back(e.name, e.text);
    return entries;
}

} // namespace

class TestCrashRecovery : public QObject {
    Q_OBJECT
private slots:
    void killedQonGetsItsTabsBack()
    {
        TQonRuns qon;
        const QString wide = qon.home.filePath("wide.spin");
        const QString source = QString::fromUtf8("' Grüße\nPUB main\n");
        QByteArray utf16("\xFF\xFE", 2);
        for (QChar c : source) {
            utf16 += char(c.unicode() & 0xFF);
            utf16 += char(c.unicode() >> 8);
        }
        QVERIFY(writeFile(wide, utf16));

        const QStringList crashed = qon.run("crash", {wide}, "compiled");
        QVERIFY2(crashed.contains("compiled"), qPrintable(crashed.join(" | ")));
        const QString recovery = qon.home.filePath(".qon.recover");
        const std::vector<std::pair<QByteArray, QByteArray>> expected{
            {wide.toUtf8(), QString::fromUtf8("Zé").toUtf8() + source.toUtf8()},
            {"./Untitled1.spin", "PUB main"}};
        QCOMPARE(entriesOf(readFile(recovery)), expected);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(recovery).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(readFile(wide), utf16); // nothing was saved

        const QStringList restarted = qon.run("inspect", {}, "saved");
        QVERIFY2(restarted.contains("saved"), qPrintable(restarted.join(" | ")));
        QCOMPARE(restarted.first(),
                 QString("message: It would appear we are recovering from a crash.\\nWe recovered 2 Unsaved files"));
        QVERIFY(restarted.contains("tab: *wide.spin"));
        QVERIFY(restarted.contains("tab: *Untitled1.spin"));
        QCOMPARE(restarted.filter("tab: ").size(), 2); // no extra untitled tab
        // The restored tabs, written out again by the new qon, hold the very
        // bytes the killed one had.
        QCOMPARE(entriesOf(readFile(recovery)), expected);
    }

    void crashMeEndsQonWithoutTouchingAFile()
    {
        TQonRuns qon;
        const QString source = qon.home.filePath("a.spin");
        writeFile(source, "PUB main\n");
        const QByteArray settings = readFile(qon.home.filePath(".qon.ini"));
        const QStringList lines = qon.run("crashme", {source}, "never logged");
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(" | ")));
        QVERIFY(qon.crashed);
        QCOMPARE(readFile(source), QByteArray("PUB main\n"));
        QCOMPARE(readFile(qon.home.filePath(".qon.ini")), settings); // not written on the way out
        QVERIFY(!QFile::exists(qon.home.filePath(".qon.recover")));
    }
};

QTEST_GUILESS_MAIN(TestCrashRecovery)
#include "tst_crashrecovery.moc"
