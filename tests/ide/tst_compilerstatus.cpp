// The compile information window: sizes, clock settings and the memory bar
// read from program images (hand-made and compiled), and the object tree.
#include "CompilerStatus.h"
#include "temp_dir.h"

#include "compile_program.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Builds a zeroed image in which only the header fields are set. The frequency is a little-endian
// long in bytes 0 to 3, the mode is byte 4, and vbase and dbase are little-endian 16-bit words at
// 8 and 10. For example, vbase 64 gives byte 8 = 64 and byte 9 = 0. Values above 65535 keep only
// their low 16 bits.
std::array<std::uint8_t, kImageSize> headerImage(int vbase, int dbase, std::uint8_t mode, std::uint32_t freq)
{
    std::array<std::uint8_t, kImageSize> image{};
    for (int i = 0; i < 4; ++i)
        image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(freq >> (8 * i));
    image[4] = mode;
    image[8] = static_cast<std::uint8_t>(vbase);
    image[9] = static_cast<std::uint8_t>(vbase >> 8);
    image[10] = static_cast<std::uint8_t>(dbase);
    image[11] = static_cast<std::uint8_t>(dbase >> 8);
    return image;
}

// The temporary folder and Main.spin are removed when this returns. Everything a test needs must
// therefore come from the returned result.
TCompileResult compile(const std::string &source)
{
    TempDir dir;
    const auto file = dir.write("Main.spin", source);
    return CompileProgram({}, file.string());
}

// Flattens an item and its descendants depth-first, indenting each level by two spaces. A whole
// tree can then be compared as one list.
QStringList treeLines(QTreeWidgetItem *item, int depth = 0)
{
    QStringList lines{QString(depth * 2, QLatin1Char(' ')) + item->text(0)};
    for (int i = 0; i < item->childCount(); ++i)
        lines << treeLines(item->child(i), depth + 1);
    return lines;
}

} // namespace

class TestCompilerStatus : public QObject {
    Q_OBJECT
private slots:
    void sizesFromTheHeader();
    void clockModeTexts();
    void frequencyGroupsDigits();
    void compiledCrystalProgram();
    void compiledProgramWithoutClockSettings();
    void hierarchyBecomesATree();
    void emptyHierarchyGivesNoTree();
    void hierarchyElements();
    void memoryBarDividesTheWidth();
    void windowLayoutAndClose();
    void valuesShowInFullAtAnyFontSize_data();
    void valuesShowInFullAtAnyFontSize();
};

// vbase 64 gives "12 Longs" of program, which is (64 - 16) / 4. Mode 0 shows "~RCFAST", and the
// frequency is shown with grouped digits.
void TestCompilerStatus::sizesFromTheHeader()
{
    const auto image = headerImage(64, 80, 0, 12'000'000);
    TCompilerStatusForm form;
    form.setImage(image.data(), image.size());
    form.show();
    QCOMPARE(form.lPSize->text(), QString("12 Longs"));
    QCOMPARE(form.lVSize->text(), QString("2 Longs"));
    QCOMPARE(form.lDSize->text(), QString("8174 Longs"));
    QCOMPARE(form.lClkMode->text(), QString("~RCFAST"));
    QCOMPARE(form.lClkFreq->text(), QString("12,000,000 Hz"));
}

// The cases shown include some where only part of the text appears. 0x0A and 0x12 give a crystal
// with a trailing "+ " and no PLL, while 0x66 gives only "PLL8X".
void TestCompilerStatus::clockModeTexts()
{
    QCOMPARE(ClockModeText(0x6F), std::string("XTAL1 + PLL16X"));
    QCOMPARE(ClockModeText(0x00), std::string("~RCFAST"));
    QCOMPARE(ClockModeText(0x01), std::string("~RCSLOW"));
    QCOMPARE(ClockModeText(0x0A), std::string("XTAL1 + "));
    QCOMPARE(ClockModeText(0x12), std::string("XTAL2 + "));
    QCOMPARE(ClockModeText(0x1B), std::string("XTAL3 + PLL1X"));
    QCOMPARE(ClockModeText(0x6C), std::string("XTAL1 + PLL2X"));
    QCOMPARE(ClockModeText(0x75), std::string("XTAL2 + PLL4X"));
    QCOMPARE(ClockModeText(0x66), std::string("PLL8X"));
}

