// The program archive: entries and their bytes, the read-me, the archive's name and
// folder, the refusal after an editor buffer, data files, and write failures.
#include "archive.h"
#include "object_tree.h"
#include "temp_dir.h"
#include "test_program_fixture.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

namespace {
namespace fs = std::filesystem;

// 2012-03-15 09:30:00 local time.
std::time_t fixedTime()
{
    // tm_year counts years from 1900 and tm_mon counts months from zero. A tm_isdst of -1 lets
    // mktime work out daylight saving itself, so the same local clock time comes back in any
    // season. The expected archive names rely on that.
    std::tm parts{};
    parts.tm_year = 112;
    parts.tm_mon = 2;
    parts.tm_mday = 15;
    parts.tm_hour = 9;
    parts.tm_min = 30;
    parts.tm_sec = 0;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

// The entries of a zip file, in stored order, with their contents; every entry must be
// deflate-compressed.
std::vector<std::pair<std::string, std::string>> unzip(const std::string &path)
{
    std::vector<std::pair<std::string, std::string>> out;
    int code = 0;
    // A failure here is reported through EXPECT and an empty list is returned, so a missing or
    // broken archive fails the test rather than crashing it.
    zip_t *archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    EXPECT_NE(archive, nullptr) << path;
    if (!archive)
        return out;
    // Index order is the order in which the entries were stored, and that is the order the tests
    // compare against.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        EXPECT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st), 0);
        // An entry stored without deflate fails this check, but its contents are still read and
        // returned.
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
        // The buffer is sized from the uncompressed size in the stat. A short read leaves trailing
        // zero bytes and fails the byte-count check below.
        std::string contents(st.size, '\0');
        zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(file, nullptr);
        if (file) {
            EXPECT_EQ(zip_fread(file, contents.data(), st.size), static_cast<zip_int64_t>(st.size));
            zip_fclose(file);
        }
        out.emplace_back(st.name, contents);
    }
    zip_close(archive);
    return out;
}

// Returns the bare names of the .zip files directly inside `dir`, in directory iteration order.
// Callers only count them or check that there are none.
std::vector<std::string> zipFiles(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".zip")
            names.push_back(entry.path().filename().string());
    return names;
}

// Adds to the file fixture the two steps the archive tests take: compiling with an output base
// beside the top file, then asking for the archive at fixedTime.
class TProgram : public TProgramFiles {
public:
    using TProgramFiles::TProgramFiles;

    bool compile(const std::string &top)
    {
        // The archive name takes only the last element of this base, so the archive lands in the
        // folder of the top source.
        ctx.settings.OutputBase = (dir() / top).string();
        // A compile that returns true but has recorded an error still counts as a failure here.
        return CompileTopFile(top) && !HasErrors();
    }
    std::string archive()
    {
        // The request is set only after compiling. A test that needs the compile itself to see the
        // request, such as the editor-buffer one, sets it before compiling.
        ctx.settings.ArchiveWanted = true;
        // Returns the path that was written, or an empty string when nothing was written.
        return WriteArchive(top(), fixedTime());
    }
};

// Other names "child" in lower case. Child.spin is therefore reached under two spellings, yet the
// archive below stores it only once.
const std::string kMain = "OBJ\n  a : \"Child\"\n  b : \"Other\"\nPUB main\n  a.go\n  b.go\n"
                          "DAT\ntable   file \"table.bin\"\n";
const std::string kChild = "PUB go\n";
const std::string kOther = "OBJ\n  c : \"child\"\nPUB go\n  c.go\n";
// The explicit length keeps the embedded NUL bytes. The entry is compared byte for byte, so any
// change made to these bytes in writing would show.
const std::string kData = std::string("\x00\x01\xFF\r\n binary \x80", 13);
} // namespace

