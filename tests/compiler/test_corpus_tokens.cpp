// Every Spin file of the corpus tokenises without a crash or a hang, and every file of a
// program the manifest lists as compiling tokenises without a lexical error.
#include "test_records_fixture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {
// Scans src/ and lib/ recursively and keeps only regular files whose extension is exactly ".spin";
// a missing folder makes the iterator constructor throw rather than return an empty list.
std::vector<fs::path> corpusSpinFiles()
{
    std::vector<fs::path> files;
    for (const char *part : {"src", "lib"})
        for (const auto &entry : fs::recursive_directory_iterator(corpusDir() / part))
            if (entry.is_regular_file() && entry.path().extension() == ".spin")
                files.push_back(entry.path());
    // Directory iteration order is unspecified, so the list is sorted to give the same order on
    // every run.
    std::sort(files.begin(), files.end());
    return files;
}

// The file names the OBJ lines of `obj` ask for: on each line, the characters of the
// string after the colon.
std::vector<std::string> childNames(const TPObject &obj)
{
    // Token kinds are bit flags, hence the tests with &. Each string character arrives as its own
    // one-character constant token, so `x : "ab"` gives a colon, then 'a' and 'b', and the end of
    // line pushes "ab".
    std::vector<std::string> names;
    std::string name;
    bool afterColon = false;
    // Starts at objList->next, so the head of the list is never read as a token.
    for (PToken t = obj.objList->next; t; t = t->next) {
        if (t->kind & tkEndOfLine) {
            // A line without a colon or a string adds nothing, and a name is recorded only when an
            // end-of-line token follows it.
            if (!name.empty())
                names.push_back(name);
            name.clear();
            afterColon = false;
        } else if (t->kind & tkColon) {
            afterColon = true;
        } else if (afterColon && (t->kind & tkConstant) && t->text.size() == 1) {
            name += t->text;
        }
    }
    return names;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The file for an OBJ name: next to the parent, else in lib/, matched without case.
std::optional<fs::path> locate(const fs::path &folder, std::string name)
{
    // Strips a ".spin" ending in any case and adds it back in lower case, so "Foo", "foo.SPIN" and
    // "FOO.spin" all look for "foo.spin".
    if (lower(name).ends_with(".spin"))
        name.resize(name.size() - 5);
    const std::string wanted = lower(name + ".spin");
    // The parent's own folder comes first, so a file there wins over one of the same name in lib/;
    // neither folder is searched recursively.
    for (const fs::path &dir : {folder, corpusDir() / "lib"})
        for (const auto &entry : fs::directory_iterator(dir))
            if (lower(entry.path().filename().string()) == wanted)
                return entry.path();
    return std::nullopt;
}
} // namespace

namespace {
// What tokenising one corpus file gave.
struct TFileTokens {
    // Number of lexical errors the fixture reported for the file.
    int errors = 0;
    // Text of the first error, shown when a test expects zero errors.
    std::string firstError;
    std::vector<std::string> children; // OBJ file names
    // False when tokenising gave no source lines, which the first test treats as a failure.
    bool hasLines = false;
};

// Every corpus file is tokenised once and shared by the tests below.
const std::map<fs::path, TFileTokens> &corpusTokens()
{
    // A function-local static is built on the first call only, so both tests share one pass over
    // the corpus. The 120-second check below measures tokenising only when that test is the first
    // caller.
    static const std::map<fs::path, TFileTokens> kTokens = [] {
        std::map<fs::path, TFileTokens> all;
        for (const fs::path &file : corpusSpinFiles()) {
            // A fresh fixture per file keeps error counts and first errors from carrying over
            // between files.
            TCompileFixture f;
            TPObject &obj = f.tokenise(fileContents(file));
            all[file] = {f.errorCount(), f.firstError(), childNames(obj), !obj.sourceLines().empty()};
        }
        return all;
    }();
    return kTokens;
}
} // namespace

