// The compile window: its spots and progress bar, compiling editor text, the
// listing, error lines, a stalled or throwing worker, saving images.  Downloads
// are in tst_compilerform_load.cpp; the plain logic under the window
// (CompileSession) is tested in tests/idecore.
#include "../../ide/compiler.h"
#include "ide_test_util.h"
#include "temp_dir.h"

#include <QLabel>
#include <QProgressBar>
#include <QtTest>

#include <filesystem>
#include <thread>

namespace {

// A window with its message boxes collected instead of shown.
struct TFormRig {
    // Declared before form, so the folder outlives the window when the rig is destroyed.
    TempDir dir;
    TCompilerForm form;
    // Texts the window would have shown in message boxes.
    QStringList told;
    TFormRig()
    {
        // Replacing the message hook collects each text here instead of showing it.
        form.deviceHooks().message = [this](const std::string &text) {
            told << QString::fromStdString(text);
        };
    }

    // kBlink saved in the rig's folder as the file the window compiles.
    void useBlinkFile() { form.setFileName(QString::fromStdString(dir.write("Blink.spin", kBlink).string())); }
};

} // namespace

class TestCompilerForm : public QObject {
    Q_OBJECT
private slots:
    void oneSpotIsLit();
    void progressBarWraps();
    void compilesUnsavedEditorText();
    void progressReachesTheWindow();
    void listingReceiverIsClearedAndFilled();
    void compileErrorListsFileLineAndColumn();
    void stalledWorkerReportsCompilerCrashed();
    void throwingWorkerReportsCompilerCrashed();
    void saveBinaryWritesProgramSizeOrWholeImage();
    void saveBinaryReportsUnwritableFile();
    void archiveFromEditorTextIsWithdrawn();
    void windowLooksAsDesigned();
    void aSecondCompileDuringARunIsRefused();
};

void TestCompilerForm::oneSpotIsLit()
{
    TCompilerForm form;
    form.AdvanceSpots();
    int lit = 0;
    QStringList failing;
    // After one step exactly one of the five spots has the lit colour; a spot that has neither the
    // lit nor the dim colour is listed with its colour's name.
    for (int spot = 1; spot <= 5; ++spot)
        if (form.spotColour(spot) == QColor(0x94, 0xF5, 0xF5))
            ++lit;
        else if (form.spotColour(spot) != QColor(0x54, 0xB5, 0xB5))
            failing << QString("spot %1 is %2").arg(spot).arg(form.spotColour(spot).name());
    QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
    QCOMPARE(lit, 1);
}

void TestCompilerForm::progressBarWraps()
{
    TCompilerForm form;
    form.ProgressBar1->setValue(99);
    // At 99 a pulse wraps the bar round to 0.
    form.fPulse();
    QCOMPARE(form.ProgressBar1->value(), 0);
    form.UpdateProgress("Main");
    QCOMPARE(form.Label1->text(), QString("Main"));
    QCOMPARE(form.ProgressBar1->value(), 1);
    // UpdateProgress puts the text in the label, advances the bar by one and centres the label,
    // truncating toward zero: a 298-wide window and a 101-wide label give 149 − 50.5 = 98.5, so x
    // is 98.
    QCOMPARE(form.Label1->x(), static_cast<int>(form.width() / 2.0 - form.Label1->width() / 2.0));
}

void TestCompilerForm::compilesUnsavedEditorText()
{
    TempDir dir;
    const std::string file = (dir.path() / "Untitled1.spin").string(); // never saved
    TFormRig rig;
    std::vector<std::string> asked;
    rig.form.setFileName(QString::fromStdString(file));
    // Only the unsaved path gets text; nullopt for any other path sends the compiler to the disk.
    // asked records each path the compiler asked for.
    rig.form.setEditorSource([&](const std::string &path) -> std::optional<std::string> {
        asked.push_back(path);
        if (path == file)
            return std::string(kBlink);
        return std::nullopt;
    });
    rig.form.show();
    QVERIFY(rig.form.CompileFile(false));
    QVERIFY(!rig.form.isVisible()); // hidden at the end
    QVERIFY(rig.told.isEmpty());
    QVERIFY(rig.form.messages().empty());
    QVERIFY(std::find(asked.begin(), asked.end(), file) != asked.end());
    QVERIFY(rig.form.imageSize() > 16);
    // Byte 4 of the image holds the clock mode from the _clkmode line.
    QCOMPARE(rig.form.image()[4], std::uint8_t(0x6F)); // XTAL1 + PLL16X
    // The top of the object tree is named after the file without its extension.
    QCOMPARE(rig.form.objectHierarchy().value(0), QString("Untitled1"));
}

