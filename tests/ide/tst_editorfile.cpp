// Source files on disk: byte order marks, UTF-16 and UTF-8 saving, the
// PropBasic ASCII rule, the font map and the Parallax tab stops.
#include "EditorFile.h"

#include <QtTest>

class TestEditorFile : public QObject {
    Q_OBJECT
private slots:
    // Rows count as Unicode only when the bytes start with a two-byte order mark, FF FE for
    // little-endian or FE FF for big-endian, and a surrogate pair comes out as one four-byte UTF-8
    // sequence. Without a mark the bytes pass through unchanged, invalid UTF-8 included, and a
    // lone 0xFF is too short to be a mark.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<bool>("unicode");
        QTest::newRow("utf-16 little-endian") << QByteArray("\xFF\xFE" "A\0B\0", 6) << QByteArray("AB") << true;
        QTest::newRow("utf-16 big-endian") << QByteArray("\xFE\xFF\0A\0B", 6) << QByteArray("AB") << true;
        QTest::newRow("utf-16 non-ascii") << QByteArray("\xFF\xFE\xE9\0\x00\x25", 6)
                                          << QByteArray("\xC3\xA9\xE2\x94\x80") << true;
        QTest::newRow("utf-16 surrogate pair") << QByteArray("\xFF\xFE\x3D\xD8\x00\xDE", 6)
                                               << QByteArray("\xF0\x9F\x98\x80") << true;
        QTest::newRow("plain bytes unchanged") << QByteArray("CON\r\n  x = 1\n") << QByteArray("CON\r\n  x = 1\n")
                                               << false;
        QTest::newRow("invalid utf-8 unchanged") << QByteArray("a\xE9z") << QByteArray("a\xE9z") << false;
        QTest::newRow("one byte") << QByteArray("\xFF") << QByteArray("\xFF") << false;
    }
    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, utf8);
        QFETCH(bool, unicode);
        const TDecodedSource d = decodeSourceBytes(bytes);
        QCOMPARE(d.utf8, utf8);
        QCOMPARE(d.unicode, unicode);
    }

    void encoding_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<bool>("asUtf16");
        QTest::addColumn<QByteArray>("bytes");
        // Saving as UTF-16 writes the FF FE mark followed by little-endian units. The zero-units
        // row shows that NUL bytes in the text are dropped rather than written as zero units. With
        // asUtf16 false the UTF-8 bytes are written as they are.
        QTest::newRow("ascii to utf-16") << QByteArray("AB") << true << QByteArray("\xFF\xFE" "A\0B\0", 6);
        QTest::newRow("e acute to utf-16") << QByteArray("x\xC3\xA9\n") << true
                                           << QByteArray("\xFF\xFE" "x\0\xE9\0\n\0", 8);
        QTest::newRow("zero units left out") << QByteArray("a\0b", 3) << true << QByteArray("\xFF\xFE" "a\0b\0", 6);
        QTest::newRow("utf-8 unchanged") << QByteArray("x\xC3\xA9\n") << false << QByteArray("x\xC3\xA9\n");
    }
    void encoding()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(bool, asUtf16);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encodeSourceBytes(utf8, asUtf16), bytes);
    }

    // Decoding a marked file and encoding it back as UTF-16 must give the exact same bytes, mark
    // and newline included, so loading and saving a UTF-16 source leaves it unchanged.
    void utf16RoundTripIsByteForByte()
    {
        const QByteArray file("\xFF\xFE" "A\0\xE9\0\x00\x25\n\0", 10);
        const TDecodedSource d = decodeSourceBytes(file);
        QVERIFY(containsNonAscii(d.utf8));
        QCOMPARE(encodeSourceBytes(d.utf8, true), file);
    }

    void nonAscii()
    {
        QVERIFY(!containsNonAscii("plain text\n"));
        QVERIFY(containsNonAscii("caf\xC3\xA9"));
    }

    // The PropBasic text keeps ASCII as it is. A code point becomes its font cell when that cell
    // is 127 or below, and '?' otherwise: the left arrow lands in cell 0x02 and stays, while box
    // drawing maps to cell 0x90 and is replaced. A lead byte with no continuation becomes one '?',
    // and the byte after it is kept.
    void propBasicText_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("ascii");
        QTest::newRow("e acute") << QByteArray("a\xC3\xA9z") << QByteArray("a?z");
        QTest::newRow("left arrow maps to a font cell") << QByteArray("\xE2\x86\x90") << QByteArray("\x02");
        QTest::newRow("box drawing is above 127") << QByteArray("\xE2\x94\x80") << QByteArray("?");
        QTest::newRow("unknown code point") << QByteArray("\xE4\xB8\xAD") << QByteArray("?");
        QTest::newRow("lone lead byte") << QByteArray("\xE9x") << QByteArray("?x");
        QTest::newRow("ascii untouched") << QByteArray("x = 1\n") << QByteArray("x = 1\n");
    }
    void propBasicText()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, ascii);
        QCOMPARE(asciiForPropBasic(utf8), ascii);
    }

    // Code points the font does not hold map to '?'. The rows for 0xF0A0 and 0x00 expect the range
    // from 0xF000 to mirror font cells one to one in both directions, while ASCII letters map to
    // themselves.
    void fontMap()
    {
        QCOMPARE(int(mapUnicodeToFont(0x2500)), 0x90);
        QCOMPARE(int(mapUnicodeToFont(0x221E)), 0xFF);
        QCOMPARE(int(mapUnicodeToFont(0xF0A0)), 0xA0);
        QCOMPARE(int(mapUnicodeToFont(0x4E2D)), int('?'));
        QCOMPARE(int(mapFontToUnicode(0x90)), 0x2500);
        QCOMPARE(int(mapFontToUnicode(0x00)), 0xF000);
        QCOMPARE(int(mapFontToUnicode('A')), int('A'));
    }

    // The extension is matched without regard to case. A name with no known extension gives back
    // the fallback passed as the second argument.
    void fileTypes()
    {
        QCOMPARE(fileTypeFromName("/x/a.spin", ftOther), int(ftSpin));
        QCOMPARE(fileTypeFromName("/x/a.SPIN", ftOther), int(ftSpin));
        QCOMPARE(fileTypeFromName("b.pbas", ftSpin), int(ftPropBasic));
        QCOMPARE(fileTypeFromName("c.txt", ftSpin), int(ftSpin));
        QCOMPARE(fileTypeFromName("c.txt", ftOther), int(ftOther));
    }

    // Within the stops the rows fit spaces = stop − column + 1, taking the first stop not below
    // the column: column 3 takes stop 8, so 8 − 3 + 1 = 6, and column 2, sitting on stop 2, still
    // gets one space. Column 81 lies past the last stop and follows its own rule, giving 25.
    void parallaxTabStops_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("spaces");
        QTest::newRow("column 1 to stop 2") << 1 << 2;
        QTest::newRow("column 2 to stop 2") << 2 << 1;
        QTest::newRow("column 3 to stop 8") << 3 << 6;
        QTest::newRow("column 80 to stop 80") << 80 << 1;
        QTest::newRow("past the last stop") << 81 << 25;
    }
    void parallaxTabStops()
    {
        QFETCH(int, column);
        QFETCH(int, spaces);
        const std::vector<int> conStops{2, 8, 16, 18, 32, 56, 80};
        QCOMPARE(TParallaxTabs::spacesToInsert(conStops, column), spaces);
    }

    // The spaces move the caret to the next word on the line above that starts after the column.
    // In "long  x   y" words start at 0, 6 and 10, so column 0 gets 6, column 5 gets 1 and column
    // 7 gets 3. With no word further right, or a shorter line above, the answer is 0.
    void smartTabs_data()
    {
        QTest::addColumn<QString>("above");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("spaces");
        QTest::newRow("to the next word") << "long  x   y\n" << 0 << 6;
        QTest::newRow("from inside a gap") << "long  x   y\n" << 5 << 1;
        QTest::newRow("from inside a word") << "long  x   y\n" << 7 << 3;
        QTest::newRow("no word to the right") << "long  x\n" << 6 << 0;
        QTest::newRow("line above is shorter") << "ab\n" << 5 << 0;
    }
    void smartTabs()
    {
        QFETCH(QString, above);
        QFETCH(int, column);
        QFETCH(int, spaces);
        QCOMPARE(smartTabSpaces(above, column), spaces);
    }

    // Kind 4 is kept while 0 and 9 both become 5, so values outside the accepted range fall back
    // to 5.
    void blockKinds()
    {
        QCOMPARE(TParallaxTabs::normaliseBlockKind(4), 4);
        QCOMPARE(TParallaxTabs::normaliseBlockKind(0), 5);
        QCOMPARE(TParallaxTabs::normaliseBlockKind(9), 5);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating a QApplication, so these tests use no
// widgets.
QTEST_APPLESS_MAIN(TestEditorFile)
#include "tst_editorfile.moc"
