// PropBasic tabs in the main window, with the stand-in compiler: the probe at start-up
// and after the path changes, the message without a compiler, F9 through PropBasic and
// then the Spin compiler, the generated Spin tabs (read-only) on success and failure,
// PropBasic error lines that jump to the source, crash texts, and "Compile Basic to Spin".
#include "compiler.h"
#include "ide_test_util.h"
#include "qonmain.h"
#include "SynHighlighterSpin.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QListWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>

namespace {

// Path of the PropBasic compiler the tests run, taken from the build definition
// QON_PROPBASIC_STANDIN.
const char *const kStandIn = QON_PROPBASIC_STANDIN;

// A program with one task; `extra` goes at the end of it.
QByteArray basicProgram(const char *extra = "")
{
    // The task Blinker makes the compiler produce a second Spin file, Blinker.spin, next to
    // prog.spin. Text passed as `extra` is appended after END.
    return QByteArray("DEVICE P8X32A, XTAL1, PLL16X\nXIN 5_000_000\nTASK Blinker\nENDTASK\n"
                      "PROGRAM Start\nStart:\n  GOTO Start\nEND\n") + extra;
}

// A main window in a temporary HOME whose settings name `binary` as the PropBasic
// compiler; messages and save dialogs are answered by the test.
struct TRig {
    QTemporaryDir home;
    QTemporaryDir instances;
    std::unique_ptr<Tqonmainform> window;
    QStringList notices;
    QStringList told; // the compile window's messages
    std::deque<QString> saveNames;

    explicit TRig(const QString &binary = kStandIn)
    {
        // HOME and the instance folder are set before anything reads them, so the settings and
        // instance files stay inside temporary folders.
        qputenv("HOME", home.path().toUtf8());
        qputenv("QON_INSTANCE_DIR", instances.path().toUtf8());
        TQonSettings settings;
        settings.compilerBinary = binary;
        // The settings are written before the window is created, so they name the compiler when
        // the window first loads.
        settings.write(TQonSettings::settingsPath(home.path()));
        window = std::make_unique<Tqonmainform>();
        window->setNoticeHook([this](const QString &text) { notices << text; });
        // Every question is answered No, so nothing is saved behind the test's back.
        window->setQuestionHook([](const QString &, const QString &, QMessageBox::StandardButtons) {
            return QMessageBox::No;
        });
        window->setSaveDialogHook([this](const QString &, const QString &, const QString &, const QString &) {
            // Each save dialog takes the next queued name. The fallback is an empty QString, which
            // the tests treat as a cancelled dialog.
            return nextAnswer(saveNames, QString());
        });
        window->setCompileFormHook([this](TCompilerForm &form) {
            form.deviceHooks().message = [this](const std::string &text) { told << QString::fromStdString(text); };
        });
        // FormLoad runs the start-up steps, including the PropBasic probe that the first test
        // checks.
        window->FormLoad();
        window->show();
    }
    Tqonmainform &w() { return *window; }
    QString path(const QString &name) const { return home.filePath(name); }
    // Writes `text` as `name` and opens it; returns the tab's index.
    int open(const QString &name, const QByteArray &text)
    {
        writeFile(path(name), text);
        window->OpenFile(path(name));
        // Returns the current tab, which the tests use as the index of the file just opened.
        return window->currentTabIndex();
    }
    QStringList errorLines() const
    {
        QStringList lines;
        for (int i = 0; i < window->errorBox()->count(); ++i)
            lines << window->errorBox()->item(i)->text();
        return lines;
    }
    QStringList tabTitles() const
    {
        QStringList titles;
        auto *bar = window->findChild<QTabBar *>("TabControl1");
        for (int i = 0; i < bar->count(); ++i)
            titles << bar->tabText(i);
        return titles;
    }
    int tabNamed(const QString &fileName) const
    {
        for (int i = 0; i < window->tabCount(); ++i)
            if (window->tab(i)->FileName == fileName)
                return i;
        return -1;
    }
};

} // namespace

class TestPropBasic : public QObject {
    Q_OBJECT
private slots:
    void probedAtStartUpAndAfterThePathChanges()
    {
        TRig rig;
        QVERIFY(rig.w().propBasicAvailable());
        QCOMPARE(rig.w().propBasicVersion(), QString("PropBasic Version 00.01.48"));
        // Changing the path alone does not update availability. ProbePropBasic must be called
        // again to pick up the new path.
        rig.w().settings().compilerBinary = rig.path("nothing-here");
        rig.w().ProbePropBasic();
        QVERIFY(!rig.w().propBasicAvailable());
        QCOMPARE(rig.w().propBasicVersion(), QString());
        rig.w().settings().compilerBinary = kStandIn;
        rig.w().ProbePropBasic();
        QVERIFY(rig.w().propBasicAvailable());
    }