void TestCompilerForm::progressReachesTheWindow()
{
    TFormRig rig;
    rig.useBlinkFile();
    // The worker calls the progress callbacks, then sleeps so that the window can show them before
    // the real compile runs.
    rig.form.setCompileFunction([](TCompileSettings settings, const std::string &top) {
        settings.OnLoadProgress("Blink");
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        settings.OnPulse();
        settings.OnPulse();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return CompileProgram(std::move(settings), top);
    });
    QVERIFY(rig.form.CompileFile(false));
    QCOMPARE(rig.form.Label1->text(), QString("Blink"));
    // At least three, not exactly three, because the real compile can add steps of its own.
    QVERIFY(rig.form.ProgressBar1->value() >= 3); // the text's step and two pulses
}

void TestCompilerForm::listingReceiverIsClearedAndFilled()
{
    TFormRig rig;
    int clears = 0;
    QList<QStringList> added;
    rig.useBlinkFile();
    rig.form.setListingReceiver([&clears] { ++clears; },
                                [&added](const QStringList &lines) { added << lines; });
    QVERIFY(rig.form.CompileFile(false));
    // The clear callback runs once per compile, and the add callback runs twice: first the
    // summary, then the detail of each object.
    QCOMPARE(clears, 1);
    // The summary (object tree, addresses, memory map), then every object's detail.
    QCOMPARE(added.size(), 2);
    QVERIFY(!added[0].isEmpty());
    QVERIFY(added[0].contains(QStringLiteral("Binary Image Information :")));
    QVERIFY(added[1].contains(QStringLiteral("Object Blink")));
}

void TestCompilerForm::compileErrorListsFileLineAndColumn()
{
    TempDir dir;
    const std::string file = (dir.path() / "Bad.spin").string();
    TFormRig rig;
    rig.form.setFileName(QString::fromStdString(file));
    rig.form.setEditorSource([&](const std::string &path) -> std::optional<std::string> {
        if (path == file)
            return std::string("PUB main\n  x := 1\n");
        return std::nullopt;
    });
    QVERIFY(!rig.form.CompileFile(false));
    QCOMPARE(rig.told, QStringList{"Compile Error"});
    QCOMPARE(rig.form.messageLines(), QStringList{"Bad(2,3) Error : Unresolved Symbol - x"});
    const TCompileMessage &message = rig.form.messages().front();
    QVERIFY(message.pointer);
    // pointer holds the same place: X is the column and Y the line.
    QCOMPARE(message.pointer->X, 3);
    QCOMPARE(message.pointer->Y, 2);
    QCOMPARE(message.pointer->FileName, file);
    // A failed compile leaves no object tree.
    QVERIFY(rig.form.objectHierarchy().isEmpty());
}

void TestCompilerForm::stalledWorkerReportsCompilerCrashed()
{
    TFormRig rig;
    rig.useBlinkFile();
    // These timings make the window give up long before the worker's 1500 ms sleep, which is what
    // the elapsed-time check below relies on.
    rig.form.setWaitTimings({50, 300});
    // The flag is a shared pointer captured by value, so the worker can still set it after
    // CompileFile has returned and the stack frame it would have pointed into is gone.
    auto done = std::make_shared<std::atomic<bool>>(false);
    rig.form.setCompileFunction([done](TCompileSettings settings, const std::string &top) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // says nothing meanwhile
        TCompileResult result = CompileProgram(std::move(settings), top);
        *done = true;
        return result;
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!rig.form.CompileFile(false));
    QVERIFY(clock.elapsed() < 1500); // the window did not wait for the stalled worker
    QVERIFY(!rig.form.messages().empty());
    QCOMPARE(rig.form.messageLines().first(), QString("Compiler Crashed!"));
    QVERIFY(rig.told.contains("Compile Error"));
    // The released worker ends on its own.
    QTRY_VERIFY_WITH_TIMEOUT(done->load(), 5000);
}

void TestCompilerForm::throwingWorkerReportsCompilerCrashed()
{
    TFormRig rig;
    rig.form.setFileName("/nowhere/Main.spin");
    rig.form.setCompileFunction([](TCompileSettings, const std::string &) -> TCompileResult {
        throw std::runtime_error("We have a problem");
    });
    QVERIFY(!rig.form.CompileFile(false));
    // The window reports "Compiler Crashed!" followed by the exception's own text.
    QCOMPARE(rig.form.messageLines(), (QStringList{"Compiler Crashed!", "We have a problem"}));
}

