// Code help after a compile: the description of the word under the caret in
// the status bar, the exports list of an object (Ctrl+Space), opening the
// object under the caret, and no help from a failed compile.
#include "KeyBindings.h"
#include "editor_aids_rig.h"
#include "fCodePopup.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

const char kMain[] = "CON\n"
                     "  Baud = 9600\n"
                     "OBJ\n"
                     "  kid : \"Child\"\n"
                     "PUB main\n"
                     "  kid.start(Baud, 1)\n";
// The child object: start has two parameters and the local spare, and hidden is a PRI method, so
// the exports list is expected to name start and not hidden.
const char kChild[] = "VAR\n"
                      "  long total\n"
                      "PUB start(rate, pin) | spare\n"
                      "  total := rate + pin\n"
                      "PRI hidden\n";

// A compiled two-object program with its main file in a tab.
struct TCompiled : TAidsRig {
    // The editor of Main.spin, set by the constructor; moveCaret moves its caret.
    QsciScintilla *editor = nullptr;

    TCompiled()
    {
        // Child.spin is written to disk before Main.spin is opened so that the OBJ entry can be
        // resolved at compile time; it gets no tab, which is why opening the object later makes a
        // second tab.
        writeFile(path("Child.spin"), kChild);
        editor = open("Main.spin", kMain);
    }
    // True when compiling the selected tab succeeds; a success is what makes descriptions and
    // exports available.
    bool compile() { return window->Compile(TCompileMode::Compile, window->currentTabIndex()); }
    // Moves the caret and waits until the status bar has followed it.
    void moveCaret(int line, int index)
    {
        editor->setCursorPosition(line, index);
        // The label is one-based, e.g. (1, 4) must read "2 : 5"; QTRY_COMPARE keeps retrying until
        // the label matches or it times out.
        QTRY_COMPARE(window->statusLabel("CursorPos")->text(),
                     QString::number(line + 1) + " : " + QString::number(index + 1));
    }
    // Shows the file's full path when no word is being described.
    QString status() const { return window->statusLabel("StatusFileName")->text(); }
    bool yellow() const
    {
        // A yellow background is the mark that a description replaced the file name.
        return window->statusLabel("StatusFileName")->palette().color(QPalette::Window) == QColor(Qt::yellow);
    }
};

} // namespace

class TestCodeHelp : public QObject {
    Q_OBJECT
private slots:
    void statusBarDescribesTheWordUnderTheCaret_data();
    void statusBarDescribesTheWordUnderTheCaret();
    void codeHelpOnAnObjectShowsItsExports();
    void codeHelpOnAConstantDoesNothing();
    void openObjectUnderCursor();
    void failedCompileDropsTheIndex();
};

void TestCodeHelp::statusBarDescribesTheWordUnderTheCaret_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("description"); // empty: the file name
    // (1, 4) falls on the u of Baud in its CON entry; 9600 is $2580 in hex.
    QTest::newRow("constant") << 1 << 4 << "CON Baud = 9600 ($00002580)";
    // Index 13 of "  kid.start(Baud, 1)" is the a of Baud, so a constant is described where it is
    // used too.
    QTest::newRow("constant in a method") << 5 << 13 << "CON Baud = 9600 ($00002580)";
    QTest::newRow("method") << 4 << 5 << "PUB : main = 12 bytes";
    // Index 0 is the leading blank, which is no word, so the file name stays.
    QTest::newRow("blank") << 1 << 0 << "";
}

void TestCodeHelp::statusBarDescribesTheWordUnderTheCaret()
{
    QFETCH(int, line);
    QFETCH(int, index);
    QFETCH(QString, description);
    TCompiled rig;
    rig.moveCaret(1, 4);
    // The same caret position gives no description before the first compile.
    QCOMPARE(rig.status(), rig.path("Main.spin")); // no compile yet: no descriptions
    QVERIFY(rig.compile());
    rig.moveCaret(line, index);
    if (description.isEmpty()) {
        QCOMPARE(rig.status(), rig.path("Main.spin"));
        QVERIFY(!rig.yellow());
    } else {
        // The method's size depends on its code; the rest is exact.
        if (description.startsWith("PUB"))
            QVERIFY2(rig.status().startsWith("PUB : main = "), qPrintable(rig.status()));
        else
            QCOMPARE(rig.status(), description);
        QVERIFY(rig.yellow());
    }
}

