// The about and release-notes windows with their packed texts, the
// character chart, and the image download window loading ready .binary and
// .eeprom files into a simulated chip (and refusing damaged ones).
#include "AboutBox.h"
#include "ParallaxFontChooser.h"
#include "RelNotes.h"
#include "TextResources.h"
#include "binarydownload.h"
#include "compile_program.h"
#include "editor_aids_rig.h"
#include "simulated_propeller.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Reads a file from the source tree's resources folder as UTF-8. The tests compare window texts
// against these files, so they check the packed copy and not a second hand-kept string.
QString sourceText(const char *name)
{
    return QString::fromUtf8(readFile(QStringLiteral(QON_SOURCE_DIR "/resources/") + name));
}

// The 32 KB image of kBlink.
QByteArray blinkImage(const QString &folder)
{
    const QString file = folder + "/Blink.spin";
    writeFile(file, kBlink);
    // Compiles with default settings. A failed compile gives an empty array, so a broken compiler
    // fails the size check in eepromFileLoadsFromTheDownloadWindow before any download is tried.
    const TCompileResult result = CompileProgram(TCompileSettings{}, file.toStdString());
    return result.success ? QByteArray(reinterpret_cast<const char *>(result.image.data()), kImageSize)
                          : QByteArray();
}

// A download window for `file` on the chip's device whose dialogs answer the
// test.
struct TDownloadRig {
    // The simulated device that the form is pointed at; tests read back its RAM, EEPROM and byte
    // count.
    TSimulatedPropeller chip;
    TBinaryDownloadForm form;
    // Each text passed to the form's message hook, in order; the damaged-image test expects
    // exactly one.
    QStringList told;
    // Texts passed to the form's notice callback, such as the success line after a download.
    QStringList notices;

    explicit TDownloadRig(const QString &file)
    {
        TDeviceHooks &hooks = form.compiler().deviceHooks();
        hooks.message = [this](const std::string &text) { told << QString::fromStdString(text); };
        // Any question the download asks is answered No, so no test waits on a user.
        hooks.question = [](const std::string &, const std::string &) { return TLocateAnswer::No; };
        form.setNotice([this](const QString &text) { notices << text; });
        form.setFileName(file);
        // The device path comes from the simulated chip, so the download reaches this rig's own
        // chip.
        form.setDevice(QString::fromStdString(chip.devicePath()));
        form.show();
    }
};

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name without that suffix.
class TestHelpWindows : public QObject {
    Q_OBJECT
private slots:
    void aboutWindowShowsVersionsAndChangeLog();
    void helpMenuOpensTheWindows();
    void chartLabels_data();
    void chartLabels();
    void chartCells();
    void chartClickInsertsTheMappedCharacter();
    void chartGeometryIsRemembered();
    void eepromFileLoadsFromTheDownloadWindow();
    void damagedImagesAreRefusedBeforeSending_data();
    void damagedImagesAreRefusedBeforeSending();
    void openingAnImageRunsTheDownloadWindow();
};

void TestHelpWindows::aboutWindowShowsVersionsAndChangeLog()
{
    // The built-in texts are the files of resources/, packed at build time.
    const std::span<const unsigned char> changes = FindTextResource("changes");
    QVERIFY(!changes.empty());
    // The stored resource is smaller than the source file, so it is not the raw text; Memo1 below
    // must still show the full original.
    QVERIFY(changes.size() < std::size_t(sourceText("changes.txt").toUtf8().size()));
    // An unknown name yields the fixed "Can't locate resource" message rather than an empty
    // string.
    QCOMPARE(TextResourceOrMessage("no such text", "Error"), std::string("Can't locate resource"));

    TAboutForm about;
    QCOMPARE(about.windowTitle(), QString("About QON"));
    QCOMPARE(about.Memo1->toPlainText(), sourceText("changes.txt"));
    QCOMPARE(about.QONVersion->text(), QString(QON_VERSION));
    QCOMPARE(about.OSCPU->text(), QString("i386 Linux"));
    // Time first, then the date as year/month/day, with nothing before or after.
    QVERIFY(QRegularExpression("^At \\d\\d:\\d\\d:\\d\\d on \\d{4}/\\d\\d/\\d\\d$")
                .match(about.CompileDate->text())
                .hasMatch());
    QVERIFY(!about.QONSvnRevNo->text().isEmpty());
    QVERIFY(!about.CompilerVers->text().isEmpty());
    QVERIFY(about.PropBasicVersion->isHidden()); // no PropBasic compiler configured
    // Setting a version both shows the label and adds the "PropBasic Version : " prefix.
    about.setPropBasicVersion("00.01.48");
    QCOMPARE(about.PropBasicVersion->text(), QString("PropBasic Version : 00.01.48"));
    QVERIFY(!about.PropBasicVersion->isHidden());
}