void TestCompilerForm::saveBinaryWritesProgramSizeOrWholeImage()
{
    TFormRig rig;
    rig.useBlinkFile();
    QVERIFY(rig.form.CompileFile(false));
    const auto binary = rig.dir.path() / "Blink.binary";
    const auto eeprom = rig.dir.path() / "Blink.eeprom";
    // With false, only the program's bytes are written; with true, the whole 32768-byte image is.
    QVERIFY(rig.form.SaveBinary(QString::fromStdString(binary.string()), false));
    QVERIFY(rig.form.SaveBinary(QString::fromStdString(eeprom.string()), true));
    QCOMPARE(std::filesystem::file_size(binary), std::uintmax_t(rig.form.imageSize()));
    QCOMPARE(std::filesystem::file_size(eeprom), std::uintmax_t(32768));
    QFile in(QString::fromStdString(eeprom.string()));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // QByteArray holds char, so each byte is converted to uint8_t before it is compared with the
    // image.
    QVERIFY(std::equal(bytes.begin(), bytes.end(), rig.form.image().begin(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    // Saving again truncates.
    QVERIFY(rig.form.SaveBinary(QString::fromStdString(eeprom.string()), false));
    // Saving the smaller file over the larger one must cut it to the new length.
    QCOMPARE(std::filesystem::file_size(eeprom), std::uintmax_t(rig.form.imageSize()));
    QVERIFY(rig.told.isEmpty());
}

void TestCompilerForm::saveBinaryReportsUnwritableFile()
{
    TempDir dir;
    TFormRig rig;
    const QString target = QString::fromStdString((dir.path() / "missing" / "x.binary").string());
    // The "missing" folder does not exist; the save fails, reports the path, and must not create
    // that folder.
    QVERIFY(!rig.form.SaveBinary(target, true));
    QCOMPARE(rig.told, QStringList{"Unable to write file " + target});
    QVERIFY(!std::filesystem::exists(dir.path() / "missing"));
}

void TestCompilerForm::archiveFromEditorTextIsWithdrawn()
{
    TempDir dir;
    const std::string file = (dir.path() / "Blink.spin").string();
    TFormRig rig;
    rig.form.setFileName(QString::fromStdString(file));
    rig.form.setEditorSource([&](const std::string &path) -> std::optional<std::string> {
        return path == file ? std::optional<std::string>(kBlink) : std::nullopt;
    });
    // True asks for an archive as well. The text comes from the editor and not from disk, so the
    // window refuses to archive, writes no zip, and the compile itself still succeeds.
    QVERIFY(rig.form.CompileFile(true));
    QCOMPARE(rig.told, QStringList{"All files to be zipped must be saved to disk"});
    QVERIFY(!std::filesystem::exists(dir.path() / "Blink.zip"));
}

void TestCompilerForm::windowLooksAsDesigned()
{
    TCompilerForm form;
    QCOMPARE(form.windowTitle(), QString("Compiler"));
    // Frameless and kept on top.
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(form.baudRate(), 115200);
    QVERIFY(form.port().isEmpty());
    form.show();
    QCOMPARE(form.height(), 85);
    QCOMPARE(form.width(), 298);
    // The port label and the port field stay hidden.
    QVERIFY(form.Label3->isHidden());
    QVERIFY(form.PropPort->isHidden());
    QCOMPARE(form.ProgressBar1->height(), 20);
    QCOMPARE(form.Spots[2]->geometry(), QRect(136, 0, 20, 20));
    QVERIFY(!TCompilerForm::compilerVersion().isEmpty());

    QWidget owner;
    // An odd width makes the truncation visible. If the frame were exactly 801 wide, the form's x
    // would be left + trunc(400.5 − 149), that is left + 251.
    owner.setGeometry(100, 50, 801, 600);
    form.centreOver(&owner);
    const QRect area = owner.frameGeometry();
    QCOMPARE(form.x(), area.left() + static_cast<int>(area.width() / 2.0 - 298 / 2.0));
    QCOMPARE(form.y(), area.top() + static_cast<int>(area.height() / 2.0 - 85 / 2.0));
}

void TestCompilerForm::aSecondCompileDuringARunIsRefused()
{
    TFormRig rig;
    rig.useBlinkFile();
    // The worker sleeps for 150 ms, so a second compile requested after 50 ms arrives while the
    // first is still running.
    rig.form.setCompileFunction([](TCompileSettings settings, const std::string &top) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return CompileProgram(std::move(settings), top);
    });
    // Starts as true, so the check below also fails if the timer never fires; it can fire only if
    // CompileFile handles events while it waits.
    bool second = true;
    QTimer::singleShot(50, &rig.form, [&] { second = rig.form.CompileFile(false); });
    QVERIFY(rig.form.CompileFile(false));
    QVERIFY(!second);
}

// QTEST_MAIN creates the QApplication that the window and its timers need.
QTEST_MAIN(TestCompilerForm)
#include "tst_compilerform.moc"
