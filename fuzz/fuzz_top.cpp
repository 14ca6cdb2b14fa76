// Any bytes as the top file of a program, read from disk as a saved file is (so the
// encoding detection sees them too), compiled, linked and listed.
#include "fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
// One folder for the whole run, removed at exit (the string is never destroyed, so the
// exit handler can still read it).
const std::string &folder()
{
    static const std::string *dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qonfuzz-top-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return new std::string(pattern);
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*dir, ec);
        });
        return true;
    }();
    (void)cleanup;
    return *dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = folder() + "/Top.spin";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);

    TCompileSettings settings;
    settings.SearchPaths = {folder()};
    settings.DoWarn = true;
    settings.DoInfo = true;
    settings.ListingWanted = true;
    const TCompileResult r = CompileProgram(settings, path);
    volatile std::size_t sink = touchResult(r);
    (void)sink;
    return 0;
}
