// New files: the chooser's entries and keys, the user templates of the template folder,
// the built-in PropBasic template (stored compressed), and File > New in the main window
// with the tab it makes and the entry it remembers.
#include "ide_test_util.h"
#include "newfiletype.h"
#include "qonmain.h"
#include "TextResources.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <zlib.h>

namespace {

// Reads the plain template from the source tree; the unpacked resource and the editor text of a
// template tab must match it byte for byte.
QByteArray builtInTemplateSource()
{
    return readFile(QON_SOURCE_DIR "/resources/template_pbas_001.pbas");
}

// A template folder with b.spin, a.pbas, notes.txt, a folder named c.spin and a link to
// a file that is gone.
struct TTemplateFolder {
    QTemporaryDir dir;
    TTemplateFolder()
    {
        writeFile(dir.filePath("b.spin"), "PUB b\n");
        writeFile(dir.filePath("a.pbas"), "' user template\nPROGRAM Start\n");
        writeFile(dir.filePath("notes.txt"), "notes");
        QDir(dir.path()).mkdir("c.spin");
        // QFile::link(target, linkName) makes gone.PBAS point at missing.file, which is never
        // written. The name is listed, but reading it fails, which drives the "unreadable" row.
        QFile::link(dir.filePath("missing.file"), dir.filePath("gone.PBAS"));
    }
    QString path() const { return dir.path(); }
};

// Collects the item texts in row order, so a comparison also checks the order.
QStringList entries(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Runs `act` on the chooser as soon as File > New shows it.
void onChooser(std::function<void(TNewFile &)> act)
{
    // A zero-delay timer runs only once an event loop turns. Because trigger() stays inside the
    // chooser's modal loop, the lambda finds the chooser as the active modal widget. A failing
    // QVERIFY returns from the lambda only, but the failure is still recorded.
    QTimer::singleShot(0, [act] {
        auto *chooser = qobject_cast<TNewFile *>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        act(*chooser);
        if (chooser->isVisible()) // never leave the test waiting in a modal loop
            chooser->reject();
    });
}

void press(TNewFile &chooser, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Qt::Key(key) turns the int from the data columns back into the enum that keyClick takes.
    QTest::keyClick(chooser.findChild<QListWidget *>("ListBox1"), Qt::Key(key), modifiers);
}

} // namespace

class TestNewFile : public QObject {
    Q_OBJECT
private slots:
    // The resource must be zlib data less than half the size of the plain source. It must load as
    // exactly that source, and the source must still hold each listed template line.
    void builtInTemplateIsStoredCompressedAndUnpacks()
    {
        const std::span<const unsigned char> packed = FindTextResource(kBasicTemplateResource);
        QVERIFY(!packed.empty());
        QCOMPARE(packed[0], 0x78); // a zlib header
        const QByteArray source = builtInTemplateSource();
        QVERIFY(qsizetype(packed.size()) < source.size() / 2);
        std::string text;
        QCOMPARE(LoadTextResource(kBasicTemplateResource, text), TTextResourceStatus::Loaded);
        QCOMPARE(QByteArray::fromStdString(text), source);
        // failingRows gives back the rows the predicate rejects. Adding "\n" makes each row count
        // only as a whole line ending, not as part of a longer line.
        const QStringList failing =
            failingRows({"'   File...... ", "'   Started... DD MMM YYYY", "' Device Settings",
                         "DEVICE          P8X32A, XTAL1, PLL16X", "XIN             5_000_000",
                         "PROGRAM Start", "Start:", "  ' user start-up code",
                         "Main:", "  ' Main program code goes here", "  GOTO Main", "  END", "' TASK Code"},
                        [&](const char *line) { return source.contains(QByteArray(line) + "\n"); });
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
    }

