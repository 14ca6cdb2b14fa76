/*
 * Runs CompileProgram end to end with ArchiveWanted set. A clean compile writes the archive,
 * reports its path and returns a symbol table that knows the child object. When EditorSource
 * supplies a source, the compile still succeeds, but no archive is written and the request is
 * flagged as unmet.
 */
#include "archive.h"
#include "compile_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

TEST(ArchiveIntegration, CompileProgramWritesTheArchiveAndBuildsTheIndex)
{
    TempDir dir;
    dir.write("Main.spin", "OBJ\n  c : \"Child\"\nPUB main\n  c.go\n");
    dir.write("Child.spin", "PUB go\n");
    TCompileSettings settings;
    settings.ArchiveWanted = true;
    const TCompileResult r = CompileProgram(settings, (dir.path() / "Main.spin").string());
    ASSERT_TRUE(r.success);
    EXPECT_TRUE(r.archiveWritten);
    EXPECT_FALSE(r.archiveRequestUnmet);
    EXPECT_TRUE(std::filesystem::exists(r.archivePath));
    TSymTable table = r.symbols;
    table.SelectFile((dir.path() / "Main.spin").string());
    // After SelectFile, LookupPrefix with the object name in upper case and a comma gives the OBJ
    // line with the child's full path.
    EXPECT_EQ(table.LookupPrefix("C,"), "OBJ c : " + (dir.path() / "Child.spin").string());
}

TEST(ArchiveIntegration, EditorBufferWithdrawsTheRequest)
{
    TempDir dir;
    dir.write("Main.spin", "PUB main\n");
    TCompileSettings settings;
    settings.ArchiveWanted = true;
    settings.EditorSource = [](const std::string &path) -> std::optional<std::string> {
        if (path.ends_with("Main.spin")) return std::string("PUB main\n");
        return std::nullopt;
    };
    const TCompileResult r = CompileProgram(settings, (dir.path() / "Main.spin").string());
    ASSERT_TRUE(r.success);
    EXPECT_FALSE(r.archiveWritten);
    EXPECT_TRUE(r.archiveRequestUnmet);
}