TEST(Archive, ThreeObjectsAndADataFileGiveFiveEntriesByteForByte)
{
    // Entries come out in this order: the sources in the order the objects are first met, then the
    // data files, then the read-me last.
    TProgram p({{"Main.spin", kMain}, {"Child.spin", kChild}, {"Other.spin", kOther}, {"table.bin", kData}});
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    const std::string path = p.archive();
    ASSERT_FALSE(path.empty()) << p.firstError();
    EXPECT_TRUE(p.ctx.ArchiveWritten);
    // The name is the top file's stem, then -qon-archive-, then fixedTime as YYMMDD-HHMMSS, then
    // .zip. It sits in the top file's folder.
    EXPECT_EQ(path, (p.dir() / "Main-qon-archive-120315-093000.zip").string());
    ASSERT_TRUE(fs::exists(path));

    const auto entries = unzip(path);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], std::make_pair(std::string("Main.spin"), kMain));
    EXPECT_EQ(entries[1], std::make_pair(std::string("Child.spin"), kChild));
    EXPECT_EQ(entries[2], std::make_pair(std::string("Other.spin"), kOther));
    EXPECT_EQ(entries[3], std::make_pair(std::string("table.bin"), kData));
    EXPECT_EQ(entries[4].first, "_readme_.txt");
}

TEST(Archive, ReadMeRecordsTimeTreeDataFilesAndSources)
{
    TProgram p({{"Main.spin", kMain}, {"Child.spin", kChild}, {"Other.spin", kOther}, {"table.bin", kData}});
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    const auto entries = unzip(p.archive());
    ASSERT_EQ(entries.size(), 5u);
    const std::string &text = entries[4].second;

    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits the text on CR LF. `start` ends at the text's end only if the last line also ends in
    // CR LF.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    // The first LF must come right after a CR, so the first line ending cannot be a bare LF.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);

    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "QON Propeller Archive");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_FALSE(lines[2].empty());
    const std::vector<std::string> rest(lines.begin() + 3, lines.end());
    std::vector<std::string> expected = {"",
                                         "Archive Created at 09:30:00 On 15/03/12",
                                         "Included Objects : "};
    // The object section holds one line per ObjectHierarchy row, so the test follows the
    // compiler's tree rather than a fixed drawing.
    expected.insert(expected.end(), p.ctx.ObjectHierarchy.begin(), p.ctx.ObjectHierarchy.end());
    // The data files get their own section, closed by a lone comma. The sources follow, each
    // prefixed with " - " and closed by another comma.
    for (const char *line : {"", "Included Files : ", "table.bin", ",", " - Main.spin", " - Child.spin",
                             " - Other.spin", ","})
        expected.push_back(line);
    EXPECT_EQ(rest, expected);
    EXPECT_GE(p.ctx.ObjectHierarchy.size(), 3u); // the drawn tree rows, not the chains
}

TEST(Archive, ReadMeWithoutDataFilesHasNoFileSection)
{
    const std::string text = ArchiveReadMe({"Main"}, {}, {"Main.spin"}, fixedTime());
    // With no data files, the object list is followed by a blank line and then straight away by
    // the source section.
    const std::string tail = "Included Objects : \r\nMain\r\n\r\n,\r\n - Main.spin\r\n,\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find("Included Files"), std::string::npos);
    EXPECT_EQ(text.rfind("QON Propeller Archive\r\n", 0), 0u);
}

TEST(Archive, SourceFromAnEditorBufferMeansNoArchive)
{
    TProgram p({{"Main.spin", kMain}, {"Child.spin", kChild}, {"Other.spin", kOther}, {"table.bin", kData}});
    const std::string child = (p.dir() / "Child.spin").string();
    p.ctx.settings.ArchiveWanted = true;
    // Only Child.spin is served from memory. Every other path gets nullopt and is read from disk.
    p.ctx.settings.EditorSource = [child](const std::string &path) -> std::optional<std::string> {
        if (path == child)
            return std::string("PUB go\n  ' unsaved edit\n");
        return std::nullopt;
    };
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    // A compile that read any source from the editor clears ArchiveWanted. WriteArchive then
    // writes nothing and records no error.
    EXPECT_FALSE(p.ctx.settings.ArchiveWanted);
    EXPECT_TRUE(WriteArchive(p.top(), fixedTime()).empty());
    EXPECT_FALSE(p.ctx.ArchiveWritten);
    EXPECT_TRUE(zipFiles(p.dir()).empty());
    EXPECT_EQ(p.ctx.ErrorList.count, 0);
    // Requested, not written and no errors: this is the one combination that counts as an unmet
    // request.
    EXPECT_TRUE(ArchiveRequestUnmet(true, p.ctx.ArchiveWritten, false));
    EXPECT_STREQ(kArchiveNeedsSavedFiles, "All files to be zipped must be saved to disk");
}