    // A missing name, a stream cut in half and 200 bytes of 0x5A must all fail, and none of them
    // may touch the output string.
    void damagedOrMissingResourcesAreRefused()
    {
        std::string text = "kept";
        QCOMPARE(LoadTextResource("template_pbas_999", text), TTextResourceStatus::Missing);
        const std::span<const unsigned char> packed = FindTextResource(kBasicTemplateResource);
        // Keeping only the first half of a valid stream checks that a truncated stream is refused
        // rather than returned as partial text.
        std::vector<unsigned char> cut(packed.begin(),
                                       packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
        QVERIFY(!InflateText(cut, text));
        std::vector<unsigned char> noise(200, 0x5A);
        QVERIFY(!InflateText(noise, text));
        QCOMPARE(text, std::string("kept"));
        // A text larger than one 1024-byte read unpacks whole.
        std::string big(5000, 'x');
        // compressBound gives the worst-case size for 5000 bytes. compress2 then shrinks size to
        // the real length, and resize trims the buffer before inflating.
        uLongf size = compressBound(uLong(big.size()));
        std::vector<unsigned char> packedBig(size);
        QCOMPARE(compress2(packedBig.data(), &size, reinterpret_cast<const Bytef *>(big.data()), uLong(big.size()), 9),
                 Z_OK);
        packedBig.resize(size);
        QVERIFY(InflateText(packedBig, text));
        QCOMPARE(text, big);

        // An unknown built-in template still yields type 2 with no text; the message names the
        // template that failed.
        const TNewFileChoice choice = Load_Template("template_pbas_999");
        QCOMPARE(choice.fileType, 2);
        QVERIFY(!choice.text);
        QCOMPARE(choice.message, QString("Could not load internal template : template_pbas_999"));
    }

    void templateFolderListsSpinAndPbasFilesSorted()
    {
        TTemplateFolder folder;
        // The list is sorted, with a.pbas before b.spin. The extension check ignores case, since
        // gone.PBAS is kept. A missing folder and an empty path both give an empty list.
        QCOMPARE(TemplateFileNames(folder.path()), (QStringList{"a.pbas", "b.spin", "gone.PBAS"}));
        QCOMPARE(TemplateFileNames(folder.path() + "/nothing"), QStringList());
        QCOMPARE(TemplateFileNames(QString()), QStringList());

        TNewFile chooser(nullptr);
        chooser.setTemplatePath(folder.path());
        chooser.fillList();
        QCOMPARE(chooser.windowTitle(), QString("New File Type"));
        QCOMPARE(entries(chooser.findChild<QListWidget *>("ListBox1")),
                 (QStringList{"Blank (S)PIN File", "Blank Prop(B)asic File", "PropBasic (T)emplate", "a.pbas",
                              "b.spin", "gone.PBAS"}));
    }

    // Entries 0 to 2 are the fixed choices, and entry 3 onwards indexes the template names. For
    // example, entry 4 is b.spin, which gives type 1 and its file text.
    void choosingAnEntry_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank spin") << 0 << 1 << QByteArray() << QString();
        QTest::newRow("blank basic") << 1 << 2 << QByteArray() << QString();
        QTest::newRow("built-in template") << 2 << 2 << builtInTemplateSource() << QString();
        QTest::newRow("user pbas") << 3 << 2 << QByteArray("' user template\nPROGRAM Start\n") << QString();
        QTest::newRow("user spin") << 4 << 1 << QByteArray("PUB b\n") << QString();
        // The dangling link still gets type 2 from its .pbas extension, but it has no text and
        // reports the load failure.
        QTest::newRow("unreadable") << 5 << 2 << QByteArray() << QString("Unable to load template gone.PBAS");
    }
    void choosingAnEntry()
    {
        QFETCH(int, entry);
        QFETCH(int, type);
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        TTemplateFolder folder;
        const TNewFileChoice choice = ChooseNewFileEntry(entry, folder.path(), TemplateFileNames(folder.path()));
        QCOMPARE(choice.fileType, type);
        QCOMPARE(choice.text.value_or(QByteArray()), text);
        // An empty expected text means the optional holds no value at all, not an empty array;
        // blank entries carry no text.
        QCOMPARE(bool(choice.text), !text.isEmpty());
        QCOMPARE(choice.message, message);
    }