TEST(CorpusTokens, EveryFileTokenisesWithoutCrashOrHang)
{
    const auto started = std::chrono::steady_clock::now();
    const auto &all = corpusTokens();
    // Requiring more than 100 files shows that the corpus was actually found before the per-file
    // checks run.
    ASSERT_GT(all.size(), 100u) << "corpus not found at " << corpusDir();
    for (const auto &[file, tokens] : all)
        EXPECT_TRUE(tokens.hasLines) << file;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
}

// Each listed program and every object it uses, found as the compiler finds them
// (next to the parent, then in lib/, names without regard to case).
TEST(CorpusTokens, ListedProgramsAndTheirObjectsHaveNoLexicalErrors)
{
    // The manifest is tab-separated; its first column is a program path relative to src/.
    std::ifstream manifest(corpusDir() / "manifest.tsv");
    ASSERT_TRUE(manifest) << "corpus not found at " << corpusDir();
    const auto &all = corpusTokens();
    std::vector<fs::path> pending;
    std::string line;
    std::getline(manifest, line); // column titles
    while (std::getline(manifest, line))
        pending.push_back(corpusDir() / "src" / line.substr(0, line.find('\t')));
    // The roots are marked as seen up front, so the work list visits each file once even when many
    // programs share one object.
    std::set<fs::path> seen(pending.begin(), pending.end());
    while (!pending.empty()) {
        const fs::path file = pending.back();
        pending.pop_back();
        auto found = all.find(file);
        // A located object that is not in the tokenised set, for example one outside src/ and
        // lib/, stops the test here.
        ASSERT_NE(found, all.end()) << file;
        EXPECT_EQ(found->second.errors, 0) << file << ": " << found->second.firstError;
        for (const std::string &child : found->second.children) {
            auto located = locate(file.parent_path(), child);
            ASSERT_TRUE(located.has_value()) << file << " uses " << child;
            // insert().second is true only on the first sighting, which keeps cycles and shared
            // objects from being queued again.
            if (seen.insert(*located).second)
                pending.push_back(*located);
        }
    }
    EXPECT_GT(seen.size(), 500u);
}

