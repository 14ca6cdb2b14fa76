// Projects: the .sprj format, opening, saving, closing and reopening a
// project with its tabs, top lines, folds, devices and options, the Project
// menu, the project options dialog and the pre-compile command.
#include "compiler.h"
#include "CompilerPref.h"
#include "PreCompile.h"
#include "ProjectFile.h"
#include "scripted_window.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>

namespace {

// A Spin file of `lines` lines whose blocks start at lines 1 (CON), 4 and 6 (PUB).
QByteArray spinSource(int lines)
{
    QByteArray text = "CON\n  a = 1\n  b = 2\nPUB main\n  repeat\nPUB other\n";
    for (int i = 7; i <= lines; ++i)
        text += "  a := " + QByteArray::number(i) + "\n";
    return text;
}

// Gives the 1-based document line shown at the top of the editor. The first visible display line
// is converted to a document line so that folded blocks above it do not shift the number.
int topLine(QsciScintilla *editor)
{
    // Scintilla counts from 0, so the +1 matches the 1-based TopLine values written to the project
    // file.
    return int(editor->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                      editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE))) + 1;
}

// Takes a 1-based line. The line is folded when its fold header is not expanded, and a line that
// heads no fold reads as not folded.
bool folded(QsciScintilla *editor, int line)
{
    // Converts to Scintilla's 0-based line before asking whether the fold is expanded.
    return !editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDEXPANDED, line - 1);
}

// A shown main window (line numbers and per-tab devices on) whose options
// dialog is scripted too and whose compiles are counted.
struct TRig : TScriptedWindow {
    // Runs inside the project options dialog hook, so a test can fill the dialog's widgets before
    // the window reads them back. When it is empty, the dialog is left as it is.
    std::function<void(TCompilerPrefs &)> onOptions;
    // Counts compile windows that were created. A value of 0 after Compile shows the pre-compile
    // step stopped the build before the Spin compiler ran.
    int compiles = 0;
    QStringList told; // the compile windows' messages

    // The default settings turn on line numbers, and IndividualPorts gives each tab its own
    // device, which the saved DeviceName entry depends on.
    explicit TRig(const QByteArray &ini = "[Main]\nLineNumbers=1\n[Editor]\nIndividualPorts=1\n")
        : TScriptedWindow(ini)
    {
        window->setCompilerPrefsHook([this](TCompilerPrefs &dialog) {
            if (onOptions)
                onOptions(dialog);
        });
        // The hook fires once for each compile window, so `compiles` counts real compiles, and
        // each window's messages are collected in `told`.
        window->setCompileFormHook([this](TCompilerForm &form) {
            form.deviceHooks().message = [this](const std::string &text) { told << QString::fromStdString(text); };
            ++compiles;
        });
        // The window is shown before any test step because some tests compare visibility and
        // window titles.
        window->show();
    }
    Tqonmainform &w() { return *window; }
    // Writes `text` under the rig's temporary home and returns the full path, so one call both
    // creates a file and names it for OpenFile.
    QString file(const QString &name, const QByteArray &text) const
    {
        writeFile(path(name), text);
        return path(name);
    }
    // A project file holding `text`, opened as the user would.
    void openProject(const QString &name, const QByteArray &text) { window->OpenFile(file(name, text)); }
};

} // namespace

class TestProjects : public QObject {
    Q_OBJECT
private slots:
    void recognisesProjectFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("project");
        // A project is recognised by the magic key set to 1, or by any one of NumSubs, TreePath or
        // SearchPath. The SearchPath row uses lower case, so section and key names match
        // regardless of case.
        QTest::newRow("magic") << QByteArray("[IamaqonProjectFile]\nIamthemagicnumber=1\n") << true;
        QTest::newRow("NumSubs only") << QByteArray("[Main]\nNumSubs=0\n") << true;
        QTest::newRow("TreePath only") << QByteArray("[Main]\nTreePath=/tmp\n") << true;
        QTest::newRow("SearchPath only") << QByteArray("[main]\nsearchpath=\n") << true;
        QTest::newRow("magic off") << QByteArray("[IamaqonProjectFile]\nIamthemagicnumber=0\n") << false;
        // A NumSubs entry whose value is 999569 does not count as a project.
        QTest::newRow("NumSubs default") << QByteArray("[Main]\nNumSubs=999569\n") << false;
        // Ordinary settings keys such as RecentFiles or TabWidth are not enough to make a file a
        // project.
        QTest::newRow("settings file") << QByteArray("[Main]\nRecentFiles=a\n[Editor]\nTabWidth=8\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void recognisesProjectFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, project);
        QCOMPARE(IsProjectText(text), project);
    }