TEST(Archive, RequestIsUnmetOnlyWithoutErrors)
{
    // Each case changes one input from the unmet combination (true, false, false): the archive was
    // written, it was not requested, or errors were present.
    EXPECT_FALSE(ArchiveRequestUnmet(true, true, false));
    EXPECT_FALSE(ArchiveRequestUnmet(false, false, false));
    EXPECT_FALSE(ArchiveRequestUnmet(true, false, true));
}

TEST(Archive, NotWantedWritesNothing)
{
    TProgram p({{"Main.spin", "PUB main\n"}});
    ASSERT_TRUE(p.compile("Main"));
    // The flag is cleared after compiling, so only WriteArchive's own check stops the write here.
    p.ctx.settings.ArchiveWanted = false;
    EXPECT_TRUE(WriteArchive(p.top(), fixedTime()).empty());
    EXPECT_TRUE(zipFiles(p.dir()).empty());
}

TEST(Archive, SourcesFromOtherSearchFoldersAreStoredAtTheTop)
{
    TempDir library;
    library.write("Lib.spin", "PUB go\n");
    library.write("blob.dat", "DATA");
    // The OBJ name "lib" and the file name "BLOB.DAT" differ in case from the files on disk. The
    // compile still finds them, and the entries carry the names as they are on disk.
    TProgram p({{"Main.spin", "OBJ\n  l : \"lib\"\nPUB main\n  l.go\nDAT\n  file \"BLOB.DAT\"\n"}});
    p.ctx.settings.SearchPaths.push_back(library.path().string());
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    const std::string path = p.archive();
    ASSERT_FALSE(path.empty()) << p.firstError();
    // The archive goes beside the top file, never into the library folder. The library files are
    // stored with bare names at the archive's top level.
    EXPECT_EQ(fs::path(path).parent_path(), p.dir());
    EXPECT_TRUE(zipFiles(library.path()).empty());
    const auto entries = unzip(path);
    // The four entries are Main.spin, Lib.spin, blob.dat and the read-me.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].first, "Main.spin");
    EXPECT_EQ(entries[1], std::make_pair(std::string("Lib.spin"), std::string("PUB go\n")));
    EXPECT_EQ(entries[2], std::make_pair(std::string("blob.dat"), std::string("DATA")));
}

TEST(Archive, OneFileUnderTwoObjectNamesIsStoredOnce)
{
    TProgram p({{"Main.spin", "OBJ\n  a : \"Child\"\n  b : \"Child.spin\"\nPUB main\n  a.go\n  b.go\n"},
                {"Child.spin", kChild}});
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    const auto entries = unzip(p.archive());
    // "Child" and "Child.spin" resolve to one file, so only Main.spin, Child.spin and the read-me
    // are stored.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].first, "Child.spin");
    // The first and the last match being equal means " - Child.spin" appears at most once in the
    // read-me's source list.
    EXPECT_EQ(entries[2].second.find(" - Child.spin"), entries[2].second.rfind(" - Child.spin"));
}

