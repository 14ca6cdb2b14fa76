// The command line: options, their texts, and which file is taken.
#include "qonstartup.h"

#include <QtTest>

namespace {

// Names that "exist" for these tests.
bool fakeExists(const QString &path)
{
    // Only these names count as existing. Bare names arrive with "./" in front because the parser
    // adds it, "dir/b.spin" is kept as given, and gone.spin and /dev/nothere are missing.
    return path == "./file.spin" || path == "/dev/ttyUSB0" || path == "./a.spin" || path == "dir/b.spin";
}

// The usage text that -h, an unknown option, -d without a value and a missing file all print; it
// is compared byte for byte, spelling included.
const char kUsage[] = "Program Usage :- qon (Options) Filename[.spin/.binary/.eeprom]\n"
                      " -d <device>   - Overide the device to load to\n"
                      " -h            - Display this help information\n";

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        // stop: the program must end after parsing; output: the text to print; files: the names
        // taken, already completed with "./".
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("files");
        const QString usage = kUsage;
        QTest::newRow("nothing") << QStringList{} << false << "" << "" << QStringList{};
        QTest::newRow("help") << QStringList{"-h"} << true << usage << "" << QStringList{};
        QTest::newRow("unknown option") << QStringList{"-x"} << true << usage << "" << QStringList{};
        QTest::newRow("short version") << QStringList{"-vn"} << true << programVersion() + "\n" << ""
                                       << QStringList{};
        QTest::newRow("device missing") << QStringList{"-d", "/dev/nothere"} << true
                                        << "Device /dev/nothere does not appear to exist\n" << ""
                                        << QStringList{};
        QTest::newRow("device without argument") << QStringList{"-d"} << true << usage << "" << QStringList{};
        QTest::newRow("device") << QStringList{"-d", "/dev/ttyUSB0"} << false << "" << "/dev/ttyUSB0"
                                << QStringList{};
        // The device may also be attached to -d with no space between them.
        QTest::newRow("device attached") << QStringList{"-d/dev/ttyUSB0", "file.spin"} << false << ""
                                         << "/dev/ttyUSB0" << QStringList{"./file.spin"};
        QTest::newRow("bare name gets ./") << QStringList{"file.spin"} << false << "" << ""
                                           << QStringList{"./file.spin"};
        QTest::newRow("path kept") << QStringList{"dir/b.spin"} << false << "" << "" << QStringList{"dir/b.spin"};
        // Only the first name is taken; the rest are ignored.
        QTest::newRow("only the first file") << QStringList{"a.spin", "file.spin"} << false << "" << ""
                                             << QStringList{"./a.spin"};
        // A missing file stops the program with the usage text, yet the name still shows up in
        // files.
        QTest::newRow("missing file") << QStringList{"gone.spin"} << true << usage << "" << QStringList{"./gone.spin"};
        // Options end at the first name, so a -h after it is not read as help.
        QTest::newRow("options end at a name") << QStringList{"file.spin", "-h"} << false << "" << ""
                                               << QStringList{"./file.spin"};
        // "--" ends the options, so the name after it is taken as a file.
        QTest::newRow("double dash") << QStringList{"--", "file.spin"} << false << "" << ""
                                     << QStringList{"./file.spin"};
    }
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, stop);
        QFETCH(QString, output);
        QFETCH(QString, device);
        QFETCH(QStringList, files);
        // The existence check is passed in, so no row looks at the real file system.
        const TCommandLine c = parseCommandLine(args, fakeExists);
        QCOMPARE(c.stop, stop);
        QCOMPARE(c.output, output);
        QCOMPARE(c.device, device);
        QCOMPARE(c.files, files);
    }

    // -v prints one line with the version and the build time and date; only the shape of the time
    // and date is checked.
    void longVersionLine()
    {
        const TCommandLine c = parseCommandLine({"-v"}, fakeExists);
        QVERIFY(c.stop);
        QCOMPARE(c.exitCode, 0);
        const QRegularExpression line("^qon Version " + QRegularExpression::escape(programVersion()) +
                                      " Compiled for i386 Linux at At \\d\\d:\\d\\d:\\d\\d on "
                                      "\\d{4}/\\d\\d/\\d\\d\\n$");
        QVERIFY2(line.match(c.output).hasMatch(), qPrintable(c.output));
    }

    void exitCodes()
    {
        // Help and the version end with 0; an unknown option or a missing file ends with 1.
        QCOMPARE(parseCommandLine({"-h"}, fakeExists).exitCode, 0);
        QCOMPARE(parseCommandLine({"-q"}, fakeExists).exitCode, 1);
        QCOMPARE(parseCommandLine({"gone.spin"}, fakeExists).exitCode, 1);
    }

    void instanceNames()
    {
        // A run of digits followed by an identifier in uppercase UUID form.
        const QString id = instanceIdentifier();
        const QRegularExpression shape("^\\d+[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
        QVERIFY(shape.match(id).hasMatch());
        // With QON_INSTANCE_DIR set to empty, the lock file and the channel go to /tmp and share
        // the instance name; the lock file adds ".lock".
        qputenv("QON_INSTANCE_DIR", "");
        QCOMPARE(lockFilePath(id), "/tmp/tuniqueinstance_" + id + ".lock");
        QCOMPARE(channelPath(id), "/tmp/tuniqueinstance_" + id);
    }
};

// No QApplication is created, because parsing the command line needs no widgets.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
