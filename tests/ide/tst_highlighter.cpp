// The Spin and PropBasic highlighters on a real QScintilla editor (offscreen).
#include "SynHighlighterSpin.h"

#include <Qsci/qsciscintilla.h>
#include <QtTest>

#include <cstdint>
#include <random>

namespace {

using Sci = QsciScintillaBase;

const char *const kSample =
    "' a demo object\n"        // 0  implicit CON
    "CON\n"                    // 1
    "  _clkmode = xtal1\n"     // 2
    "VAR\n"                    // 3
    "  long stack[20]\n"       // 4
    "OBJ\n"                    // 5
    "  ser : \"serial\"\n"     // 6
    "PUB main | i\n"           // 7
    "  {\n"                    // 8
    "    a comment\n"          // 9
    "  }\n"                    // 10
    "  repeat i from 0 to 7\n" // 11
    "PUB other\n"              // 12
    "  x += 1\n"               // 13
    "PRI helper\n"             // 14
    "  {{ doc\n"               // 15
    "  }}\n"                   // 16
    "DAT\n"                    // 17
    "entry  mov a, #1\n"       // 18
    "  long 0\n";              // 19  (line 20 is the empty last line)

// Positions and lines are signed here; the editor takes its first argument unsigned.
long send(QsciScintilla *e, unsigned int message, long w = 0, long l = 0)
{
    // l is passed through unchanged, so -1 as an end position reaches the editor as is.
    return e->SendScintilla(message, static_cast<unsigned long>(w), l);
}

int styleAt(QsciScintilla *e, int line, int column)
{
    // The column is a byte offset from the line's start, not a character count, which is why a
    // two-byte é takes two columns in crlfAndUtf8KeepStylesAligned. The style is a single byte,
    // hence the mask.
    return static_cast<int>(send(e, Sci::SCI_GETSTYLEAT, send(e, Sci::SCI_POSITIONFROMLINE, line) + column) & 0xFF);
}

// Brings the editor's colouring up to the end, as painting all of it would.
void colourRest(QsciScintilla *e)
{
    // Colours from the first unstyled position to the end (-1), leaving text that is already
    // styled as it is.
    send(e, Sci::SCI_COLOURISE, send(e, Sci::SCI_GETENDSTYLED), -1);
}


// Styles, line states and fold levels of a whole editor, for comparing two of them.
struct TSnapshot {
    // One style byte for each document position.
    QByteArray styles;
    // Line states and fold levels hold one entry per line, in line order.
    QList<long> states;
    QList<long> levels;
    // Defaulted equality compares all three lists, so any difference in style, state or fold
    // fails.
    bool operator==(const TSnapshot &) const = default;
};

TSnapshot snapshot(QsciScintilla *e)
{
    TSnapshot s;
    const long length = send(e, Sci::SCI_GETLENGTH);
    for (long p = 0; p < length; ++p)
        s.styles.append(static_cast<char>(send(e, Sci::SCI_GETSTYLEAT, p)));
    const long lines = send(e, Sci::SCI_GETLINECOUNT);
    for (long l = 0; l < lines; ++l) {
        s.states.append(send(e, Sci::SCI_GETLINESTATE, l));
        s.levels.append(send(e, Sci::SCI_GETFOLDLEVEL, l));
    }
    return s;
}

// Where two snapshots first differ, for the failure message.
QString difference(const TSnapshot &a, const TSnapshot &b)
{
    // Styles are checked first, then each line's state and level. If the shared part matches,
    // equal snapshots give an empty string and anything else must differ in length.
    for (qsizetype i = 0; i < std::min(a.styles.size(), b.styles.size()); ++i)
        if (a.styles[i] != b.styles[i])
            return QString("style at %1: %2 vs %3").arg(i).arg(int(uchar(a.styles[i]))).arg(int(uchar(b.styles[i])));
    for (qsizetype i = 0; i < std::min(a.states.size(), b.states.size()); ++i) {
        if (a.states[i] != b.states[i])
            return QString("state of line %1: %2 vs %3").arg(i).arg(a.states[i], 0, 16).arg(b.states[i], 0, 16);
        if (a.levels[i] != b.levels[i])
            return QString("level of line %1: %2 vs %3").arg(i).arg(a.levels[i], 0, 16).arg(b.levels[i], 0, 16);
    }
    return a == b ? QString() : QString("sizes differ");
}

} // namespace

