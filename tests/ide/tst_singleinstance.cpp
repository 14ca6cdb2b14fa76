// One instance per user: the lock file, the channel, stale endpoints, and
// the hand-over of a file name from a second qon process to the first.
// The second process is this test program started again with
// "--qon-child", which runs qon's real start-up.  HOME and the instance
// folder point at a temporary folder, so a real session is never touched.
#include "ide_test_util.h"
#include "qonapp.h"
#include "qonmain.h"
#include "qonstartup.h"

#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Starts this program again as a second qon ("--qon-child" before `arguments`), with
// `dir` as its HOME and instance folder.
void startQon(QProcess &process, const QString &dir, const QStringList &arguments = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir);
    env.insert("QON_INSTANCE_DIR", dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), QStringList{"--qon-child"} + arguments);
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void secondProcessHandsOverItsFile()
    {
        QTemporaryDir dir;
        qputenv("HOME", dir.path().toUtf8());
        qputenv("QON_INSTANCE_DIR", dir.path().toUtf8());
        const QString id = instanceIdentifier();
        QString message;
        const int fd = CheckLockFile(id, message);
        QVERIFY(fd >= 0);
        QVERIFY(message.isEmpty());

        Tqonmainform window;
        window.setNoticeHook([](const QString &) {});
        window.FormLoad();
        window.startInstanceServer(id);
        QVERIFY(window.uniqueInstance()->isListening());
        window.MenuNewClick(nullptr);

        const QString file = dir.filePath("handed.spin");
        QVERIFY(writeFile(file, "PUB main\n"));

        QProcess child;
        child.setWorkingDirectory(dir.path());
        startQon(child, dir.path(), {"handed.spin"});
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 10000);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()),
                 QString("Another instance of qon is already running\n"));
        QTRY_COMPARE(window.tabCount(), 2);
        QCOMPARE(window.tab(1)->FileName, file);

        // The same file again only selects its tab.
        window.selectTab(0);
        startQon(child, dir.path(), {file});
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 10000);
        QTRY_COMPARE(window.currentTabIndex(), 1);
        QCOMPARE(window.tabCount(), 2);

        // Open here under a relative name, handed over under an absolute one:
        // still the same tab.
        QVERIFY(writeFile(dir.filePath("rel.spin"), {}));
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        window.OpenFile("./rel.spin");
        window.selectTab(0);
        emit window.uniqueInstance()->OnOtherInstance(1, {dir.filePath("rel.spin")});
        QDir::setCurrent(previous);
        QCOMPARE(window.tabCount(), 3);
        QCOMPARE(window.currentTabIndex(), 2);
        ::close(fd);
    }

    void twoQonProcesses()
    {
        QTemporaryDir dir;
        qputenv("QON_INSTANCE_DIR", dir.path().toUtf8());
        const QString id = instanceIdentifier();
        QVERIFY(writeFile(dir.filePath("hello.spin"), "PUB main\n"));

        QProcess first;
        first.setWorkingDirectory(dir.path());
        startQon(first, dir.path());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(channelPath(id)), 10000);

        QProcess second;
        second.setWorkingDirectory(dir.path());
        startQon(second, dir.path(), {"hello.spin"});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(second.readAllStandardOutput()),
                 QString("Another instance of qon is already running\n"));

        // A terminated qon closes its window normally: settings written
        // (with the handed-over file as the most recent one), lock removed.
        QTest::qWait(300);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(readFile(dir.filePath(".qon.ini")).contains("RecentFiles=" + dir.filePath("hello.spin").toUtf8() + "\n"));
        QVERIFY(!QFile::exists(lockFilePath(id)));
    }

    void staleEndpointNeverBlocksAStart()
    {
        QTemporaryDir dir;
        qputenv("QON_INSTANCE_DIR", dir.path().toUtf8());
        const QString id = instanceIdentifier();
        // A crashed instance left its endpoint and lock file behind.
        {
            QLocalServer dead;
            QVERIFY(dead.listen(channelPath(id)));
            dead.close();
        }
        QVERIFY(writeFile(channelPath(id), {}));
        QVERIFY(writeFile(lockFilePath(id), {}));

        QVERIFY(!sendToRunningInstance(id, {"x"}, 500));
        QString message;
        const int fd = CheckLockFile(id, message);
        QVERIFY(fd >= 0);
        QVERIFY(!QFile::exists(channelPath(id)));

        // Even without the lock's clean-up a stale endpoint is replaced.
        QVERIFY(writeFile(channelPath(id), {}));
        TUniqueInstance server;
        server.Identifier = id;
        server.Enabled = true;
        QVERIFY(server.start());
        ::close(fd);
    }

    void lockFileIsNeverFollowedThroughASymlink()
    {
        QTemporaryDir dir;
        qputenv("QON_INSTANCE_DIR", dir.path().toUtf8());
        const QString id = instanceIdentifier();
        const QString target = dir.filePath("victim");
        QVERIFY(QFile::link(target, lockFilePath(id)));
        QString message;
        QCOMPARE(CheckLockFile(id, message), -1);
        QCOMPARE(message, QString("Died trying to open lockfile"));
        QVERIFY(!QFile::exists(target));
    }

    void parametersArriveInOrder()
    {
        QTemporaryDir dir;
        qputenv("QON_INSTANCE_DIR", dir.path().toUtf8());
        QString message;
        const int fd = CheckLockFile(instanceIdentifier(), message); // as the running instance holds it
        QVERIFY(fd >= 0);
        TUniqueInstance server;
        server.Identifier = instanceIdentifier();
        server.Enabled = true;
        QVERIFY(server.start());
        QSignalSpy spy(&server, &TUniqueInstance::OnOtherInstance);
        QProcess child;
        startQon(child, dir.path(), {"-d", "/dev/null", "a b.spin", ""});
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 10000);
        QCOMPARE(child.exitCode(), 0);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 4);
        QCOMPARE(spy.at(0).at(1).toStringList(), QStringList({"-d", "/dev/null", "a b.spin", ""}));
        ::close(fd);
    }

    void versionFromAChildProcess()
    {
        QTemporaryDir dir;
        QProcess child;
        startQon(child, dir.path(), {"-vn"});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()), programVersion() + "\n");
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--qon-child")
        return qonMain(argc - 1, argv + 1);
    QApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_singleinstance.moc"
