// qonc compiling as make, editors and scripts run it: the diagnostic lines, the
// dependency file, the listing beside the output, and the informational options.
#include "qonc_run.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A program in a folder with a space in its name: a top object, a child object in
// a library folder, and a data file the child includes.
struct TProgramTree {
    TempDir dir;
    fs::path source = dir.path() / "my project";
    fs::path library = dir.path() / "lib dir";
    fs::path top;

    explicit TProgramTree(const std::string &childBody)
    {
        fs::create_directories(source);
        fs::create_directories(library);
        top = dir.write("my project/Main Program.spin", "OBJ\n  c : \"Child\"\nPUB main\n  c.go\n");
        dir.write("lib dir/Child.spin", childBody);
        dir.write("lib dir/table.bin", std::string("\x01\x02\x03\x04", 4));
    }
};

const char *const kChildWithData = "PUB go\nDAT\n  file \"table.bin\"\n";

} // namespace

TEST(QoncCompile, ErrorsNameTheFileLineAndCharacterColumn)
{
    // The undefined name stands after a tab: the compiler counts column 9, the file 2.
    TProgramTree tree("PUB go\n\tx := 1\n");
    const std::string child = (tree.library / "Child.spin").string();
    TQoncRun run = RunQonc({"-L", tree.library.string(), tree.top.string()});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.out.rfind(child + ":2:2: error: ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;

    TQoncRun classic = RunQonc({"--classic", "-L", tree.library.string(), tree.top.string()});
    EXPECT_EQ(classic.status, 1);
    EXPECT_EQ(classic.out.rfind("Child(2,9) Error : ", 0), 0u) << classic.out;
}

TEST(QoncCompile, DependencyFileListsObjectsAndData)
{
    TProgramTree tree(kChildWithData);
    TempDir out;
    const fs::path image = out.path() / "build dir" / "prog.binary";
    fs::create_directories(image.parent_path());
    TQoncRun run = RunQonc({"-q", "-M", "-l", "-L", tree.library.string(), "-o", image.string(), tree.top.string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto escaped = [](std::string path) {
        for (std::size_t at = 0; (at = path.find(' ', at)) != std::string::npos; at += 2)
            path.insert(at, 1, '\\');
        return path;
    };
    const std::string child = escaped((tree.library / "Child.spin").string());
    const std::string data = escaped((tree.library / "table.bin").string());
    EXPECT_EQ(fileContents(out.path() / "build dir" / "prog.d"),
              escaped(image.string()) + " " + escaped((out.path() / "build dir" / "prog.list").string()) + ": " +
                  escaped(tree.top.string()) + " " + child + " " + data + "\n\n" + child + ":\n\n" + data + ":\n");
    // The listing is beside the output, and nothing was written beside the sources.
    EXPECT_TRUE(fs::exists(out.path() / "build dir" / "prog.list"));
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.source), fs::directory_iterator()), 1);
}

TEST(QoncCompile, WithAnOutputThatIsNoFileTheListingStaysBesideTheSource)
{
    TProgramTree tree(kChildWithData);
    TQoncRun run = RunQonc({"-q", "-l", "-L", tree.library.string(), "-o", "/dev/null", tree.top.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::exists(tree.source / "Main Program.list"));
}

TEST(QoncCompile, InformationalOptionsSucceed)
{
    for (const char *option : {"--help", "-h", "--version"}) {
        TQoncRun run = RunQonc({option});
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_FALSE(run.out.empty()) << option;
        EXPECT_EQ(run.err, "") << option;
    }
    TProgramTree tree(kChildWithData);
    TQoncRun quiet = RunQonc({"--quiet", "-L", tree.library.string(), tree.top.string()});
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out, "");
}