class TestHighlighter : public QObject {
    Q_OBJECT
private:
    // The caller owns the returned editor. Type 1 with highlighting on attaches the Spin
    // highlighter, and folding is switched on so fold levels exist to check.
    QsciScintilla *newSpinEditor(const QByteArray &text)
    {
        auto *e = new QsciScintilla;
        configureHighlighter(e, 1, true, QFont("Monospace", 10), Qt::white, Qt::black);
        e->setFolding(QsciScintilla::BoxedTreeFoldStyle);
        e->setText(QString::fromUtf8(text));
        return e;
    }

private slots:
    // Type 1 gives the Spin highlighter and type 2 the PropBasic one. Type 0, or highlighting
    // turned off, removes the highlighter and returns null.
    void attachesPerFileType()
    {
        QsciScintilla e;
        auto *spin = qobject_cast<TSynSpinHighlighter *>(
            configureHighlighter(&e, 1, true, QFont("Monospace", 10), Qt::white, Qt::black));
        QVERIFY(spin);
        QCOMPARE(e.lexer(), spin);
        QCOMPARE(QByteArray(spin->language()), QByteArray("SPIN Language highlighter"));
        // Configuring again keeps the same highlighter.
        QCOMPARE(configureHighlighter(&e, 1, true, QFont("Monospace", 12), Qt::white, Qt::black), spin);
        QCOMPARE(spin->font(TSynSpinHighlighter::styleFor(saSym, ssPub)).pointSize(), 12);
        QVERIFY(spin->font(TSynSpinHighlighter::styleFor(saSym, ssPub)).bold());
        QVERIFY(!spin->font(TSynSpinHighlighter::styleFor(saText, ssPub)).bold());
        auto *basic = qobject_cast<TPropBasicHighlighter *>(
            configureHighlighter(&e, 2, true, QFont("Monospace", 10), QColor(0x102030), Qt::yellow));
        QVERIFY(basic);
        QCOMPARE(e.lexer(), basic);
        QCOMPARE(basic->paper(pbsKeyword), QColor(0x102030));
        QCOMPARE(basic->color(pbsDefault), QColor(Qt::yellow));
        QCOMPARE(configureHighlighter(&e, 0, true, QFont(), Qt::white, Qt::black), nullptr);
        QCOMPARE(e.lexer(), nullptr);
        configureHighlighter(&e, 1, true, QFont(), Qt::white, Qt::black);
        QCOMPARE(configureHighlighter(&e, 1, false, QFont(), Qt::white, Qt::black), nullptr);
        QCOMPARE(e.lexer(), nullptr);
    }

    void removingTheHighlighterRestoresTheTabColours()
    {
        QsciScintilla e;
        configureHighlighter(&e, 1, true, QFont("Monospace", 10), Qt::white, Qt::black);
        e.setFolding(QsciScintilla::BoxedTreeFoldStyle);
        e.setText("PUB x\n  a\n  b\nPUB y\n");
        send(&e, Sci::SCI_COLOURISE, 0, -1);
        e.foldLine(0);
        QVERIFY(!send(&e, Sci::SCI_GETLINEVISIBLE, 1));
        configureHighlighter(&e, 1, false, QFont("Monospace", 11), QColor(0x203040), QColor(0xE0E0A0));
        QVERIFY(send(&e, Sci::SCI_GETLINEVISIBLE, 1));
        QCOMPARE(styleAt(&e, 1, 2), 0);
        // The editor stores colours with red in the low byte: RGB 0x203040 reads back as 0x403020,
        // and 0xE0E0A0 as 0xA0E0E0.
        QCOMPARE(send(&e, Sci::SCI_STYLEGETBACK, 0) & 0xFFFFFF, 0x403020); // BGR
        QCOMPARE(send(&e, Sci::SCI_STYLEGETFORE, 0) & 0xFFFFFF, 0xA0E0E0);
        QCOMPARE(send(&e, Sci::SCI_STYLEGETSIZE, 0), 11);
    }

    // Every pair of section and attribute must map to a style byte outside 32–39 that decodes back
    // to the same pair; a style outside the scheme, such as STYLE_DEFAULT, decodes to -1.
    void stylesCarryAttributeAndSection()
    {
        QStringList failing;
        for (int section = 0; section < kSpinSectionCount; ++section)
            for (int a = 0; a < kSpinAttributeCount; ++a) {
                const int style = TSynSpinHighlighter::styleFor(TSpinAttribute(a), section);
                const bool fits = (style < 32 || style > 39) // the editor's own styles stay free
                                  && style <= 255 && TSynSpinHighlighter::attributeOfStyle(style) == a &&
                                  TSynSpinHighlighter::sectionOfStyle(style) == section;
                if (!fits)
                    failing << QString("section %1 attribute %2: style %3").arg(section).arg(a).arg(style);
            }
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
        QCOMPARE(TSynSpinHighlighter::attributeOfStyle(Sci::STYLE_DEFAULT), -1);
    }