void TestHelpWindows::helpMenuOpensTheWindows()
{
    TAidsRig rig;
    QStringList texts;
    // Records "title|memo text" for each dialog the rig runs, so the comparison also checks that
    // About opens before Release Notes.
    rig.onDialog = [&](QDialog &dialog) {
        texts << dialog.windowTitle() + "|" + dialog.findChild<QPlainTextEdit *>("Memo1")->toPlainText();
    };
    rig.window->action("MenuAbout")->trigger();
    rig.window->action("MenuReleaseNotes")->trigger();
    QCOMPARE(texts, (QStringList{"About QON|" + sourceText("changes.txt"),
                                 "Release Notes|" + sourceText("relnotes.txt")}));
}

void TestHelpWindows::chartLabels_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("unicode");
    QTest::newRow("letter") << 65 << "$41" << "65" << "$0041";
    // The expected Unicode label reuses mapFontToUnicode, so these rows check only the formatting:
    // "$" plus four upper-case hex digits, as in 65 giving "$0041".
    QTest::newRow("first") << 0 << "$00" << "0" << QString("$%1").arg(int(mapFontToUnicode(0)), 4, 16, QChar('0')).toUpper();
    QTest::newRow("last") << 255 << "$FF" << "255" << QString("$%1").arg(int(mapFontToUnicode(255)), 4, 16, QChar('0')).toUpper();
}

void TestHelpWindows::chartLabels()
{
    QFETCH(int, code);
    QFETCH(QString, hex);
    QFETCH(QString, decimal);
    QFETCH(QString, unicode);
    QCOMPARE(chartHexLabel(code), hex);
    QCOMPARE(chartDecimalLabel(code), decimal);
    QCOMPARE(chartUnicodeLabel(code), unicode);
}

void TestHelpWindows::chartCells()
{
    // Codes run across rows of 32: column 31 of row 7 is 7*32+31 = 255.
    QCOMPARE(chartCode(0, 0), 0);
    QCOMPARE(chartCode(31, 7), 255);
    // With 10-pixel cells, x 25 is column 2 and y 15 is row 1, giving 1*32+2 = 34.
    QCOMPARE(chartCodeAt(25, 15, 10, 10), std::optional<int>(34));
    // x 320 is column 32, one past the last of 32 columns.
    QVERIFY(!chartCodeAt(320, 0, 10, 10)); // right of the grid
    QVERIFY(!chartCodeAt(5, 5, 0, 0));     // not sized yet

    TParallaxFontForm chart;
    // Room for 32 columns of 20 pixels and 8 rows of 24, plus 60 pixels for the labels under the
    // grid.
    chart.resize(32 * 20, 8 * 24 + 60);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    // Recomputes the cell sizes from the grid's current size; the checks below depend on it being
    // called after the window is exposed.
    chart.SetSize();
    QCOMPARE(chart.columnWidth(), chart.CharGrid->width() / 32);
    QCOMPARE(chart.rowHeight(), chart.CharGrid->height() / 8);
    QCOMPARE(chart.glyphSize(), int(chart.rowHeight() / 1.5));
    // Subtracting the remainder lands on the last pixel of whole cells, column 31 and row 7, and
    // not in the leftover strip beyond them.
    chart.CharGridMouseMove(chart.CharGrid->width() - 1 - chart.CharGrid->width() % 32,
                            chart.CharGrid->height() - 1 - chart.CharGrid->height() % 8);
    QCOMPARE(chart.Decimal->text(), QString("255"));
    QCOMPARE(chart.Hex->text(), QString("$FF"));
    QCOMPARE(chart.selectedCode(), 255);
}

void TestHelpWindows::chartClickInsertsTheMappedCharacter()
{
    TAidsRig rig;
    QsciScintilla *editor = rig.open("chart.spin", "");
    rig.window->action("MenuCharacterChart")->trigger();
    TParallaxFontForm *chart = rig.window->characterChart();
    QCOMPARE(chart->windowTitle(), QString("Parallax Font Character Chart"));
    QVERIFY(QTest::qWaitForWindowExposed(chart));
    chart->SetSize();
    // Row 4, column 1: code 129.
    const QPoint cell(chart->columnWidth() + 2, 4 * chart->rowHeight() + 2);
    // The +2 offsets keep the click inside the cell and away from its border.
    QTest::mouseClick(chart->CharGrid, Qt::LeftButton, {}, cell);
    QCOMPARE(chart->Decimal->text(), QString("129"));
    QCOMPARE(editor->text(), QString(QChar(chartUnicode(129))));
    // Row 2, column 1 is 2*32+1 = 65, 'A'. It is appended after the first character, so inserts go
    // at the cursor.
    QTest::mouseClick(chart->CharGrid, Qt::LeftButton, {}, QPoint(chart->columnWidth() + 2, 2 * chart->rowHeight() + 2));
    QCOMPARE(editor->text(), QString(QChar(chartUnicode(129))) + "A");
}

void TestHelpWindows::chartGeometryIsRemembered()
{
    TAidsRig rig;
    rig.window->close();
    // Closing a window whose chart was never shown writes no FontGeometry key.
    QVERIFY(!readFile(rig.path(".qon.ini")).contains("FontGeometry")); // never shown
    TAidsRig second;
    second.window->action("MenuCharacterChart")->trigger();
    second.window->characterChart()->setGeometry(30, 40, 700, 250);
    second.window->close();
    // The chart's geometry is saved as x,y,width,height when the main window closes.
    QVERIFY(readFile(second.path(".qon.ini")).contains("FontGeometry=30,40,700,250"));
}

