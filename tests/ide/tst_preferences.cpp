// The compiler and IDE preference dialogs from the Tools menu: their values
// reach ".qon.ini" however the dialog closes, their effects show at once
// (editor font, tab width and stops, colours, the recovery timer, the tree
// roots, the PropBasic compiler), ranges hold and the font check speaks up.
#include "CompilerPref.h"
#include "DirectoryTreeview.h"
#include "PortConfig.h"
#include "ideprefs.h"
#include "scripted_window.h"

#include <Qsci/qscilexer.h>

#include <QCheckBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

namespace {

const char *const kStandIn = QON_PROPBASIC_STANDIN;

// Returns the tab titles of PageControl1, or an empty list if the dialog has none.
QStringList pageTitles(const QDialog &dialog)
{
    QStringList titles;
    const auto *pages = dialog.findChild<QTabWidget *>("PageControl1");
    for (int i = 0; pages && i < pages->count(); ++i)
        titles << pages->tabText(i);
    return titles;
}

// A font family the machine has, other than the one the editor starts with.
QString someInstalledFamily()
{
    const QStringList families = QFontDatabase::families();
    // Falls back to "Sans" only when the font database lists no families.
    return families.isEmpty() ? QString("Sans") : families.front();
}

// The window with one Spin tab; `onIdePrefs` plays the user in the IDE
// preferences dialog, `onCompilerPrefs` in the compiler preferences.
struct TPrefsRig : TScriptedWindow {
    std::function<void(TFIdePrefs &)> onIdePrefs;
    std::function<void(TCompilerPrefs &)> onCompilerPrefs;

    explicit TPrefsRig(const QByteArray &ini = {}) : TScriptedWindow(ini)
    {
        window->setIdePrefsHook([this](TFIdePrefs &d) {
            d.hooks().editorCharWidth = [](const std::optional<QFont> &) { return 8; };
            if (onIdePrefs)
                onIdePrefs(d);
        });
        window->setCompilerPrefsHook([this](TCompilerPrefs &d) {
            if (onCompilerPrefs)
                onCompilerPrefs(d);
        });
        // Opens one blank tab so that editor(0) exists in every test.
        window->MenuNewClick(nullptr);
        window->show();
    }
    QByteArray iniAfterExit()
    {
        answers = {QMessageBox::No, QMessageBox::No}; // typed text is not kept
        window->close();
        // Read after close(), once the window has written its settings to the rig's folder.
        return readFile(path(".qon.ini"));
    }
};

template <typename T>
T *child(QDialog &dialog, const char *name)
{
    return dialog.findChild<T *>(name);
}

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void menuItemsOpenTheDialogs()
    {
        TPrefsRig rig;
        QStringList opened;
        rig.onIdePrefs = [&](TFIdePrefs &d) { opened << d.windowTitle() + ": " + pageTitles(d).join(", "); };
        rig.onCompilerPrefs = [&](TCompilerPrefs &d) { opened << d.windowTitle() + ": " + pageTitles(d).join(", "); };
        for (const char *name : {"MenuPreferencesCompiler", "MenuIdePrefs"}) {
            QAction *item = rig.window->action(name);
            QVERIFY2(item->isEnabled(), name);
            item->trigger();
        }
        QCOMPARE(opened, QStringList({"Compiler Preferences: Search Paths, Optimisations, Options",
                                      "IDE Preferences: Editor Paths, Fonts and Colours, IDE Preferences, Tab Stops, "
                                      "PropBasic"}));
    }