    void coloursTheSample()
    {
        std::unique_ptr<QsciScintilla> e(newSpinEditor(kSample));
        auto *spin = qobject_cast<TSynSpinHighlighter *>(e->lexer());
        send(e.get(), Sci::SCI_COLOURISE, 0, -1);
        // Each check decodes the style at a byte column into its attribute and section.
        auto check = [&](int line, int column, TSpinAttribute attribute, int section) {
            const int style = styleAt(e.get(), line, column);
            QCOMPARE(TSynSpinHighlighter::attributeOfStyle(style), int(attribute));
            QCOMPARE(TSynSpinHighlighter::sectionOfStyle(style), section);
        };
        check(0, 0, saComment, ssCon);
        check(1, 0, saBlock, ssConAlt); // text before it already counted as CON
        // Column 13 of "  _clkmode = xtal1" is the x of xtal1.
        check(2, 13, saConstant, ssConAlt);
        check(4, 2, saText, ssVar);    // long in VAR
        // Column 8 is the opening quote of "serial".
        check(6, 8, saString, ssObj);
        check(7, 0, saBlock, ssPub);
        check(9, 4, saComment, ssPub);
        check(11, 2, saFlow, ssPub);
        check(12, 0, saBlock, ssPubAlt);
        check(13, 4, saOperator, ssPubAlt);
        check(14, 0, saBlock, ssPri);
        check(15, 2, saDoc, ssPri);
        check(16, 2, saComment, ssPri); // the closing }} keeps its own class
        // Column 7 of "entry  mov a, #1" is the m of mov.
        check(18, 7, saAsm, ssDat);
        check(19, 2, saMem, ssDat);
        // The line end carries the section colour across the whole line.
        const long eol = send(e.get(), Sci::SCI_GETLINEENDPOSITION, 13);
        const int eolStyle = static_cast<int>(send(e.get(), Sci::SCI_GETSTYLEAT, eol) & 0xFF);
        QCOMPARE(TSynSpinHighlighter::attributeOfStyle(eolStyle & 0xFF), int(saBackground));
        QVERIFY(spin->eolFill(eolStyle));
        QCOMPARE(spin->paper(eolStyle), QColor(0xB3D1EF));
        QCOMPARE(spin->paper(styleAt(e.get(), 2, 0)), QColor(0xEFE9B4));
        QCOMPARE(spin->color(styleAt(e.get(), 0, 0)), QColor(0x7E7954));
        QCOMPARE(spin->color(styleAt(e.get(), 18, 7)), QColor(0x800000));
        // Read in the editor's red-low order, 0xFFDFBF is RGB 0xBFDFFF.
        QCOMPARE(send(e.get(), Sci::SCI_STYLEGETBACK, styleAt(e.get(), 7, 0)) & 0xFFFFFF, 0xFFDFBF); // BGR
    }

    void crlfAndUtf8KeepStylesAligned()
    {
        std::unique_ptr<QsciScintilla> e(newSpinEditor("PUB go ' caf\xC3\xA9\r\n  s := \"\xC3\xA9\" + 1\r\n  repeat\r\n"));
        send(e.get(), Sci::SCI_COLOURISE, 0, -1);
        QCOMPARE(TSynSpinHighlighter::attributeOfStyle(styleAt(e.get(), 0, 13)), int(saComment)); // second byte of é
        QCOMPARE(TSynSpinHighlighter::attributeOfStyle(styleAt(e.get(), 0, 15)), int(saBackground)); // \n of CRLF
        QCOMPARE(TSynSpinHighlighter::attributeOfStyle(styleAt(e.get(), 1, 8)), int(saString));
        QCOMPARE(TSynSpinHighlighter::attributeOfStyle(styleAt(e.get(), 1, 12)), int(saOperator));
        QCOMPARE(TSynSpinHighlighter::attributeOfStyle(styleAt(e.get(), 2, 2)), int(saFlow));
    }