TEST(Archive, NameCarriesTheTimeAndStaysInTheTopFilesFolder)
{
    const std::time_t t = fixedTime();
    // The folder comes from the top file path, the stem comes from the base's last element, and
    // the time stamp makes each second distinct.
    EXPECT_EQ(ArchiveFileName("/home/dev/Clock.spin", "/home/dev/Clock", t),
              "/home/dev/Clock-qon-archive-120315-093000.zip");
    EXPECT_NE(ArchiveFileName("/home/dev/Clock.spin", "/home/dev/Clock", t),
              ArchiveFileName("/home/dev/Clock.spin", "/home/dev/Clock", t + 1));
    // Only the base name's last element counts: the archive never leaves the folder.
    EXPECT_EQ(ArchiveFileName("/home/dev/Clock.spin", "/tmp/elsewhere/../Clock", t),
              "/home/dev/Clock-qon-archive-120315-093000.zip");
    // An empty base, or one whose last element is "..", falls back to the top file's own stem.
    EXPECT_EQ(ArchiveFileName("/home/dev/Clock.spin", "", t), "/home/dev/Clock-qon-archive-120315-093000.zip");
    EXPECT_EQ(ArchiveFileName("/home/dev/Clock.spin", "..", t), "/home/dev/Clock-qon-archive-120315-093000.zip");
    // A relative top file gives a relative archive name with no folder part.
    EXPECT_EQ(ArchiveFileName("Clock.spin", "Clock", t), "Clock-qon-archive-120315-093000.zip");
}

TEST(Archive, EntryNamesAreBareSafeAndDistinct)
{
    // `taken` starts with the read-me's name and grows with each call. Each new name is checked
    // against all earlier ones, ignoring case, and a clash gets ~N before the extension.
    std::vector<std::string> taken{kArchiveReadMeName};
    EXPECT_EQ(ArchiveEntryName("/a/Display.spin", taken), "Display.spin");
    EXPECT_EQ(ArchiveEntryName("/b/display.SPIN", taken), "display~2.SPIN");
    EXPECT_EQ(ArchiveEntryName("/c/Display.spin", taken), "Display~3.spin");
    // This name clashes, ignoring case, with the read-me name already in `taken`, so it becomes
    // ~2.
    EXPECT_EQ(ArchiveEntryName("/d/_README_.TXT", taken), "_README_~2.TXT");
    // Backslashes and colons become underscores, so an entry name cannot carry a folder or drive
    // part. The dots stay as they are.
    EXPECT_EQ(ArchiveEntryName("/e/..\\..\\evil.bin", taken), ".._.._evil.bin");
    EXPECT_EQ(ArchiveEntryName("/f/C:boot.ini", taken), "C_boot.ini");
    // A name without an extension gets its ~N suffix at the end.
    EXPECT_EQ(ArchiveEntryName("/g/Makefile", taken), "Makefile");
    EXPECT_EQ(ArchiveEntryName("/h/makefile", taken), "makefile~2");
}

TEST(Archive, SameNameFromTwoFoldersKeepsBothFiles)
{
    TempDir library;
    library.write("data.bin", "LIB");
    TProgram p({{"Main.spin", "OBJ\n  l : \"lib\"\nPUB main\n  l.go\n"}, {"lib.spin", "PUB go\nDAT\n  file \"data.bin\"\n"}});
    p.ctx.settings.SearchPaths.push_back(library.path().string());
    // A data.bin of the same name, with different bytes, now lies beside the sources as well as in
    // the library folder.
    std::ofstream(p.dir() / "data.bin", std::ios::binary) << "TOP";
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    // Add a second data file of the same bare name from the library folder.
    p.ctx.IncludedFiles.push_back((library.path() / "data.bin").string());
    const auto entries = unzip(p.archive());
    // The entries are Main.spin, lib.spin, the two data files in IncludedFiles order, then the
    // read-me. The second data file is renamed ~2 and keeps its own bytes.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[2], std::make_pair(std::string("data.bin"), std::string("TOP")));
    EXPECT_EQ(entries[3], std::make_pair(std::string("data~2.bin"), std::string("LIB")));
}