    // S, B and T pick their fixed entry whatever row is selected, with or without Shift. Return
    // and keypad Enter take the selected row. Escape rejects with type -1 and leaves the selection
    // where it was.
    void keysOfTheChooser_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<int>("chosenEntry");
        QTest::newRow("s") << 3 << int(Qt::Key_S) << false << 1 << false << 0;
        QTest::newRow("S") << 3 << int(Qt::Key_S) << true << 1 << false << 0;
        QTest::newRow("b") << 0 << int(Qt::Key_B) << false << 2 << false << 1;
        QTest::newRow("T") << 0 << int(Qt::Key_T) << true << 2 << true << 2;
        QTest::newRow("Enter on a user template") << 4 << int(Qt::Key_Return) << false << 1 << true << 4;
        QTest::newRow("keypad Enter") << 1 << int(Qt::Key_Enter) << false << 2 << false << 1;
        QTest::newRow("Escape") << 2 << int(Qt::Key_Escape) << false << -1 << false << 2;
    }
    void keysOfTheChooser()
    {
        QFETCH(int, selected);
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(int, type);
        QFETCH(bool, hasText);
        QFETCH(int, chosenEntry);
        TTemplateFolder folder;
        TNewFile chooser(nullptr);
        chooser.setTemplatePath(folder.path());
        chooser.fillList();
        chooser.selectEntry(selected);
        chooser.show();
        press(chooser, key, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(chooser.fileType(), type);
        QCOMPARE(bool(chooser.templateText()), hasText);
        QCOMPARE(chooser.selectedEntry(), chosenEntry);
        QVERIFY(!chooser.isVisible());
        // The dialog counts as accepted exactly when a file type was chosen.
        QCOMPARE(chooser.result(), int(type < 0 ? QDialog::Rejected : QDialog::Accepted));
    }

    // Arrow keys only move the row; the dialog stays open and no file type is set. An index past
    // the end falls back to entry 0.
    void otherKeysMoveTheSelection()
    {
        TNewFile chooser(nullptr);
        chooser.fillList();
        chooser.selectEntry(0);
        chooser.show();
        press(chooser, Qt::Key_Down);
        QCOMPARE(chooser.selectedEntry(), 1);
        QVERIFY(chooser.isVisible());
        QCOMPARE(chooser.fileType(), -1);
        chooser.selectEntry(99); // LastNewFile naming an entry that is gone
        QCOMPARE(chooser.selectedEntry(), 0);
    }

    void fileNewOpensTheTemplateAndRemembersTheEntry()
    {
        // HOME is pointed at a temporary folder, so anything the window keeps under the home
        // folder stays out of the real one.
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        TTemplateFolder folder;
        Tqonmainform window;
        QStringList notices;
        // Notices are collected instead of shown; the empty list at the end shows that no message
        // came up on any path.
        window.setNoticeHook([&](const QString &text) { notices << text; });
        window.FormLoad();
        window.settings().templatePath = folder.path();
        window.show();
        auto *tabs = window.findChild<QTabBar *>("TabControl1");

        // The chooser script must be queued before trigger(), because trigger() does not return
        // until the chooser closes.
        onChooser([](TNewFile &chooser) { press(chooser, Qt::Key_T); });
        window.action("MenuNew")->trigger();
        QCOMPARE(window.tabCount(), 1);
        TEditFile *file = window.tab(0);
        // The template tab is named Untitled1 with .pbas for type 2. It starts modified, so its
        // tab text carries the "*" prefix.
        QCOMPARE(file->FileName, QString("./Untitled1.pbas"));
        QCOMPARE(tabs->tabText(0), QString("*Untitled1"));
        QCOMPARE(file->FileType, 2);
        QVERIFY(file->Modified);
        QCOMPARE(editorBytes(file->Editor), builtInTemplateSource());
        // The chosen entry index (2, the built-in template) is remembered for the next chooser.
        QCOMPARE(window.settings().lastNewFile, 2);

        // The next chooser starts at the entry chosen last; Escape makes nothing.
        int preselected = -1;
        onChooser([&](TNewFile &chooser) {
            preselected = chooser.selectedEntry();
            press(chooser, Qt::Key_Escape);
        });
        window.action("MenuPopNew")->trigger();
        QCOMPARE(preselected, 2);
        QCOMPARE(window.tabCount(), 1);
        QCOMPARE(window.settings().lastNewFile, 2);

        // A user template; the counter did not move for the Escape.
        onChooser([](TNewFile &chooser) {
            chooser.selectEntry(3);
            press(chooser, Qt::Key_Return);
        });
        window.action("MenuNew")->trigger();
        QCOMPARE(window.tabCount(), 2);
        QCOMPARE(window.tab(1)->FileName, QString("./Untitled2.pbas"));
        QCOMPARE(editorBytes(window.tab(1)->Editor), QByteArray("' user template\nPROGRAM Start\n"));
        QCOMPARE(window.settings().lastNewFile, 3);

        // A blank Spin file is clean; the start-up call never asks.
        onChooser([](TNewFile &chooser) { press(chooser, Qt::Key_S); });
        window.action("MenuNew")->trigger();
        QCOMPARE(window.tab(2)->FileName, QString("./Untitled3.spin"));
        QCOMPARE(tabs->tabText(2), QString("Untitled3"));
        QVERIFY(!window.tab(2)->Modified);
        // Called directly with no sender and no chooser script queued. It still gives a blank Spin
        // tab, Untitled4 of type 1.
        window.MenuNewClick(nullptr);
        QCOMPARE(window.tab(3)->FileName, QString("./Untitled4.spin"));
        QCOMPARE(window.tab(3)->FileType, 1);
        QCOMPARE(notices, QStringList());
        for (int i = 0; i < window.tabCount(); ++i)
            window.tab(i)->Editor->setModified(false); // nothing to ask when the window closes
    }
};

QTEST_MAIN(TestNewFile)
#include "tst_newfile.moc"
