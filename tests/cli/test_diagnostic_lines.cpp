// qonc's diagnostic lines: the editor-readable form and its character columns.
#include "diagnostic_lines.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace {

TError diagnostic(std::string path, int line, int column, std::string message)
{
    TError e;
    e.sourcePath = std::move(path);
    e.line = line;
    e.column = column;
    e.message = std::move(message);
    e.objectName = "Obj";
    e.text = "Obj(" + std::to_string(line + 1) + "," + std::to_string(column + 1) + ") Error : " + e.message;
    return e;
}

} // namespace

TEST(DiagnosticLines, CompilerColumnsBecomeCharacterColumns)
{
    // "\x1F" is how a tab looks when decoded as one character.
    struct {
        std::string expanded, compact;
        int column, expected;
    } cases[] = {
        {"abc", "abc", 1, 1},
        {"        x", "\x1F" "x", 8, 1},                        // after a tab
        {"        x", "\x1F" "x", 3, 0},                        // inside the tab's expansion
        {"a        b        c", "a\x1F" "b\x1F" "c", 18, 4},
        {"a\x1F" "b", "a\x1F" "b", 2, 2},                       // a real 0x1F is one character
        {"ab", "ab", 5, 5},                                    // beyond the end of the line
        {"        ", "\x1F", 8, 1},                             // at the end, after a tab
    };
    for (const auto &c : cases)
        EXPECT_EQ(CharacterColumn(c.expanded, c.compact, c.column), c.expected) << c.expanded;
}

TEST(DiagnosticLines, ColumnsCountCharactersOfTheFileOnDisk)
{
    TempDir dir;
    // Line 2: a tab, then "x"; the compiler puts x at column 8. Line 3: two
    // two-byte UTF-8 characters before "y".
    const auto utf8 = dir.write("tabs.spin", "PUB main\n\tx\n\xC3\xA4\xC3\xB6y\n");
    // The same in UTF-16 LE with a byte-order mark.
    std::string wide = "\xFF\xFE";
    for (char c : std::string("PUB main\r\n\tx\r\n"))
        wide += std::string{c, '\0'};
    const auto utf16 = dir.write("wide.spin", wide);
    TSourceColumns columns;
    EXPECT_EQ(columns.characterColumn(utf8.string(), 1, 8), 1);
    EXPECT_EQ(columns.characterColumn(utf8.string(), 2, 2), 2);
    EXPECT_EQ(columns.characterColumn(utf16.string(), 1, 8), 1);
    EXPECT_EQ(columns.characterColumn(utf8.string(), 7, 8), 8);                      // no such line
    EXPECT_EQ(columns.characterColumn((dir.path() / "gone.spin").string(), 1, 8), 8); // no such file
}

TEST(DiagnosticLines, EditorForm)
{
    TempDir dir;
    const auto file = dir.write("my program.spin", "PUB main\n\tx := 1\n");
    TSourceColumns columns;
    EXPECT_EQ(EditorDiagnosticLine(diagnostic(file.string(), 1, 8, "Undefined symbol"), TDiagnosticKind::Error, columns),
              file.string() + ":2:2: error: Undefined symbol");
    EXPECT_EQ(EditorDiagnosticLine(diagnostic(file.string(), 0, 4, "Unused method"), TDiagnosticKind::Warning, columns),
              file.string() + ":1:5: warning: Unused method");
    EXPECT_EQ(EditorDiagnosticLine(diagnostic(file.string(), 0, 0, "Tip"), TDiagnosticKind::Note, columns),
              file.string() + ":1:1: note: Tip");
    EXPECT_EQ(EditorDiagnosticLine(diagnostic(file.string(), -1, 0, "No PUB routines found"), TDiagnosticKind::Error,
                                   columns),
              file.string() + ": error: No PUB routines found");
    EXPECT_EQ(EditorDiagnosticLine(diagnostic("", -1, 0, "Unable to open file x.spin"), TDiagnosticKind::Error, columns),
              "qonc: error: Unable to open file x.spin");
}