// `qonc --tokens` prints the lists and the diagnostics and tells errors by its exit code.
namespace {
int runQonc(const std::string &arguments, std::string &output)
{
    // The path is quoted for the shell, and 2>&1 merges diagnostics into the captured output.
    const std::string command = std::string("\"") + QONC_PATH + "\" " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    output.clear();
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int status = pclose(pipe);
    // pclose returns a wait status; -1 stands for a failed popen or a process that did not exit
    // normally, for example one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(QoncTokens, PrintsTokensAndSucceeds)
{
    TempDir dir;
    const auto file = dir.write("Blink.spin", "CON\n  x = 1.5\nPUB main\n  outa[16] := \"A\"\n");
    std::string output;
    EXPECT_EQ(runQonc("--tokens \"" + file.string() + "\"", output), 0) << output;
    EXPECT_NE(output.find("CON:\n"), std::string::npos) << output;
    EXPECT_NE(output.find("2:7      FloatConstant \"1.5\" value=$3FC00000"), std::string::npos) << output;
    EXPECT_NE(output.find("PUB/PRI:\n"), std::string::npos);
    EXPECT_NE(output.find("    4:8      Constant \"16\" value=16\n    4:10     EndOfLine \"EOL\""), std::string::npos) << output;
}

TEST(QoncTokens, ReportsLexicalErrorsAndFails)
{
    TempDir dir;
    const auto file = dir.write("Bad.spin", "CON\n  x = %\n  y = \"\"\n");
    std::string output;
    // Both messages are expected in one run, so tokenising must go on after the first error, and
    // exit code 1 marks the failure.
    EXPECT_EQ(runQonc("--tokens \"" + file.string() + "\"", output), 1);
    EXPECT_NE(output.find(file.string() + ":2:8: error: Invalid numeric representation\n"), std::string::npos) << output;
    EXPECT_NE(output.find(file.string() + ":3:7: error: Nil char/string length!\n"), std::string::npos) << output;
    // --classic reports the file name without its extension and the position as (line,column).
    EXPECT_EQ(runQonc("--classic --tokens \"" + file.string() + "\"", output), 1);
    EXPECT_NE(output.find("Bad - Error at (2,8) Invalid numeric representation\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Bad - Error at (3,7) Nil char/string length!\n"), std::string::npos) << output;
    // A file that cannot be opened also fails with exit code 1.
    EXPECT_EQ(runQonc("--tokens \"" + (dir.path() / "Missing.spin").string() + "\"", output), 1);
    EXPECT_NE(output.find("Unable to open file"), std::string::npos);
}

TEST(QoncCompile, WritesTheImageOfACorpusProgram)
{
    TempDir dir;
    const auto program = corpusDir() / "src" / "1-wire Routines" / "OW-SearchDemo.spin";
    const auto out = dir.path() / "out.binary";
    std::string output;
    ASSERT_EQ(runQonc("-q -L \"" + (corpusDir() / "lib").string() + "\" -o \"" + out.string() + "\" \"" +
                          program.string() + "\"",
                      output),
              0)
        << output;
    // With -q a successful compile must print nothing at all.
    EXPECT_EQ(output, "");
    const std::string image = fileContents(out);
    const std::string expected = fileContents(corpusDir() / "expected" / "1-wire Routines" / "OW-SearchDemo.binary");
    // The size is checked on its own so a length mismatch is easy to spot. EXPECT_TRUE on ==
    // avoids EXPECT_EQ printing both binary images into the log.
    EXPECT_EQ(image.size(), 4244u);
    EXPECT_TRUE(image == expected) << "image differs from the reference";
}

TEST(QoncCompile, UnwritableOutputIsAnErrorAndLeavesNoFile)
{
    TempDir dir;
    const auto source = dir.write("Tiny.spin", "PUB main\n");
    // The output folder does not exist, and qonc must neither create it nor leave anything beside
    // Tiny.spin, which is why the directory must hold exactly one entry afterwards.
    const auto out = dir.path() / "missing" / "Tiny.binary";
    std::string output;
    EXPECT_EQ(runQonc("-q -o \"" + out.string() + "\" \"" + source.string() + "\"", output), 1);
    EXPECT_NE(output.find("Unable to write file " + out.string()), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary file left";
}

// -o through a link replaces the file the link names; an output that is no regular file
// (a pipe here, /dev/null in use) is written as it is and stays what it was.
TEST(QoncCompile, OutputThroughALinkOrIntoAPipe)
{
    TempDir dir;
    const auto source = dir.write("Tiny.spin", "PUB main\n");
    const auto image = dir.path() / "image.binary";
    const auto link = dir.path() / "link.binary";
    std::ofstream(image) << "old";
    fs::create_symlink(image, link);
    const auto plain = dir.path() / "plain.binary";
    std::string output;
    // A plain compile gives the reference bytes that the link and pipe outputs are compared with.
    ASSERT_EQ(runQonc("-q -o \"" + plain.string() + "\" \"" + source.string() + "\"", output), 0) << output;
    const std::string written = fileContents(plain);
    ASSERT_EQ(runQonc("-q -o \"" + link.string() + "\" \"" + source.string() + "\"", output), 0) << output;
    EXPECT_TRUE(fs::is_symlink(link));
    // The link's target, which held "old", must now hold the new image, while the link itself
    // stays a link.
    EXPECT_EQ(fileContents(image), written);

    const auto pipePath = dir.path() / "pipe.binary";
    ASSERT_EQ(::mkfifo(pipePath.c_str(), 0600), 0);
    // Opening the read end with O_NONBLOCK succeeds without a writer. Having a reader in place
    // keeps qonc's write-side open of the FIFO from blocking.
    const int reader = ::open(pipePath.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(runQonc("-q -o \"" + pipePath.string() + "\" \"" + source.string() + "\"", output), 0) << output;
    std::string piped(64, '\0');
    const ssize_t got = ::read(reader, piped.data(), piped.size());
    ::close(reader);
    // A single read of up to 64 bytes is taken as the whole image; a failed or empty read counts
    // as an empty string.
    EXPECT_EQ(piped.substr(0, got > 0 ? static_cast<std::size_t>(got) : 0), written);
    // The FIFO must still be a FIFO, not replaced by a regular file.
    EXPECT_EQ(fs::status(pipePath).type(), fs::file_type::fifo);
}
