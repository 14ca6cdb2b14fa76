// The settings file: defaults, key and section order, lists, the integer
// list parser, the recent-list rule and the serial device choice.
#include "ide_test_util.h"
#include "qonsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Settings read from a file that holds `text`, with what reading reported.
struct TReadIni {
    // Tests TQonSettings and its free helpers without any window or QApplication. Each slot reads
    // settings from a file in its own temporary folder, writes them there, or compares toIniText
    // with exact expected text. TReadIni bundles the common read: it writes the given text to a
    // .qon.ini, reads it back, and keeps the resulting settings and the problems read returned.
    // Its written flag tells a failed setup apart from a read result. kDefaultIni is the complete
    // text for default settings, so any change to a default, a key name, a section or the key
    // order shows up as a text difference.
    bool written = false;
    TQonSettings settings;
    QStringList problems;

    // The temporary folder is deleted when the constructor returns, so the settings and problems
    // must already hold what the read produced.
    explicit TReadIni(const QByteArray &text)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(".qon.ini");
        written = writeFile(path, text);
        problems = settings.read(path);
    }
};

// Every key in write order, with its section.
const char kDefaultIni[] =
    "[Main]\n"
    "RecentFiles=\n"
    "RecentProjects=\n"
    "EditorFontName=Parallax\n"
    "EditorFontSize=12\n"
    "TreeRoots=Root,/\n"
    "CompilerPath=\n"
    "CurrentPath=\n"
    "OverrideDevice=\n"
    "InitialDevice=\n"
    "SaveAsUTF8=0\n"
    "SaveBeforeCompile=0\n"
    "StatusBar=1\n"
    "ToolBar=1\n"
    "SyntaxHighlight=1\n"
    "LineNumbers=0\n"
    "EditorColour=16777215\n"
    "EditorFontColour=0\n"
    "EditorAntiAlias=0\n"
    "RecoverySaveTimer=0\n"
    "FilterIndex=1\n"
    "LastNewFile=0\n"
    "OpenFilterIndex=0\n"
    "ProjectFilterIndex=0\n"
    "CompilerSearchPath=\n"
    "\n[Editor]\n"
    "IndividualPorts=0\n"
    "ShowChanges=1\n"
    "TabBehaviour=2\n"
    "TabWidth=8\n"
    "CONTabs=2,8,16,18,32,56,80\n"
    "VARTabs=2,8,22,32,56,64,80\n"
    "OBJTabs=2,8,16,18,32,56,80\n"
    "DATTabs=8,14,24,32,48,56,80\n"
    "PUBTabs=2,4,6,8,10,32,56,80\n"
    "EditMode=1\n"
    "OverrideHighlightColour=0\n"
    "HighlightColour=-2147483635\n"
    "TemplatePath=\n"
    "\n[Compiler]\n"
    "OptimiseFlags=0\n"
    "InfoMessage=0\n"
    "WarnMessage=0\n"
    "HighSpeedDownload=1\n"
    "\n[Project]\n"
    "ProjectName=\n"
    "OpenLastProject=0\n"
    "\n[Terminal1]\n"
    "Preferences=\n"
    "\n[PropBasic]\n"
    "CompilerBinary=\n";

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void missingFileGivesDefaults()
    {
        QTemporaryDir dir;
        TQonSettings s;
        // A missing file is not an error: read reports no problems and every field keeps its
        // default.
        QVERIFY(s.read(dir.filePath(".qon.ini")).isEmpty());
        QCOMPARE(s.editorFontName, QString("Parallax"));
        QCOMPARE(s.editorFontSize, 12);
        QVERIFY(s.syntaxHighlight);
        QVERIFY(!s.lineNumbers);
        QVERIFY(s.statusBar);
        QVERIFY(s.toolBar);
        // HighSpeedDownload defaults to 1, giving 230400 baud; roundTrip turns it off and gets
        // 115200.
        QCOMPARE(s.downloadBaud(), 230400);
        QCOMPARE(int(s.treeRoots.size()), 1);
        QCOMPARE(s.treeRoots[0].title, QString("Root"));
        QCOMPARE(s.treeRoots[0].path, QString("/"));
        // The default root's state "0,1" is kept in memory but not written, as the line
        // TreeRoots=Root,/ in kDefaultIni shows.
        QCOMPARE(s.treeRoots[0].state, QString("0,1"));
        // Geometry starts unset, which is why no Geometry key appears in kDefaultIni.
        QVERIFY(!s.geometry);
    }

    void defaultsAreWrittenInOrder()
    {
        TQonSettings s;
        QCOMPARE(QString::fromUtf8(s.toIniText()), QString::fromUtf8(kDefaultIni));
    }

    void liveErrorMarksAreWrittenOnlyWhenOff()
    {
        TQonSettings s;
        // LiveErrorMarks is on by default and then left out of the text. Only false is written, as
        // LiveErrorMarks=0 under [Editor], and read back.
        QVERIFY(s.liveErrorMarks);
        QVERIFY(!s.toIniText().contains("LiveErrorMarks"));
        s.liveErrorMarks = false;
        QTemporaryDir dir;
        const QString file = dir.filePath("q.ini");
        QVERIFY(s.write(file));
        QVERIFY(readFile(file).contains("[Editor]"));
        QVERIFY(readFile(file).contains("LiveErrorMarks=0\n"));
        TQonSettings back;
        back.read(file);
        QVERIFY(!back.liveErrorMarks);
    }

    void paths()
    {
        // A trailing slash on the home folder must not double the separator.
        QCOMPARE(TQonSettings::settingsPath("/home/ann"), QString("/home/ann/.qon.ini"));
        QCOMPARE(TQonSettings::settingsPath("/home/ann/"), QString("/home/ann/.qon.ini"));
        QCOMPARE(TQonSettings::recoveryPath("/home/ann"), QString("/home/ann/.qon.recover"));
    }

    void roundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(".qon.ini");
        TQonSettings a;
        a.recentFiles = {"/a/one.spin", "/b/two.spin"};
        a.recentProjects = {"/p/x.sprj"};
        a.editorFontSize = 15;
        a.treeRoots = {{"Home", "/home/ann"}, {"Work", "/w"}};
        // Seven numbers here; sixNumberGeometryIsKept shows six are accepted too.
        a.geometry = std::vector<int>{10, 20, 600, 800, 300, 200, 90};
        a.fontGeometry = std::vector<int>{1, 2, 3, 4};
        a.overrideDevice = "/dev/ttyUSB1";
        a.saveAsUTF8 = true;
        a.lineNumbers = true;
        a.individualPorts = true;
        a.editorColour = 0x00102030;
        a.optimiseFlags = 0x21;
        a.tabBehaviour = 0;
        a.datTabs = {4, 12};
        a.highSpeedDownload = false;
        a.terminalPreferences = "115200 8N1";
        a.listingFontSize = 9;
        a.compilerSearchPath = {"/lib/a", "/lib/b"};
        a.compilerBinary = "/usr/bin/propbasic";
        QVERIFY(a.write(path));
        // No ".tmp" file may remain after a successful write.
        QVERIFY(!QFile::exists(path + ".tmp"));

        TQonSettings b;
        QVERIFY(b.read(path).isEmpty());
        QCOMPARE(b.recentFiles, a.recentFiles);
        QCOMPARE(b.recentProjects, a.recentProjects);
        QCOMPARE(b.editorFontSize, 15);
        QCOMPARE(int(b.treeRoots.size()), 2);
        QCOMPARE(b.treeRoots[1].path, QString("/w"));
        QCOMPARE(*b.geometry, *a.geometry);
        QCOMPARE(*b.fontGeometry, *a.fontGeometry);
        QCOMPARE(b.overrideDevice, a.overrideDevice);
        QVERIFY(b.saveAsUTF8 && b.lineNumbers && b.individualPorts);
        QCOMPARE(b.editorColour, a.editorColour);
        QCOMPARE(b.optimiseFlags, 0x21);
        QCOMPARE(b.tabBehaviour, 0);
        QCOMPARE(b.datTabs, a.datTabs);
        QCOMPARE(b.downloadBaud(), 115200);
        QCOMPARE(b.terminalPreferences, a.terminalPreferences);
        QCOMPARE(*b.listingFontSize, 9);
        QCOMPARE(b.compilerSearchPath, a.compilerSearchPath);
        QCOMPARE(b.compilerBinary, a.compilerBinary);
        // Equal texts show that every field, including those not checked one by one above,
        // survives the write and read unchanged.
        QCOMPARE(b.toIniText(), a.toIniText());
    }

    void recentListsAreCutToTen()
    {
        TQonSettings s;
        for (int i = 0; i < 11; ++i)
            s.recentFiles << QString("/f%1.spin").arg(i);
        const QString text = QString::fromUtf8(s.toIniText());
        QVERIFY(text.contains("RecentFiles=/f0.spin,/f1.spin,/f2.spin,/f3.spin,/f4.spin,/f5.spin,"
                              "/f6.spin,/f7.spin,/f8.spin,/f9.spin\n"));
    }

    void listsSplitAtEveryCommaAndSkipEmptyEntries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(".qon.ini");
        TQonSettings a;
        // Commas inside names are not escaped, so "/a,b.spin" is written as is and read back as
        // two entries. The empty entry is dropped on write.
        a.recentFiles = {"/a,b.spin", "", "/c.spin"};
        QVERIFY(a.write(path));
        QVERIFY(readFile(path).contains("RecentFiles=/a,b.spin,/c.spin\n"));
        TQonSettings b;
        b.read(path);
        QCOMPARE(b.recentFiles, QStringList({"/a", "b.spin", "/c.spin"}));
    }

    void unknownSectionsAreDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(".qon.ini");
        // [Extra] is unknown: its key is ignored on read, and the section is gone once the
        // settings are written again.
        QVERIFY(writeFile(path, "[Extra]\nThing=1\n[Main]\nEditorFontSize=14\nStatusBar=0\n"));
        TQonSettings s;
        s.read(path);
        QCOMPARE(s.editorFontSize, 14);
        QVERIFY(!s.statusBar);
        QVERIFY(s.write(path));
        QVERIFY(!readFile(path).contains("Extra"));
    }

    void booleansReadOnlyALeadingOne()
    {
        // Only a value starting with 1 counts as true: "1yes" is true and "true" is false. The
        // lowercase key syntaxhighlight still turns off a setting that defaults to on, so key
        // names match regardless of case.
        const TReadIni ini("[Main]\nLineNumbers=1yes\nStatusBar=true\nsyntaxhighlight=0\n");
        QVERIFY(ini.written);
        const TQonSettings &s = ini.settings;
        QVERIFY(s.lineNumbers);
        QVERIFY(!s.statusBar);
        QVERIFY(!s.syntaxHighlight);
    }

    void badGeometryIsReported()
    {
        const TReadIni ini("[Main]\nGeometry=1,2,x,4,5,6\nFontGeometry=1,,3,4\n");
        QVERIFY(ini.written);
        // Each bad key adds its own problem (the two messages differ in case). Geometry stays
        // unset rather than holding part of the list.
        QCOMPARE(ini.problems, QStringList({"Invalid .ini file", "Invalid .ini File"}));
        QVERIFY(!ini.settings.geometry);
    }

    void sixNumberGeometryIsKept()
    {
        const TReadIni ini("[Main]\nGeometry=10,20,300,400,50,60\n");
        QVERIFY(ini.written);
        QVERIFY(ini.settings.geometry);
        QCOMPARE(int(ini.settings.geometry->size()), 6);
    }

    void integerLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("plain") << "2,8,16" << true << QList<int>{2, 8, 16};
        QTest::newRow("negative") << "-3,4" << true << QList<int>{-3, 4};
        // Characters other than digits and the minus sign are skipped within an item: " 5 " gives
        // 5 and "x6" gives 6.
        QTest::newRow("stray characters dropped") << " 5 ,x6" << true << QList<int>{5, 6};
        // An empty item ends the parse with false but keeps the values read before it.
        QTest::newRow("empty item stops") << "1,,3" << false << QList<int>{1};
        // Empty text fails and yields no values.
        QTest::newRow("empty text") << "" << false << QList<int>{};
    }
    void integerLists()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QList<int>, values);
        std::vector<int> parsed;
        QCOMPARE(parseIntegerList(text, parsed), ok);
        QCOMPARE(QList<int>(parsed.begin(), parsed.end()), values);
    }

    void recentEntryMovesToFront()
    {
        // The list holds "/b" twice. Adding "/b" removes every copy and puts one at the front,
        // while "/a" and "/A" both stay, so matching is case-sensitive.
        QStringList list{"/a", "/b", "/A", "/b"};
        addRecentEntry(list, "/b");
        QCOMPARE(list, QStringList({"/b", "/a", "/A"}));
        addRecentEntry(list, "/new");
        QCOMPARE(list.first(), QString("/new"));
    }

    // A file opened by a bare name must still be found when qon starts in
    // another folder: the list keeps absolute, clean paths.
    void recentEntriesAreAbsolute()
    {
        const QString here = QDir::currentPath();
        QStringList list;
        // Relative names are made absolute against the current folder, so "./blink.spin" and
        // "blink.spin" become one entry instead of two.
        addRecentEntry(list, "./blink.spin");
        QCOMPARE(list, QStringList{here + "/blink.spin"});
        addRecentEntry(list, "blink.spin");
        QCOMPARE(list, QStringList{here + "/blink.spin"});
        // ".." is resolved: "/a/b/../c.spin" becomes "/a/c.spin".
        addRecentEntry(list, "/a/b/../c.spin");
        QCOMPARE(list.first(), QString("/a/c.spin"));
        // An empty path stays empty rather than becoming the current folder.
        QCOMPARE(absolutePath(QString()), QString());
    }

    void devices_data()
    {
        QTest::addColumn<bool>("individual");
        QTest::addColumn<QString>("tabPort");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("expected");
        // getPort takes the tab's port only when ports are kept per tab and that port is set.
        // Otherwise it takes the override device, and last the initial device.
        QTest::newRow("tab port when kept per tab") << true << "/dev/t" << "/dev/o" << "/dev/t";
        QTest::newRow("tab port ignored otherwise") << false << "/dev/t" << "/dev/o" << "/dev/o";
        QTest::newRow("override before initial") << true << "" << "/dev/o" << "/dev/o";
        QTest::newRow("initial last") << false << "" << "" << "/dev/i";
    }
    void devices()
    {
        QFETCH(bool, individual);
        QFETCH(QString, tabPort);
        QFETCH(QString, override);
        QFETCH(QString, expected);
        TQonSettings s;
        s.individualPorts = individual;
        s.overrideDevice = override;
        s.initialDevice = "/dev/i";
        QCOMPARE(s.getPort(&tabPort), expected);
    }

    void setPortUpdatesTheRightDevice()
    {
        TQonSettings s;
        s.individualPorts = true;
        QString tabPort = "/dev/t";
        // With ports kept per tab and a tab port set, only the tab port changes.
        s.setPort(&tabPort, "/dev/new");
        QCOMPARE(tabPort, QString("/dev/new"));
        QVERIFY(s.initialDevice.isEmpty());

        QString empty;
        // An empty tab port updates initialDevice instead and leaves the override alone.
        s.setPort(&empty, "/dev/x");
        QCOMPARE(s.initialDevice, QString("/dev/x"));
        QVERIFY(s.overrideDevice.isEmpty());

        s.overrideDevice = "/dev/o";
        // With no tab (nullptr), both the override and the initial device take the new value.
        s.setPort(nullptr, "/dev/y");
        QCOMPARE(s.overrideDevice, QString("/dev/y"));
        QCOMPARE(s.initialDevice, QString("/dev/y"));
    }

    void unwritableFolderFails()
    {
        TQonSettings s;
        QVERIFY(!s.write("/nonexistent-folder-for-qon/.qon.ini"));
    }
};

// No QApplication is created, since none of these tests needs widgets.
QTEST_APPLESS_MAIN(TestSettings)
#include "tst_settings.moc"