void TestHelpWindows::eepromFileLoadsFromTheDownloadWindow()
{
    QTemporaryDir dir;
    const QByteArray image = blinkImage(dir.path());
    QCOMPARE(image.size(), qsizetype(kImageSize));
    const QString file = dir.filePath("Blink.eeprom");
    writeFile(file, image);
    TDownloadRig rig(file);
    QCOMPARE(rig.form.windowTitle(), QString("qon Binary Download"));
    QCOMPARE(rig.form.Label1->text(), QString("File to download Blink.eeprom"));
    rig.form.EepromBtn->click();
    // Waits for one finished load, for at most 2000 ms.
    QVERIFY(rig.chip.waitForLoads(1, 2000));
    QCOMPARE(rig.chip.lastLoad().outcome, std::string("eeprom"));
    const std::vector<std::uint8_t> eeprom = rig.chip.eeprom();
    // Only the first 64 bytes are compared.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(eeprom.data()), 64), image.left(64));
    QCOMPARE(rig.notices, QStringList{"Download to EEPROM sucessful"});
    QVERIFY(rig.told.isEmpty());
    // A finished download leaves the progress bar full.
    QCOMPARE(rig.form.ProgressBar1->value(), rig.form.ProgressBar1->maximum());
    QCOMPARE(rig.form.device().toStdString(), rig.chip.devicePath());
}

void TestHelpWindows::damagedImagesAreRefusedBeforeSending_data()
{
    QTest::addColumn<QString>("name");
    // Damage 0 flips bit 0 of byte 20, spoiling the checksum. Damage 1 cuts 4096 bytes off the
    // end. Damage 2 replaces the image with 64 bytes of 0x7F.
    QTest::addColumn<int>("damage"); // 0 checksum, 1 cut off, 2 not a header
    QTest::addColumn<QString>("message");
    QTest::newRow("checksum") << "bad.eeprom" << 0 << "Invalid propeller image! - This is _very_ bad!";
    QTest::newRow("cut off") << "cut.eeprom" << 1 << "is truncated";
    QTest::newRow("no header") << "junk.binary" << 2 << "no valid Propeller image header";
}

void TestHelpWindows::damagedImagesAreRefusedBeforeSending()
{
    QFETCH(QString, name);
    QFETCH(int, damage);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QByteArray image = blinkImage(dir.path());
    if (damage == 0)
        image[20] = char(image[20] ^ 0x01);
    else if (damage == 1)
        image.chop(4096);
    else
        image = QByteArray(64, '\x7F');
    writeFile(dir.filePath(name), image);
    TDownloadRig rig(dir.filePath(name));
    QVERIFY(!rig.form.Download(1));
    QCOMPARE(rig.told.size(), 1);
    // The expected message only has to appear within the text; the full text is printed if it does
    // not.
    QVERIFY2(rig.told[0].contains(message), qPrintable(rig.told[0]));
    QVERIFY(rig.notices.isEmpty());
    // Gives any bytes that were sent time to arrive before the check that the chip received none.
    QTest::qWait(50);
    QCOMPARE(rig.chip.bytesReceived(), 0L);
}

void TestHelpWindows::openingAnImageRunsTheDownloadWindow()
{
    TSimulatedPropeller chip;
    TAidsRig rig;
    const QByteArray image = blinkImage(rig.home.path());
    // Bytes 8 and 9 hold the program length, low byte first: 0x10 and 0x02 would give 0x0210 =
    // 528. The .binary file keeps only that many bytes, unlike the full-size .eeprom.
    const int programSize = int(std::uint8_t(image[8]) | (std::uint8_t(image[9]) << 8));
    writeFile(rig.path("Blink.binary"), image.left(programSize));
    // The download window starts on this chip's device.
    rig.window->settings().initialDevice = QString::fromStdString(chip.devicePath());
    QString label;
    rig.onDialog = [&](QDialog &dialog) {
        auto *form = qobject_cast<TBinaryDownloadForm *>(&dialog);
        QVERIFY(form);
        // The dialog is shown before its button is clicked, as a user would see it.
        form->show();
        label = form->Label1->text();
        form->RamBtn->click();
    };
    rig.window->OpenFile(rig.path("Blink.binary"));
    QCOMPARE(rig.dialogsRun, QStringList{"BinaryDownloadForm"});
    QCOMPARE(label, QString("File to download Blink.binary"));
    // Opening an image runs the download window and opens no editor tab.
    QCOMPARE(rig.window->tabCount(), 0);
    QVERIFY(chip.waitForLoads(1, 2000));
    QCOMPARE(chip.lastLoad().outcome, std::string("ram"));
    const std::vector<std::uint8_t> ram = chip.ram();
    // RAM is compared over the program's length only, since that is all the file held.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(ram.data()), programSize), image.left(programSize));
    QCOMPARE(rig.notices, QStringList{"Download to RAM sucessful"});
}

QTEST_MAIN(TestHelpWindows)
#include "tst_helpwindows.moc"