    void fileIsUpdatedInPlace()
    {
        const QByteArray old = "; mine\n[Main]\nNumSubs=3\nExtra=kept\n[File3]\nFileName=/old.spin\n";
        TProjectContents c;
        c.selectedTab = 1;
        c.treePath = "/t";
        c.tabs = {{"/a.spin", 5, "/dev/ttyUSB0", {4, 1}}};
        c.overrideOptimisation = false;
        c.optimiseFlags = 7;
        c.preCompileCmd = "make x=1";
        const QByteArray text = UpdateProjectText(old, c);
        // Shows how the old text is merged. The leading comment line is dropped, unknown keys such
        // as Extra survive, and NumSubs is rewritten to the tab count. The stale [File3] section
        // stays as text, the magic section is added, and each tab is appended as [FileN].
        // OptimiseFlags is written as 0 even though it was set to 7, because override is off.
        // Folds ends with a comma.
        QCOMPARE(text, QByteArray("[Main]\nNumSubs=1\nExtra=kept\nSelectedTab=1\nTreePath=/t\nSearchPath=\nDefines=\n"
                                  "OverrideOptimisation=0\nOptimiseFlags=0\nPreCompileCmd=make x=1\n\n"
                                  "[File3]\nFileName=/old.spin\n\n"
                                  "[IamaqonProjectFile]\nIamthemagicnumber=1\n\n"
                                  "[File1]\nFileName=/a.spin\nTopLine=5\nDeviceName=/dev/ttyUSB0\nFolds=4,1,\n"));
        // The second argument sets optimiseFlags when the text has none, as the bare [Main] check
        // below shows with 9.
        const TProjectContents back = ParseProjectText(text, 9);
        QCOMPARE(back.tabs.size(), 1u); // File3 lies beyond NumSubs
        QCOMPARE(back.tabs[0].folds, (std::vector<int>{4, 1}));
        QCOMPARE(back.preCompileCmd, QString("make x=1"));
        QCOMPARE(ParseProjectText("[Main]\n", 9).optimiseFlags, 9);
        // A huge NumSubs does not create empty tabs: only [FileN] sections that are present become
        // tabs, so one section gives one tab.
        QCOMPARE(ParseProjectText("[Main]\nNumSubs=2000000000\n[File1]\nFileName=/a\n", 0).tabs.size(), 1u);
        // Fold lists skip entries that are not numbers and empty entries, so "3,x,,10," yields 3
        // and 10.
        QCOMPARE(ParseFolds("3,x,,10,"), (std::vector<int>{3, 10}));
    }