    void compilerPreferencesReachTheSettingsFile()
    {
        TPrefsRig rig;
        rig.onCompilerPrefs = [](TCompilerPrefs &d) {
            // Project optimisations stay hidden in this dialog, and high-speed download starts
            // checked.
            QVERIFY(!child<QCheckBox>(d, "ProjectOptimisations")->isVisibleTo(&d));
            QVERIFY(child<QCheckBox>(d, "HighSpeedDownload")->isChecked());
            // The folder chooser returns a fixed path, so AddPath adds /opt/spin without showing a
            // dialog.
            d.setFolderChooser([] { return QString("/opt/spin"); });
            child<QPushButton>(d, "AddPath")->click();
            auto *optimisations = child<QListWidget>(d, "Optimisations");
            // Rows 1 and 3 set bits 1<<1 and 1<<3, so the flags are 2 | 8 = 10, the
            // OptimiseFlags=10 line expected below.
            optimisations->item(1)->setCheckState(Qt::Checked);
            optimisations->item(3)->setCheckState(Qt::Checked);
            child<QCheckBox>(d, "HighSpeedDownload")->setChecked(false);
            child<QCheckBox>(d, "DoWarn")->setChecked(true);
            d.reject(); // Close or Escape: the values still count
        };
        rig.window->MenuPreferencesCompilerClick();
        QCOMPARE(rig.window->settings().optimiseFlags, 2 | 8);
        // With high-speed download unchecked, the download rate is expected to be 115200.
        QCOMPARE(rig.window->settings().downloadBaud(), 115200);
        const QByteArray ini = rig.iniAfterExit();
        const QStringList failing =
            failingRows({"OptimiseFlags=10\n", "HighSpeedDownload=0\n", "WarnMessage=1\n", "InfoMessage=0\n",
                         "CompilerSearchPath=/opt/spin\n"},
                        [&](const char *line) { return ini.contains(line); });
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
    }

    void idePreferencesApplyAtOnceAndReachTheSettingsFile()
    {
        TPrefsRig rig;
        const QString family = someInstalledFamily();
        bool timerStoppedMeanwhile = false;
        rig.onIdePrefs = [&](TFIdePrefs &d) {
            timerStoppedMeanwhile = !rig.window->autoSaveTimer()->isActive();
            d.hooks().chooseFont = [&](const QFont &) { return std::optional(QFont(family, 17)); };
            // Only the dialog titled "Select Editor Background Colour" gets 0x10/0x20/0x30; every
            // other colour request gets red.
            d.hooks().chooseColour = [](const QColor &, const QString &title) {
                return std::optional(title == "Select Editor Background Colour" ? QColor(0x10, 0x20, 0x30)
                                                                                 : QColor(Qt::red));
            };
            d.editorFontClick();
            d.editorColourClick();
            child<QSpinBox>(d, "TabSize")->setValue(4);
            child<QLineEdit>(d, "CONTabs")->setText("3,9");
            child<QCheckBox>(d, "TimedSave")->setChecked(true);
            child<QSpinBox>(d, "SaveInterval")->setValue(3);
            child<QCheckBox>(d, "SaveBeforeCompile")->setChecked(true);
            d.close(); // the window's close button keeps the changes
        };
        rig.window->action("MenuIdePrefs")->trigger();
        QVERIFY(timerStoppedMeanwhile);
        QsciScintilla *e = rig.editor(0);
        const QFont shown = e->lexer() ? e->lexer()->defaultFont(0) : e->font();
        QCOMPARE(shown.pointSize(), 17);
        QCOMPARE(e->tabWidth(), 4);
        QVERIFY(rig.window->autoSaveTimer()->isActive());
        // The interval is set in minutes and the timer counts milliseconds: 3 minutes × 60000 =
        // 180000 ms.
        QCOMPARE(rig.window->autoSaveTimer()->interval(), 3 * 60000);
        // The line-number gutter is sized for the new font.
        const int narrowGutter = [&] {
            TPrefsRig small;
            small.window->action("MenuLineNumbers")->trigger();
            return small.editor(0)->marginWidth(0);
        }();
        rig.window->action("MenuLineNumbers")->trigger();
        QVERIFY(e->marginWidth(0) > narrowGutter);
        e->setText("CON\nx\n");
        e->setCursorPosition(1, 0);
        // A Tab at column 0 on the line after CON moves to the first CON stop, 3, so the line gets
        // three spaces.
        QTest::keyClick(e, Qt::Key_Tab);
        QCOMPARE(e->text(1), QString("   x\n")); // the new first CON stop
        const QByteArray ini = rig.iniAfterExit();
        const QStringList failing = failingRows(
            {QByteArray("EditorFontSize=17\n"), "EditorFontName=" + family.toUtf8() + "\n",
             QByteArray("TabWidth=4\n"), QByteArray("CONTabs=3,9\n"), QByteArray("RecoverySaveTimer=3\n"),
             QByteArray("SaveBeforeCompile=1\n"), QByteArray("EditorColour=3153936\n")},
            [&](const QByteArray &line) { return ini.contains(line); });
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
    }