    void withoutACompilerPbasFilesOpenHighlightedAndCompilingSaysWhatToDo()
    {
        // An empty compiler path leaves PropBasic unavailable. .pbas files still get the PropBasic
        // highlighter, and the Basic compile menu stays visible.
        TRig rig(QString{});
        QVERIFY(!rig.w().propBasicAvailable());
        const int index = rig.open("prog.pbas", basicProgram());
        QCOMPARE(rig.w().tab(index)->FileType, int(ftPropBasic));
        QVERIFY(qobject_cast<TPropBasicHighlighter *>(rig.w().tab(index)->Editor->lexer()));
        QVERIFY(rig.w().action("MenuCompileBasic")->isVisible());
        rig.w().DoKeyDown(Qt::Key_F9, Qt::NoModifier);
        // Both F9 and the menu item stop with the same notice and start no compile.
        QCOMPARE(rig.notices, QStringList{"Can't find Basic compiler. Please configure in IDE Preferences"});
        QVERIFY(!rig.w().compiling());
        QCOMPARE(rig.w().tabCount(), 1);
        rig.notices.clear();
        rig.w().MenuCompileBasicClick();
        QCOMPARE(rig.notices, QStringList{"Can't find Basic compiler. Please configure in IDE Preferences"});
    }

    void f9CompilesThroughPropBasicAndOpensNothingOnSuccess()
    {
        TRig rig;
        const int index = rig.open("prog.pbas", basicProgram());
        QVERIFY(rig.w().Compile(TCompileMode::Compile, index));
        QVERIFY2(rig.notices.isEmpty(), qPrintable(rig.notices.join(" / ")));
        QCOMPARE(rig.errorLines(), QStringList());
        QCOMPARE(rig.w().tabCount(), 1);
        // No Spin file was written: the compiler read the generated text.
        QVERIFY(!QFile::exists(rig.path("prog.spin")));
        QVERIFY(!rig.w().compiling());
    }

    void f9WithASpinErrorShowsTheGeneratedFilesReadOnly()
    {
        TRig rig;
        // The trailing 'standin line makes the generated Spin fail to compile, which brings up the
        // generated tabs.
        const int index = rig.open("prog.pbas", basicProgram("'standin spin x := := 1\n"));
        QVERIFY(!rig.w().Compile(TCompileMode::Compile, index));
        // The tab titles show the generated main file and the task file after the source tab.
        QCOMPARE(rig.tabTitles(), (QStringList{"prog.pbas", "*prog.spin", "*Blinker.spin"}));
        for (const char *name : {"prog.spin", "Blinker.spin"}) {
            const int i = rig.tabNamed(rig.path(name));
            QVERIFY2(i >= 0, name);
            TEditFile *file = rig.w().tab(i);
            QVERIFY(file->ReadOnly);
            QVERIFY(file->Editor->isReadOnly());
            QVERIFY(!file->Modified);
            QCOMPARE(file->FileType, int(ftSpin));
        }
        // The task file's text begins with "PUB Start".
        QVERIFY(rig.w().tab(rig.tabNamed(rig.path("Blinker.spin")))->Editor->text().startsWith("PUB Start\n"));
        // The Spin error opened the generated main file at its line.
        QVERIFY(!rig.errorLines().isEmpty());
        const std::optional<TErrorPointer> p = rig.w().errorPointer(0);
        QVERIFY(p);
        QCOMPARE(QString::fromStdString(p->FileName), rig.path("prog.spin"));
        QCOMPARE(rig.w().currentTabIndex(), rig.tabNamed(rig.path("prog.spin")));
        int line = 0, column = 0;
        rig.w().tab(rig.w().currentTabIndex())->Editor->getCursorPosition(&line, &column);
        // getCursorPosition counts lines from 0, and the error pointer's Y counts from 1.
        QCOMPARE(line + 1, p->Y);

        // A second failing compile refreshes the same tabs instead of adding more.
        rig.w().tab(index)->Editor->setText(QString::fromLatin1(basicProgram("'standin spin y := := 2\n")));
        // A second failing compile reuses the open generated tabs, so the count stays at 3 and
        // prog.spin shows the new text.
        QVERIFY(!rig.w().Compile(TCompileMode::Compile, index));
        QCOMPARE(rig.w().tabCount(), 3);
        QVERIFY(rig.w().tab(rig.tabNamed(rig.path("prog.spin")))->Editor->text().contains("y := := 2"));
    }