    void commandLinesSplitLikeAShell_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("plain") << "make  -C dir" << QStringList{"make", "-C", "dir"};
        QTest::newRow("double quotes") << "prog \"one two\" x" << QStringList{"prog", "one two", "x"};
        QTest::newRow("single quotes") << "prog 'a \"b\" $c'" << QStringList{"prog", "a \"b\" $c"};
        // Inside double quotes, a backslash escapes only the quote itself, so "\n" stays as two
        // characters. Outside quotes, a backslash keeps the following space within the word.
        QTest::newRow("escapes") << "prog a\\ b \"q\\\"d\" \"\\n\"" << QStringList{"prog", "a b", "q\"d", "\\n"};
        // Quoted and unquoted pieces that touch are joined into one word, and '' gives an empty
        // word instead of nothing.
        QTest::newRow("glued") << "prog --x=\"a b\"c ''" << QStringList{"prog", "--x=a bc", ""};
        // Shell operators are split as plain words and are not interpreted, so the command runs as
        // a single program with these arguments.
        QTest::newRow("no shell") << "prog ; rm -rf / | x" << QStringList{"prog", ";", "rm", "-rf", "/", "|", "x"};
        QTest::newRow("empty") << "   " << QStringList{};
    }

    void commandLinesSplitLikeAShell()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        QCOMPARE(SplitCommandLine(line), std::optional<QStringList>(words));
    }

    void openQuotesAreRefused()
    {
        // An unclosed quote or a trailing backslash makes SplitCommandLine return an empty
        // optional, which the lambda reports as a pass.
        const QStringList failing = failingRows({"prog \"open", "prog 'open", "prog \\"},
                                                [](const char *line) { return !SplitCommandLine(line); });
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
    }

    void projectRoundTrip()
    {
        TRig rig;
        const QString a = rig.file("a.spin", spinSource(200));
        const QString b = rig.file("b.spin", spinSource(30));
        rig.w().OpenFile(a);
        rig.w().OpenFile(b);
        // Because the untitled tab is never saved to disk, the project records two tabs
        // (NumSubs=2) and no [File3].
        rig.w().MenuNewClick(nullptr); // never saved: not part of the project
        rig.w().tab(0)->Port = "/dev/ttyUSB7";
        // Lexing the whole document first creates the fold levels. Without it, the fold toggle
        // below would find no fold header.
        rig.editor(0)->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
        rig.editor(0)->SendScintilla(QsciScintillaBase::SCI_TOGGLEFOLD, 3); // PUB main
        rig.editor(0)->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE,
                                     rig.editor(0)->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, 60));
        rig.w().selectTab(1);

        rig.saveNames = {rig.path("p.sprj")};
        // With no project open, the save asks for a name, and the first queued entry in saveNames
        // answers it.
        rig.w().MenuProjectSaveClick(); // no project yet: asks for a name
        QCOMPARE(rig.w().projectName(), rig.path("p.sprj"));
        // After a save, the title shows just the file name. After an open, it reads "Project :
        // name", as checked later in this test.
        QCOMPARE(rig.w().windowTitle(), QString("QON - Qondra - p.sprj"));
        rig.onOptions = [](TCompilerPrefs &d) {
            QCOMPARE(d.windowTitle(), QString("Project Options - p.sprj"));
            auto *pages = d.findChild<QTabWidget *>("PageControl1");
            QStringList titles;
            for (int i = 0; i < pages->count(); ++i)
                titles << pages->tabText(i);
            QCOMPARE(titles, (QStringList{"Search Paths", "Optimisations", "Defines", "Pre-Compile Exec"}));
            d.findChild<QListWidget *>("SearchPaths")->addItems({"/lib/one", "/lib/two"});
            d.findChild<QCheckBox *>("ProjectOptimisations")->setChecked(true);
            auto *optimisations = d.findChild<QListWidget *>("Optimisations");
            // Checking items 0 and 5 gives the saved OptimiseFlags of 33, which is 1 + 32, bit 0
            // plus bit 5.
            optimisations->item(0)->setCheckState(Qt::Checked);
            optimisations->item(5)->setCheckState(Qt::Checked);
            // The lines of the Defines box are saved joined by commas, so "FAST\nDEBUG\n" becomes
            // "Defines=FAST,DEBUG".
            d.findChild<QPlainTextEdit *>("Defines")->setPlainText("FAST\nDEBUG\n");
            d.findChild<QLineEdit *>("PreCompileCmd")->setText("make \"my target\"");
        };
        rig.w().MenuProjectOptionsClick();
        // Changing options only marks the project as changed, and the next save clears that mark.
        QVERIFY(rig.w().projectChanged());
        rig.w().MenuProjectSaveClick();
        QVERIFY(!rig.w().projectChanged());

        const QByteArray saved = readFile(rig.path("p.sprj"));
        const QStringList failing = failingRows(
            {"NumSubs=2", "SelectedTab=1", "[File1]\nFileName=", "TopLine=61", "DeviceName=/dev/ttyUSB7",
             "Folds=4,", "SearchPath=/lib/one,/lib/two", "Defines=FAST,DEBUG", "OverrideOptimisation=1",
             "OptimiseFlags=33", "PreCompileCmd=make \"my target\""},
            [&](const char *line) { return saved.contains(line); });
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
        QVERIFY(!saved.contains("[File3]"));

        // The only question during close is whether to save the untitled tab. Answering No
        // discards that tab.
        rig.answers = {QMessageBox::No}; // the never-saved tab
        QVERIFY(rig.w().CloseProject());
        QCOMPARE(rig.w().tabCount(), 0);
        QVERIFY(rig.w().projectName().isEmpty());
        // Closing resets the project options, so no search path is left over to affect later
        // compiles.
        QVERIFY(!rig.w().projectOptions().searchPath);
        QCOMPARE(rig.w().windowTitle(), QString("QON - Qondra"));

        rig.w().OpenFile(rig.path("p.sprj"));
        QCOMPARE(rig.w().windowTitle(), QString("QON - Qondra - Project : p.sprj"));
        QCOMPARE(rig.w().tabCount(), 2);
        QCOMPARE(rig.w().tab(0)->FileName, a);
        QCOMPARE(rig.w().tab(1)->FileName, b);
        // Reopening restores the selected tab, the device, the top line and the fold of the first
        // file, while the second file starts at its first line.
        QCOMPARE(rig.w().currentTabIndex(), 1);
        QCOMPARE(rig.w().tab(0)->Port, QString("/dev/ttyUSB7"));
        QCOMPARE(topLine(rig.editor(0)), 61);
        QVERIFY(folded(rig.editor(0), 4));
        QVERIFY(!folded(rig.editor(0), 1));
        QCOMPARE(topLine(rig.editor(1)), 1);
        const TProjectOptions &o = rig.w().projectOptions();
        QCOMPARE(o.searchPath, std::optional<QStringList>({"/lib/one", "/lib/two"}));
        QCOMPARE(o.defines, std::optional<QStringList>({"FAST", "DEBUG"}));
        QVERIFY(o.overrideOptimisation);
        QCOMPARE(o.optimiseFlags, 33);
        QCOMPARE(o.preCompileCmd, QString("make \"my target\""));
        QVERIFY(!rig.w().projectChanged());
        // Opening a project puts it at the front of the recent projects list.
        QCOMPARE(rig.w().settings().recentProjects.first(), rig.path("p.sprj"));
    }

    void overrideOffStoresNoFlags()
    {
        TRig rig;
        rig.w().OpenFile(rig.file("a.spin", "PUB main\n"));
        // The project file has OptimiseFlags=12 but override off. Saving writes 0, and the
        // in-memory flags become 0 as well.
        rig.openProject("p.sprj", "[Main]\nTreePath=/\nOptimiseFlags=12\nOverrideOptimisation=0\n");
        rig.w().MenuProjectSaveClick();
        QVERIFY(readFile(rig.path("p.sprj")).contains("OptimiseFlags=0"));
        QCOMPARE(rig.w().projectOptions().optimiseFlags, 0);
    }

    void missingMemberFileIsSkipped()
    {
        TRig rig;
        const QString a = rig.file("a.spin", "PUB main\n");
        rig.openProject("p.sprj", "[Main]\nNumSubs=2\n[File1]\nFileName=/nowhere/x.spin\n[File2]\nFileName=" +
                                      a.toUtf8() + "\n");
        // A member file that is missing produces one notice and is skipped, while the remaining
        // members still open.
        QCOMPARE(rig.notices, QStringList{"File /nowhere/x.spin\n from project p.sprj is missing. Skipping file"});
        QCOMPARE(rig.w().tabCount(), 1);
        QCOMPARE(rig.w().tab(0)->FileName, a);
    }

    void notAProjectFileChangesNothing()
    {
        TRig rig;
        rig.openProject("p.sprj", "[Main]\nRecentFiles=x\n");
        // A file without project keys produces a notice and leaves no project open.
        QCOMPARE(rig.notices, QStringList{"You asked me to open project file " + rig.path("p.sprj") +
                                          "\nHowever it is not a project file"});
        QVERIFY(rig.w().projectName().isEmpty());
    }

    void cancelInProjectChangedStopsAQuit()
    {
        TRig rig;
        rig.openProject("p.sprj", "[Main]\nTreePath=/\n");
        // Opening a file while a project is open changes the project, so closing the window asks
        // whether to save it.
        rig.w().OpenFile(rig.file("a.spin", "PUB main\n")); // the project changed
        rig.answers = {QMessageBox::Cancel};
        // Cancel in the save question refuses the close. The window stays visible with its tab and
        // project.
        QVERIFY(!rig.w().close());
        QVERIFY(rig.w().isVisible());
        QCOMPARE(rig.questions, QStringList{"Project Changed|Project p.sprj has been changed.\n"
                                            "Do you wish to save the project?"});
        QCOMPARE(rig.w().tabCount(), 1);
        QCOMPARE(rig.w().projectName(), rig.path("p.sprj"));

        // Quitting for real: the settings remember the project for next time.
        rig.answers = {QMessageBox::No};
        // After No, the close goes ahead, and the settings file written in the home folder records
        // the project name for the next start.
        QVERIFY(rig.w().close());
        QVERIFY(readFile(rig.path(".qon.ini")).contains("ProjectName=" + rig.path("p.sprj").toUtf8()));
    }

    void lastProjectReopensAtStart()
    {
        // The project must exist before the rig is built, because the constructor opens the last
        // project. The rig's own home does not exist yet, so a separate temporary folder holds the
        // files.
        QTemporaryDir keep;
        const QString a = keep.filePath("a.spin");
        writeFile(a, "PUB main\n");
        const QString project = keep.filePath("last.sprj");
        writeFile(project, "[Main]\nNumSubs=1\n[File1]\nFileName=" + a.toUtf8() + "\n");
        TRig rig("[Project]\nOpenLastProject=1\nProjectName=" + project.toUtf8() + "\n");
        QCOMPARE(rig.w().windowTitle(), QString("QON - Qondra - Project : last.sprj"));
        QCOMPARE(rig.w().tabCount(), 1);
        QCOMPARE(rig.w().projectName(), project);
    }

    void projectNamedOnTheCommandLineOpens()
    {
        // A bare TScriptedWindow is used so the command-line files can be set before show. The
        // settings name a different last project, and the project on the command line takes its
        // place.
        TScriptedWindow w("[Project]\nOpenLastProject=1\nProjectName=/elsewhere/old.sprj\n");
        const QString a = w.path("a.spin");
        writeFile(a, "PUB main\n");
        const QString project = w.path("cl.sprj");
        writeFile(project, "[Main]\nNumSubs=1\n[File1]\nFileName=" + a.toUtf8() + "\n");
        w.window->setCommandLineFiles({project});
        w.window->show();
        QCOMPARE(w.window->projectName(), project);
        QCOMPARE(w.window->windowTitle(), QString("QON - Qondra - Project : cl.sprj"));
        QCOMPARE(w.window->tabCount(), 1);
        // Only the command-line project is in the recent projects list. The opened member file is
        // not added to the recent files.
        QCOMPARE(w.window->settings().recentProjects, QStringList{project});
        QVERIFY(w.window->settings().recentFiles.isEmpty()); // member files are not recent files
    }

    void projectMenuEnabling()
    {
        TRig rig;
        const auto enabled = [&rig](const char *name) {
            // The enabled state is computed when the menu opens, so the menu is clicked before
            // each check.
            rig.w().MenuProjectClick();
            return rig.w().action(name)->isEnabled();
        };
        QVERIFY(!enabled("MenuProjectSave")); // no tab
        QVERIFY(!enabled("MenuProjectClose"));
        rig.w().MenuNewClick(nullptr);
        QVERIFY(enabled("MenuProjectSave"));
        QVERIFY(!enabled("MenuProjectOptions"));
        rig.openProject("p.sprj", "[Main]\nTreePath=/\n");
        // A project that was just opened and not changed has nothing to save. The new tab added
        // below changes the project, which enables Save again.
        QVERIFY(!enabled("MenuProjectSave")); // opened, unchanged
        const QStringList failing =
            failingRows({"MenuProjectClose", "MenuProjectSaveAs", "MenuProjectOptions"},
                        [&](const char *name) { return enabled(name); });
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
        rig.w().MenuNewClick(nullptr);
        QVERIFY(enabled("MenuProjectSave"));
    }

    void recentProjectOpens()
    {
        TRig rig;
        const QString project = rig.file("r.sprj", "[Main]\nTreePath=/\n");
        rig.w().AddRecentProject(project);
        rig.w().RebuildRecentProjectMenu();
        // RPMenu0 is the action for the first entry of the rebuilt recent projects menu.
        QAction *item = rig.w().action("RPMenu0");
        QVERIFY(item && item->isEnabled());
        item->trigger();
        QCOMPARE(rig.w().projectName(), project);
        // Opening from the recent menu gives the "name" title form, while the open dialog below
        // gives "Project : name".
        QCOMPARE(rig.w().windowTitle(), QString("QON - Qondra - r.sprj"));

        // The open dialog closes the open project first.
        const QString other = rig.file("o.sprj", "[Main]\nTreePath=/\n");
        rig.openNames = {other};
        rig.w().MenuProjectOpenClick();
        QCOMPARE(rig.w().projectName(), other);
        QCOMPARE(rig.w().windowTitle(), QString("QON - Qondra - Project : o.sprj"));
        // The project opened most recently comes first in the list.
        QCOMPARE(rig.w().settings().recentProjects, (QStringList{other, project}));
    }

    void preCompileCommand()
    {
        TRig rig;
        // A stand-in for the user's build step: records its arguments, one per
        // line, and exits with the status named in its first argument.
        const QString script = rig.file("record args.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\n"
                                                          "echo building >&2\nexit \"$1\"\n");
        // The script is run directly as a program, so it needs the owner's execute bit.
        QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
        // Each round opens the project afresh (closing the last one and its
        // tab without saving) and compiles a new tab.
        const auto compileWith = [&rig](const QString &command) {
            // One No answer is for closing the previous project and one for its untitled tab. Both
            // are answered without saving.
            rig.answers = {QMessageBox::No, QMessageBox::No};
            rig.openProject("p.sprj", "[Main]\nTreePath=/\nPreCompileCmd=" + command.toUtf8() + "\n");
            rig.w().MenuNewClick(nullptr);
            rig.w().tab(0)->Editor->setText(kBlink);
            rig.notices.clear();
            rig.compiles = 0;
            return rig.w().Compile(TCompileMode::Compile, 0);
        };

        // The script exits with status 3, its first argument. The compile then fails with a
        // notice, and no compile window is made.
        QVERIFY(!compileWith("\"" + script + "\" 3 \"one two\" three"));
        QCOMPARE(rig.notices, QStringList{"Pre-compile step returned a non-zero (3)"});
        QCOMPARE(rig.compiles, 0);
        // args.txt is a relative path, so finding it in the rig's home shows the command ran in
        // the project's folder. The quoted "one two" arrives as a single argument.
        QCOMPARE(readFile(rig.path("args.txt")), QByteArray("3\none two\nthree\n")); // ran in the project folder
        // What the command writes to standard error appears in the error box.
        QCOMPARE(rig.w().errorBox()->item(0)->text(), QString("building"));
        QVERIFY(!rig.w().compiling());

        // The window keeps serving its events while the command runs.
        bool tickedBeforeTheCompile = false;
        // The timer fires 20 ms in, during the 0.3 s sleep. Seeing no compile yet at that point
        // shows the event loop kept running while the command was still going.
        QTimer::singleShot(20, [&] { tickedBeforeTheCompile = rig.compiles == 0; });
        // The outer sh receives the script path as $0 and runs it with status 0, so the Spin
        // compile then goes ahead.
        QVERIFY(compileWith("sh -c \"sleep 0.3; exec \\\"$0\\\" 0\" \"" + script + "\""));
        QCOMPARE(rig.compiles, 1);
        QVERIFY(tickedBeforeTheCompile);
        QVERIFY(rig.notices.isEmpty());

        // A program that cannot be started counts as a catastrophic failure, not as a non-zero
        // exit.
        QVERIFY(!compileWith(rig.path("no such program")));
        QCOMPARE(rig.compiles, 0);
        QVERIFY(rig.notices.value(0).startsWith("Pre-compile step failed to execute with a catastrpohic error\n"));
        // An unclosed quote cannot be split into words, and it gives the same catastrophic notice
        // before anything runs.
        QVERIFY(!compileWith("\"" + script + "\" 0 \"unclosed"));
        QVERIFY(rig.notices.value(0).startsWith("Pre-compile step failed to execute with a catastrpohic error\n"));
    }

    void projectOptionsReachTheCompiler()
    {
        TRig rig;
        QVERIFY(QDir(rig.home.path()).mkdir("lib"));
        rig.file("lib/child.spin", "PUB go\n");
        rig.w().MenuNewClick(nullptr);
        // Compiles only with the project's search path and its define.
        rig.w().tab(0)->Editor->setText("OBJ\n  c : \"child\"\nPUB main\n#ifdef FAST\n  c.go\n#else\n  c.nothing\n#endif\n");
        // The project adds the lib folder to the search path and defines FAST. Both are needed for
        // the source above to compile, since the #else branch calls a method child.spin lacks.
        rig.openProject("p.sprj", "[Main]\nSearchPath=" + rig.path("lib").toUtf8() +
                                      "\nDefines=FAST\nOverrideOptimisation=1\nOptimiseFlags=32\n");
        // When the compile fails, the first line of the error box becomes the failure message.
        QVERIFY2(rig.w().Compile(TCompileMode::Compile, 0),
                 qPrintable(rig.w().errorBox()->count() ? rig.w().errorBox()->item(0)->text() : ""));
        rig.answers = {QMessageBox::No, QMessageBox::No};
        QVERIFY(rig.w().CloseProject());
        rig.w().MenuNewClick(nullptr);
        rig.w().tab(0)->Editor->setText("OBJ\n  c : \"child\"\nPUB main\n  c.go\n");
        // After the project closes, its search path is gone, so "child" can no longer be found.
        QVERIFY(!rig.w().Compile(TCompileMode::Compile, 0)); // the global search path has no lib
    }
};

QTEST_MAIN(TestProjects)
#include "tst_projects.moc"