// The sign is kept ahead of the grouped digits. The header's frequency is read as a signed long,
// so 0x80000000 becomes INT32_MIN.
void TestCompilerStatus::frequencyGroupsDigits()
{
    QCOMPARE(ClockFrequencyText(80'000'000), std::string("80,000,000 Hz"));
    QCOMPARE(ClockFrequencyText(999), std::string("999 Hz"));
    QCOMPARE(ClockFrequencyText(1000), std::string("1,000 Hz"));
    QCOMPARE(ClockFrequencyText(0), std::string("0 Hz"));
    QCOMPARE(ClockFrequencyText(-1234567), std::string("-1,234,567 Hz"));
    const auto image = headerImage(16, 24, 0, 0x80000000u); // read as a signed long
    QCOMPARE(ReadImageInfo(image.data(), image.size()).clockFreq, std::numeric_limits<std::int32_t>::min());
}

// The program size shown is the compiled size less the 16-byte header, divided by 4. The two
// declared longs give "2 Longs", and the tree's single top item is named after Main.spin.
void TestCompilerStatus::compiledCrystalProgram()
{
    const TCompileResult result = compile("CON\n  _clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000\n"
                                          "VAR\n  long a, b\nPUB main\n  a := b\n");
    QVERIFY(result.success);
    TCompilerStatusForm form;
    form.setImage(result.image.data(), result.image.size());
    QStringList hierarchy;
    for (const std::string &line : result.objectHierarchy)
        hierarchy << QString::fromStdString(line);
    form.setHierarchy(hierarchy);
    form.show();
    QCOMPARE(form.lClkMode->text(), QString("XTAL1 + PLL16X"));
    QCOMPARE(form.lClkFreq->text(), QString("80,000,000 Hz"));
    QCOMPARE(form.lPSize->text(), QString("%1 Longs").arg((result.programSize - 16) / 4));
    QCOMPARE(form.lVSize->text(), QString("2 Longs"));
    QCOMPARE(form.TreeView1->topLevelItemCount(), 1);
    QCOMPARE(form.TreeView1->topLevelItem(0)->text(0), QString("Main"));
}

// With no _clkmode or _xinfreq, the window shows the mode and frequency read from the compiled
// header, which match the RCFAST defaults.
void TestCompilerStatus::compiledProgramWithoutClockSettings()
{
    const TCompileResult result = compile("PUB main\n  repeat\n");
    QVERIFY(result.success);
    TCompilerStatusForm form;
    form.setImage(result.image.data(), result.image.size());
    form.show();
    QCOMPARE(form.lClkMode->text(), QString("~RCFAST"));
    QCOMPARE(form.lClkFreq->text(), QString("12,000,000 Hz"));
}

// The repeated "Main -> Display -> Font" adds no second Font under Display. Serial's Font is a
// separate node, and the trailing spaces on the last line are dropped.
void TestCompilerStatus::hierarchyBecomesATree()
{
    const QStringList lines{"Main", "Main -> Display", "Main -> Display -> Font", "Main -> Serial",
                            "Main -> Display -> Font", "Main -> Serial -> Font  "};
    TCompilerStatusForm form;
    form.GenerateTree(lines);
    QCOMPARE(form.TreeView1->topLevelItemCount(), 1);
    QCOMPARE(treeLines(form.TreeView1->topLevelItem(0)),
             (QStringList{"Main", "  Display", "    Font", "  Serial", "    Font"}));
    QVERIFY(form.TreeView1->topLevelItem(0)->child(0)->isExpanded());
}

// An empty hierarchy leaves the tree empty, and BuildObjectTree gives empty text.
void TestCompilerStatus::emptyHierarchyGivesNoTree()
{
    TCompilerStatusForm form;
    form.GenerateTree({});
    QCOMPARE(form.TreeView1->topLevelItemCount(), 0);
    QVERIFY(BuildObjectTree({}).text.empty());
}

// Elements are split at "->" with surrounding spaces trimmed. An index past the last element gives
// an empty string rather than failing.
void TestCompilerStatus::hierarchyElements()
{
    QCOMPARE(HierarchyElement("Main -> Display   -> Font", 1), std::string("Display"));
    QCOMPARE(HierarchyElement("Main -> Display -> Font", 0), std::string("Main"));
    QCOMPARE(HierarchyElement("Main -> Display -> Font", 2), std::string("Font"));
    QCOMPARE(HierarchyElement("Main -> Display -> Font", 3), std::string(""));
}