void TestCodeHelp::codeHelpOnAnObjectShowsItsExports()
{
    TCompiled rig;
    QVERIFY(rig.compile());
    QString shown;
    QString caption;
    // The dialog hook passes the popup here instead of running it modally, so its caption and text
    // can be read.
    rig.onDialog = [&](QDialog &dialog) {
        auto *popup = qobject_cast<TCodePopup *>(&dialog);
        QVERIFY(popup);
        caption = popup->windowTitle();
        shown = popup->Memo1->toPlainText();
        QVERIFY(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(popup->size(), QSize(320, 240));
    };
    rig.moveCaret(5, 3); // on "kid" of kid.start
    QTest::keyClick(rig.editor, Qt::Key_Space, Qt::ControlModifier);
    // Ctrl+Space must open help without inserting a blank into the line.
    QCOMPARE(rig.editor->text(5), QString("  kid.start(Baud, 1)\n")); // no blank typed
    QCOMPARE(caption, QString("Exports"));
    const QStringList lines = shown.split('\n');
    // A header naming Child.spin, a rule of dashes, then one line per public method with its
    // parameters and locals.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith("Object ") && lines[0].endsWith("Child.spin"), qPrintable(lines[0]));
    QCOMPARE(lines[1], QString("------------"));
    QCOMPARE(lines[2], QString("PUB start(rate, pin, spare)"));
}

void TestCodeHelp::codeHelpOnAConstantDoesNothing()
{
    TCompiled rig;
    rig.moveCaret(5, 3);
    // With no compile there is nothing to show; after the compile, a constant has no exports.
    // dialogsRun stays empty only if neither call opened a window.
    rig.window->DoCodeHelp(); // before any compile
    QVERIFY(rig.compile());
    rig.moveCaret(1, 4);
    rig.window->DoCodeHelp();
    QVERIFY(rig.dialogsRun.isEmpty());
}

void TestCodeHelp::openObjectUnderCursor()
{
    TCompiled rig;
    QVERIFY(rig.compile());
    QAction *openObject = rig.window->action("MenuOpenObject");
    // The action is shown only while the caret is on an object name in the OBJ block.
    QVERIFY(!openObject->isVisible());
    rig.moveCaret(3, 3); // the OBJ line's "kid"
    QVERIFY2(rig.status().startsWith("OBJ kid : "), qPrintable(rig.status()));
    QVERIFY(openObject->isVisible());
    openObject->trigger();
    QCOMPARE(rig.window->tabCount(), 2);
    QCOMPARE(rig.window->tab(1)->Title, QString("Child.spin"));
}

void TestCodeHelp::failedCompileDropsTheIndex()
{
    TCompiled rig;
    QVERIFY(rig.compile());
    QVERIFY(rig.window->symbolIndex().has_value());
    rig.moveCaret(1, 4);
    QVERIFY(rig.yellow());
    // Appends a method with an incomplete assignment so that the next compile fails.
    rig.editor->append("PUB broken\n  x := \n");
    QVERIFY(!rig.compile());
    // A failed compile drops the index from the earlier success, so the caret no longer brings up
    // a description.
    QVERIFY(!rig.window->symbolIndex().has_value());
    rig.moveCaret(1, 5);
    QCOMPARE(rig.status(), rig.path("Main.spin"));
    QVERIFY(!rig.yellow());
}

// QTEST_MAIN creates the QApplication that these widget tests need.
QTEST_MAIN(TestCodeHelp)
#include "tst_codehelp.moc"