    void valuesOutsideTheRangesAreRefused()
    {
        // The saved values are out of range. 500 shows as 120 and 40 as 16, while setting 1 and 0
        // gives 2 and 1, so the spin boxes hold 2..120 and 1..16.
        TPrefsRig rig("[Main]\nRecoverySaveTimer=500\n[Editor]\nTabWidth=40\n");
        QStringList shown;
        rig.onIdePrefs = [&](TFIdePrefs &d) {
            auto *interval = child<QSpinBox>(d, "SaveInterval");
            auto *tabSize = child<QSpinBox>(d, "TabSize");
            shown << QString::number(interval->value()) << QString::number(tabSize->value());
            interval->setValue(1);
            tabSize->setValue(0);
            shown << QString::number(interval->value()) << QString::number(tabSize->value());
            // From "8,x,24" only 8 is kept: the bad entry and everything after it are dropped, and
            // no notice is raised.
            child<QLineEdit>(d, "DATTabs")->setText("8,x,24");
        };
        rig.window->MenuIdePrefsClick();
        QCOMPARE(shown, QStringList({"120", "16", "2", "1"}));
        QCOMPARE(rig.window->settings().recoverySaveTimer, 2);
        QCOMPARE(rig.window->settings().tabWidth, 1);
        QCOMPARE(rig.window->settings().datTabs, std::vector<int>({8}));
        QVERIFY(rig.notices.isEmpty()); // a bad tab-stop field says nothing

        // With no saved settings the recovery timer is off: the interval box shows 5 but is
        // disabled, and the stored value is 0.
        TPrefsRig off;
        off.onIdePrefs = [&](TFIdePrefs &d) {
            QCOMPARE(child<QSpinBox>(d, "SaveInterval")->value(), 5);
            QVERIFY(!child<QSpinBox>(d, "SaveInterval")->isEnabled());
        };
        off.window->MenuIdePrefsClick();
        QCOMPARE(off.window->settings().recoverySaveTimer, 0);
        QVERIFY(!off.window->autoSaveTimer()->isActive());
    }