TEST(Archive, AnArchiveThatCannotBeWrittenIsAnErrorAndNoFlag)
{
    TProgram p({{"Main.spin", "PUB main\n"}});
    ASSERT_TRUE(p.compile("Main"));
    // A folder where the archive should go: no user, not even root, can replace it.
    const fs::path blocker = p.dir() / "Main-qon-archive-120315-093000.zip";
    fs::create_directory(blocker);
    EXPECT_TRUE(p.archive().empty());
    EXPECT_FALSE(p.ctx.ArchiveWritten);
    // Exactly one error is recorded, naming the archive path, and the blocking folder is left in
    // place.
    ASSERT_EQ(p.ctx.ErrorList.count, 1);
    EXPECT_NE(p.firstError().find("Unable to write archive " + blocker.string() + " : "), std::string::npos)
        << p.firstError();
    EXPECT_TRUE(fs::is_directory(blocker));
}

TEST(Archive, MissingFolderIsReported)
{
    std::string error;
    // A path inside a folder that does not exist makes the write fail and fills the message.
    EXPECT_FALSE(WriteZipFile("/nonexistent-folder-qon/x.zip", {{"a.txt", "", "hello", 0}}, error));
    EXPECT_FALSE(error.empty());
}

TEST(Archive, SourceRemovedBeforeWritingIsAnError)
{
    TProgram p({{"Main.spin", kMain}, {"Child.spin", kChild}, {"Other.spin", kOther}, {"table.bin", kData}});
    ASSERT_TRUE(p.compile("Main"));
    // The data file disappears between compiling and archiving. Reading it fails, the whole
    // archive is abandoned, and no partial zip remains.
    fs::remove(p.dir() / "table.bin");
    EXPECT_TRUE(p.archive().empty());
    EXPECT_FALSE(p.ctx.ArchiveWritten);
    EXPECT_NE(p.firstError().find("Unable to read file " + (p.dir() / "table.bin").string()), std::string::npos);
    EXPECT_TRUE(zipFiles(p.dir()).empty());
}

TEST(Archive, ReplacesAnOlderFileOfTheSameName)
{
    TempDir dir;
    const std::string zipPath = (dir.path() / "x.zip").string();
    // An existing file that is not a zip is replaced rather than opened. The result holds only the
    // new entry.
    std::ofstream(zipPath) << "not a zip";
    std::string error;
    ASSERT_TRUE(WriteZipFile(zipPath, {{"a.txt", "", "hello", 0}}, error)) << error;
    const auto entries = unzip(zipPath);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], std::make_pair(std::string("a.txt"), std::string("hello")));
}

TEST(Archive, TwoArchivesASecondApartAreTwoFiles)
{
    TProgram p({{"Main.spin", "PUB main\n"}});
    ASSERT_TRUE(p.compile("Main"));
    p.ctx.settings.ArchiveWanted = true;
    const std::string first = WriteArchive(p.top(), fixedTime());
    // One second later gives a different stamp, so the second archive sits beside the first
    // instead of replacing it.
    const std::string second = WriteArchive(p.top(), fixedTime() + 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(zipFiles(p.dir()).size(), 2u);
    EXPECT_EQ(fs::path(second).filename(), "Main-qon-archive-120315-093001.zip");
}

TEST(Archive, ALinkInPlaceOfTheArchiveIsReplacedNotFollowed)
{
    TempDir outside;
    const fs::path target = outside.write("precious.txt", "keep me");
    TProgram p({{"Main.spin", "PUB main\n"}});
    ASSERT_TRUE(p.compile("Main"));
    const fs::path link = p.dir() / "Main-qon-archive-120315-093000.zip";
    // A symlink stands at the archive's path and points to a file outside the program folder.
    fs::create_symlink(target, link);
    // The link itself is replaced by a real zip holding Main.spin and the read-me, and the file it
    // pointed to keeps its contents.
    ASSERT_EQ(p.archive(), link.string()) << p.firstError();
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(unzip(link.string()).size(), 2u);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
}