// With a 350-pixel bar, vbase 16384 ends the program part at 175, half the width. The variable
// part then adds 87 pixels, so the stack part starts at 262.
void TestCompilerStatus::memoryBarDividesTheWidth()
{
    const auto image = headerImage(16384, 24584, 0, 0);
    const TImageInfo info = ReadImageInfo(image.data(), image.size());
    const TMemoryBar bar = MemoryBarSegments(info, 350);
    QCOMPARE(bar.variablesX, 175);
    QCOMPARE(bar.stackX, 175 + 87);

    TCompilerStatusForm form;
    form.setImage(image.data(), image.size());
    form.show();
    form.PaintBox1->resize(350, 40);
    const QImage drawn = form.PaintBox1->render();
    // Pixels on each side of both boundaries, and at the top and bottom rows, check that every
    // segment fills the full height and ends exactly where MemoryBarSegments says.
    QCOMPARE(QColor(drawn.pixel(0, 20)), TCompilerStatusForm::kProgramColour);
    QCOMPARE(QColor(drawn.pixel(174, 39)), TCompilerStatusForm::kProgramColour);
    QCOMPARE(QColor(drawn.pixel(175, 0)), TCompilerStatusForm::kVariableColour);
    QCOMPARE(QColor(drawn.pixel(261, 20)), TCompilerStatusForm::kVariableColour);
    QCOMPARE(QColor(drawn.pixel(262, 20)), TCompilerStatusForm::kStackColour);
    QCOMPARE(QColor(drawn.pixel(349, 20)), TCompilerStatusForm::kStackColour);
}

// The window opens at a fixed 350 by 400. The legend panels use the same three colours as the bar,
// and Close only hides the window.
void TestCompilerStatus::windowLayoutAndClose()
{
    const auto image = headerImage(64, 80, 0, 12'000'000);
    TCompilerStatusForm form;
    QCOMPARE(form.windowTitle(), QString("Compiler Information"));
    form.setImage(image.data(), image.size());
    form.show();
    QCOMPARE(form.size(), QSize(350, 400));
    QCOMPARE(form.TreeView1->height(), 211);
    QCOMPARE(form.Panel5->height(), 136);
    QCOMPARE(form.Panel2->palette().color(QPalette::Window), TCompilerStatusForm::kProgramColour);
    QCOMPARE(form.Panel3->palette().color(QPalette::Window), TCompilerStatusForm::kVariableColour);
    QCOMPARE(form.Panel4->palette().color(QPalette::Window), TCompilerStatusForm::kStackColour);
    QCOMPARE(form.bClose->text(), QString("Close"));
    QTest::mouseClick(form.bClose, Qt::LeftButton);
    QVERIFY(!form.isVisible());
}

void TestCompilerStatus::valuesShowInFullAtAnyFontSize_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("the window's own 16 pixels") << 16;
    QTest::newRow("a large desktop font") << 30;
}

// "XTAL1 + PLL16X" once showed as "XTAL1 + PLL1", which reads as another
// setting: every value label must be as wide as its text and lie inside the
// window.
void TestCompilerStatus::valuesShowInFullAtAnyFontSize()
{
    QFETCH(int, pixelSize);
    const auto image = headerImage(64, 80, 0x6F, 80'000'000);
    TCompilerStatusForm form;
    QFont font = form.Panel5->font();
    font.setPixelSize(pixelSize);
    form.Panel5->setFont(font);
    form.setImage(image.data(), image.size());
    form.show();
    QCOMPARE(form.lClkMode->text(), QString("XTAL1 + PLL16X"));
    QCOMPARE(form.lClkFreq->text(), QString("80,000,000 Hz"));
    QStringList failing;
    // Collects every failure before checking, so one run lists every label that is cut or placed
    // outside the window. A label counts as cut when its width is less than the advance of its
    // text in its own font.
    for (QLabel *label : {form.lClkMode, form.lClkFreq, form.lPSize, form.lVSize, form.lDSize}) {
        const QRect inWindow(label->mapTo(&form, QPoint(0, 0)), label->size());
        if (label->width() < label->fontMetrics().horizontalAdvance(label->text()))
            failing << label->text() + " is cut";
        if (!form.rect().contains(inWindow))
            failing << label->text() + " is outside the window";
    }
    QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
    QVERIFY(form.width() >= 350);
    QVERIFY(form.height() >= 400);
}

QTEST_MAIN(TestCompilerStatus)
#include "tst_compilerstatus.moc"