    void lineKindsForTabStops()
    {
        // The leading blank line shifts the sample down, so sample line k is lineKind line k+2.
        std::unique_ptr<QsciScintilla> e(newSpinEditor(QByteArray("\n") + kSample));
        // Nothing coloured yet: asking colours what is needed.
        const int expected[] = {255, 1, 1, 1, 2, 2, 3, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4};
        QStringList failing;
        for (int n = 1; n <= 22; ++n) {
            const int kind = TSynSpinHighlighter::lineKind(e.get(), n);
            if (kind != expected[n - 1])
                failing << QString("line %1: %2, not %3").arg(n).arg(kind).arg(expected[n - 1]);
        }
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
        QCOMPARE(TSynSpinHighlighter::lineKind(e.get(), 0), -1);
        QCOMPARE(TSynSpinHighlighter::lineKind(e.get(), 23), -1);
        QsciScintilla plain;
        QCOMPARE(TSynSpinHighlighter::lineKind(&plain, 1), -1);
    }

    void foldRegionsInTheEditor()
    {
        std::unique_ptr<QsciScintilla> e(newSpinEditor(kSample));
        send(e.get(), Sci::SCI_COLOURISE, 0, -1);
        // Returns -1 for a line that is not a fold header, otherwise the last line its fold
        // covers.
        auto lastChild = [&](int line) {
            const long level = send(e.get(), Sci::SCI_GETFOLDLEVEL, line);
            if (!(level & Sci::SC_FOLDLEVELHEADERFLAG))
                return -1;
            return static_cast<int>(send(e.get(), Sci::SCI_GETLASTCHILD, line, -1));
        };
        // The comment before the first section is not a fold header.
        QCOMPARE(lastChild(0), -1);
        // Each section folds up to the line before the next section starts.
        QCOMPARE(lastChild(1), 2);
        QCOMPARE(lastChild(3), 4);
        QCOMPARE(lastChild(5), 6);
        QCOMPARE(lastChild(7), 11);
        QCOMPARE(lastChild(8), 10); // the brace comment
        QCOMPARE(lastChild(12), 13);
        QCOMPARE(lastChild(14), 16);
        QCOMPARE(lastChild(15), 16); // the documentation comment
        QCOMPARE(lastChild(17), 20); // the last section runs to the end
        QCOMPARE(lastChild(18), -1);
    }

    void keystrokeRecoloursOnlyChangedLines()
    {
        QByteArray text;
        for (int i = 0; i < 500; ++i)
            text += "PUB m" + QByteArray::number(i) + "\n  x := 1 ' c\n  repeat\n";
        std::unique_ptr<QsciScintilla> e(newSpinEditor(text));
        auto *spin = qobject_cast<TSynSpinHighlighter *>(e->lexer());
        send(e.get(), Sci::SCI_COLOURISE, 0, -1);
        const TSnapshot before = snapshot(e.get());

        quint64 scanned = spin->linesScanned();
        const long middle = send(e.get(), Sci::SCI_POSITIONFROMLINE, 751) + 2;
        e->SendScintilla(Sci::SCI_INSERTTEXT, static_cast<std::uintptr_t>(middle), "y");
        colourRest(e.get());
        // At most two lines re-scanned shows that recolouring stopped once line states matched the
        // ones stored before the edit.
        QVERIFY2(spin->linesScanned() - scanned <= 2, "a plain keystroke re-scans its own line only");

        // An opening brace turns the rest into a comment, the closing brace turns it back.
        scanned = spin->linesScanned();
        e->SendScintilla(Sci::SCI_INSERTTEXT, static_cast<std::uintptr_t>(middle), "{");
        colourRest(e.get());
        QVERIFY(spin->linesScanned() - scanned >= 700);
        QCOMPARE(TSynSpinHighlighter::attributeOfStyle(styleAt(e.get(), 1400, 2)), int(saComment));
        // Deleting two bytes removes both "{" and the earlier "y", restoring the original text;
        // the snapshot must then equal the one taken before the edits.
        send(e.get(), Sci::SCI_DELETERANGE, middle, 2);
        colourRest(e.get());
        QCOMPARE(snapshot(e.get()), before);
    }