    void treeRootsChangeTheTree()
    {
        TPrefsRig rig;
        QTemporaryDir extra;
        QDir(extra.path()).mkpath("inner");
        rig.window->selectFolder(extra.filePath("inner"));
        // rootsChanged turns true only once a root is added; the tree then rebuilds with the new
        // root as its second top-level item.
        rig.onIdePrefs = [&](TFIdePrefs &d) {
            QVERIFY(!d.rootsChanged());
            d.hooks().chooseFolder = [&](const QString &) { return extra.path(); };
            d.addRootClick();
            QVERIFY(d.rootsChanged());
        };
        rig.window->MenuIdePrefsClick();
        TDirectoryTreeview *tree = rig.window->directoryTree();
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(1)->text(0), QString("Default"));
        // QTRY_COMPARE waits for the rebuilt tree to select the folder chosen before the dialog
        // again.
        QTRY_COMPARE(tree->SelectedPath(), extra.filePath("inner"));
        // Roots are stored as name,path pairs, here Root,/ followed by Default and the added
        // folder.
        QVERIFY(rig.iniAfterExit().contains("TreeRoots=Root,/,Default," + extra.path().toUtf8() + "\n"));
    }

    // The first pick passes the probe and raises one version notice. The text file that follows is
    // refused without a notice, so the first compiler stays set.
    void propBasicCompilerIsProbedBeforeItIsTaken()
    {
        TPrefsRig rig;
        QTemporaryDir dir;
        const QString notACompiler = dir.filePath("notes.txt");
        writeFile(notACompiler, "hello");
        rig.onIdePrefs = [&](TFIdePrefs &d) {
            d.hooks().chooseFile = [&](const QString &) { return QString(kStandIn); };
            d.propBasicBrowseClick();
            d.hooks().chooseFile = [&](const QString &) { return notACompiler; };
            d.propBasicBrowseClick();
        };
        rig.window->MenuIdePrefsClick();
        QCOMPARE(rig.notices.size(), 1);
        QVERIFY2(rig.notices.front().startsWith("Found PropBasic compiler Version : PropBasic Version 00.01.48"),
                 qPrintable(rig.notices.front()));
        QCOMPARE(rig.window->settings().compilerBinary, QString(kStandIn));
        QVERIFY(rig.window->propBasicAvailable());
    }

    void parallaxFontCheck()
    {
        TPrefsRig rig;
        rig.onIdePrefs = [&](TFIdePrefs &d) {
            // A width of 1 with the font against 8 without it triggers the broken-font notice. The
            // name then falls back to Sans while the chosen size 14 is kept.
            d.hooks().editorCharWidth = [](const std::optional<QFont> &font) { return font ? 1 : 8; };
            d.hooks().chooseFont = [](const QFont &) { return std::optional(QFont("Parallax", 14)); };
            d.editorFontClick();
        };
        rig.window->MenuIdePrefsClick();
        QCOMPARE(rig.notices.size(), 1);
        QVERIFY(rig.notices.front().startsWith("Your \"Parallax.ttf\" font file is badly broken."));
        QCOMPARE(rig.window->settings().editorFontName, QString("Sans"));
        QCOMPARE(rig.window->settings().editorFontSize, 14);

        rig.notices.clear();
        rig.onIdePrefs = [&](TFIdePrefs &d) {
            // A width of 2 leads to the other notice, the workaround message.
            d.hooks().editorCharWidth = [](const std::optional<QFont> &) { return 2; };
            d.hooks().chooseFont = [](const QFont &) { return std::optional(QFont("Parallax", 14)); };
            d.editorFontClick();
        };
        rig.window->MenuIdePrefsClick();
        QCOMPARE(rig.notices.size(), 1);
        QVERIFY(rig.notices.front().startsWith("We seem to have encountered a FATAL font error. Implementing workaround\n"));
    }

    void portsAndIndividualPorts()
    {
        TPrefsRig rig;
        // Stands in for running the port window: it returns true with /dev/ttyUSB7 chosen.
        rig.window->setPortConfigHook([](TPortConfig &config) {
            config.setSelectedPort("/dev/ttyUSB7");
            return true;
        });
        rig.onIdePrefs = [](TFIdePrefs &d) {
            child<QPushButton>(d, "ConfigurePorts")->click();
            child<QCheckBox>(d, "IndividualPorts")->setChecked(true);
        };
        rig.window->MenuIdePrefsClick();
        // One chosen port sets both the download override and the terminal override, and
        // Individual Ports makes the assign-port menu item visible.
        QCOMPARE(rig.window->settings().overrideDevice, QString("/dev/ttyUSB7"));
        QCOMPARE(rig.window->settings().terminalDeviceOverride, QString("/dev/ttyUSB7"));
        QVERIFY(rig.window->settings().individualPorts);
        QVERIFY(rig.window->action("MenuPop2AssignProp")->isVisible());
    }
};

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