    void basicErrorsJumpToTheirLineInThePbasTab()
    {
        TRig rig;
        const int index = rig.open("prog.pbas", "PROGRAM Start\n'standin warning Odd\nFROB 3\nEND\n");
        QVERIFY(!rig.w().Compile(TCompileMode::Compile, index));
        QCOMPARE(rig.notices, QStringList{"Basic Compile Error"});
        QCOMPARE(rig.errorLines(), (QStringList{"prog.pbas(2,0) WARNING : Odd", "prog.pbas(3,0) ERROR : Unknown command"}));
        QCOMPARE(rig.w().tabCount(), 1);
        QVERIFY(!rig.w().errorBox()->isHidden());
        rig.w().errorBox()->setCurrentRow(1);
        rig.w().ErrorBoxClick();
        QCOMPARE(rig.w().currentTabIndex(), index);
        int line = 0, column = 0;
        rig.w().tab(index)->Editor->getCursorPosition(&line, &column);
        QCOMPARE(line, 2);
        QCOMPARE(column, 0);
    }

    void crashCodesAreReported_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("200") << 200 << "Compiler crashed with run time error : 200 : Division by Zero";
        QTest::newRow("217") << 217 << "Compiler crashed with run time error : 217 : Unhandled Exception";
    }
    void crashCodesAreReported()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        TRig rig;
        // The source is only the exit directive, so the compiler exits with `code`, and the error
        // box shows that code's crash text.
        const int index = rig.open("prog.pbas", "'standin exit " + QByteArray::number(code) + "\n");
        rig.w().DoKeyDown(Qt::Key_F9, Qt::NoModifier);
        QCOMPARE(rig.errorLines(), QStringList{text});
        QCOMPARE(rig.notices, QStringList{"Basic Compile Error"});
        QCOMPARE(rig.w().tabCount(), 1);
        QCOMPARE(rig.w().currentTabIndex(), index);
    }

    void compileBasicToSpinShowsEveryGeneratedFile()
    {
        TRig rig;
        const int index = rig.open("prog.pbas", basicProgram());
        // Editing makes the tab modified. The check on the saved file shows MenuCompileBasicClick
        // saves before compiling.
        rig.w().tab(index)->Editor->append("' edited\n"); // saved first
        rig.w().MenuCompileBasicClick();
        QVERIFY(readFile(rig.path("prog.pbas")).endsWith("' edited\n"));
        QCOMPARE(rig.tabTitles(), (QStringList{"prog.pbas", "*prog.spin", "*Blinker.spin"}));
        // The generated main file gets the focus. Its OBJ block names the Blinker object.
        QCOMPARE(rig.w().currentTabIndex(), 1);
        TEditFile *main = rig.w().tab(1);
        QVERIFY(main->ReadOnly);
        QVERIFY(main->Editor->text().contains("OBJ\n  Blinker : \"Blinker\"\n"));
        QVERIFY(!rig.w().compiling());
        // A read-only tab asks for a new name when saved.
        rig.w().SaveFile(1, false);
        QVERIFY(!QFile::exists(rig.path("prog.spin")));
    }

    void crLfOutputGivesTheSameTabs()
    {
        TRig rig;
        // With the crlf directive, the compiler writes CRLF line ends. The tabs are the same, with
        // no carriage returns left in the text.
        const int index = rig.open("prog.pbas", "'standin crlf\n" + basicProgram());
        rig.w().MenuCompileBasicClick();
        QCOMPARE(rig.tabTitles(), (QStringList{"prog.pbas", "*prog.spin", "*Blinker.spin"}));
        QVERIFY(!rig.w().tab(1)->Editor->text().contains('\r'));
        QCOMPARE(rig.w().tab(index)->FileType, int(ftPropBasic));
    }

    void aCancelledSaveCompilesNothing()
    {
        TRig rig;
        rig.w().MenuNewClick(nullptr);
        TEditFile *file = rig.w().tab(0);
        file->FileType = ftPropBasic;
        file->Editor->setText(QString::fromLatin1(basicProgram()));
        // An untitled tab must be saved before compiling. With no name queued, the dialog is
        // cancelled, and the compile stops quietly with no notice or error line.
        QVERIFY(!rig.w().Compile(TCompileMode::Compile, 0)); // the save dialog is cancelled
        QCOMPARE(rig.notices, QStringList());
        QCOMPARE(rig.errorLines(), QStringList());
        QVERIFY(!rig.w().compiling());
        // Named now, it compiles.
        rig.saveNames = {rig.path("named.pbas")};
        QVERIFY(rig.w().Compile(TCompileMode::Compile, 0));
        QCOMPARE(rig.w().tab(0)->FileName, rig.path("named.pbas"));
    }
};

QTEST_MAIN(TestPropBasic)
#include "tst_propbasic.moc"