    // Random edits, coloured bit by bit as painting would, must leave exactly the
    // colours, states and folds of a fresh colouring of the same text.
    void incrementalEqualsFresh()
    {
        const QByteArray pieces[] = {"PUB a\n", "PRI b\n", "CON\n", "DAT\n", "VAR\n", "OBJ\n", "{", "}", "{{",
                                     "}}", "'", "\n", "x := 1", " mov a, b", "repeat", "\"", "\n\n", "long 0\n"};
        QByteArray text;
        for (int i = 0; i < 60; ++i)
            text += "PUB m\n  { c }\n  x := 1\nDAT\n  mov a, b\n";
        std::unique_ptr<QsciScintilla> e(newSpinEditor(text));
        send(e.get(), Sci::SCI_COLOURISE, 0, -1);
        // A fixed seed repeats the same edit sequence on every run, so a failing round can be
        // reproduced.
        std::mt19937 random(12345);
        for (int round = 0; round < 300; ++round) {
            const long length = send(e.get(), Sci::SCI_GETLENGTH);
            // length+1 choices allow an insert at the very end.
            const long at = static_cast<long>(random() % static_cast<unsigned>(length + 1));
            if (random() % 3 == 0 && length > 10) {
                // Deletions start no later than length-5 and remove 1 to 5 bytes, and happen only
                // on texts longer than 10 bytes.
                send(e.get(), Sci::SCI_DELETERANGE, std::min(at, length - 5),
                     static_cast<long>(1 + random() % 5));
            } else {
                const QByteArray &piece = pieces[random() % std::size(pieces)];
                e->SendScintilla(Sci::SCI_INSERTTEXT, static_cast<std::uintptr_t>(at), piece.constData());
            }
            // Colour only part of the text now and then, like a window showing a page.
            const long styled = send(e.get(), Sci::SCI_GETENDSTYLED);
            // Colours at most 400 bytes past the styled end, leaving the rest stale until a later
            // round.
            send(e.get(), Sci::SCI_COLOURISE, styled, std::min(send(e.get(), Sci::SCI_GETLENGTH), styled + 400));
            // Every tenth round, the rest is coloured and compared with a fresh editor holding the
            // same text.
            if (round % 10 != 9)
                continue;
            colourRest(e.get());
            std::unique_ptr<QsciScintilla> fresh(newSpinEditor(e->text().toUtf8()));
            send(fresh.get(), Sci::SCI_COLOURISE, 0, -1);
            const TSnapshot now = snapshot(e.get());
            const TSnapshot expected = snapshot(fresh.get());
            QVERIFY2(now == expected, qPrintable(QString("round %1: %2").arg(round).arg(difference(now, expected))));
        }
    }

    void blockIndicatorSwitch()
    {
        std::unique_ptr<QsciScintilla> e(newSpinEditor(kSample));
        send(e.get(), Sci::SCI_COLOURISE, 0, -1);
        // The switch is static and belongs to the class, not to one editor; it is off by default.
        QVERIFY(!TSynSpinHighlighter::blockIndicators());
        TSynSpinHighlighter::setBlockIndicators(true);
        colourRest(e.get());
        QCOMPARE(TSynSpinHighlighter::attributeOfStyle(styleAt(e.get(), 7, 0)), int(saBlockIndicator));
        auto *spin = qobject_cast<TSynSpinHighlighter *>(e->lexer());
        QCOMPARE(spin->color(styleAt(e.get(), 7, 0)), QColor(0x5F6F7F));
        // Switched back off so later tests see the default.
        TSynSpinHighlighter::setBlockIndicators(false);
        colourRest(e.get());
        QCOMPARE(TSynSpinHighlighter::attributeOfStyle(styleAt(e.get(), 7, 0)), int(saBlock));
    }

    void propBasicColours()
    {
        QsciScintilla e;
        configureHighlighter(&e, 2, true, QFont("Monospace", 10), Qt::white, Qt::black);
        e.setText("  HIGH led ' on\n  x = \"s\" + 5\n");
        send(&e, Sci::SCI_COLOURISE, 0, -1);
        QCOMPARE(styleAt(&e, 0, 2), int(pbsKeyword));
        QCOMPARE(styleAt(&e, 0, 7), int(pbsDefault));
        QCOMPARE(styleAt(&e, 0, 11), int(pbsComment));
        QCOMPARE(styleAt(&e, 1, 6), int(pbsString));
        QCOMPARE(styleAt(&e, 1, 10), int(pbsObject));
        QCOMPARE(styleAt(&e, 1, 12), int(pbsNumber));
        auto *basic = qobject_cast<TPropBasicHighlighter *>(e.lexer());
        QCOMPARE(basic->color(pbsComment), QColor(0x808080));
        QVERIFY(!basic->font(pbsComment).bold());
        QCOMPARE(basic->color(pbsString), QColor(0xFF0000));
        QCOMPARE(basic->color(pbsNumber), QColor(0x008080));
        QVERIFY(basic->font(pbsKeyword).bold());
    }
};

QTEST_MAIN(TestHighlighter)
#include "tst_highlighter.moc"
