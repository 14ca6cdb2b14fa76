// qonc's compile actions: the diagnostics of the compiler printed line by line.
#include "commands.h"

#include "records.h"
#include "source.h"
#include "token_dump.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace {
namespace fs = std::filesystem;

// Settings from the command line: the top file's folder first, then each -L folder.
void applyOptions(const QoncOptions &options, TCompileSettings &settings)
{
    const fs::path file(options.file);
    const std::string folder = file.parent_path().string();
    settings.SearchPaths.push_back(folder.empty() ? "." : folder);
    for (const std::string &path : options.libraryPaths)
        settings.SearchPaths.push_back(path);
    settings.Defines = options.defines;
    settings.Optimisations = options.optimisations;
    settings.DoWarn = options.warnings;
    settings.DoInfo = options.notes;
    settings.ListingWanted = options.writeListing;
    settings.ArchiveWanted = options.writeArchive;
    settings.OutputBase = (file.parent_path() / file.stem()).string();
}

void printList(const TErrorList &list)
{
    for (int i = 0; i < list.count; ++i)
        std::cout << list[i].text << '\n';
}

// Errors, then warnings, then notes, as the compile window lists them.
void printDiagnostics(const TCompileContext &ctx)
{
    printList(ctx.ErrorList);
    printList(ctx.WarningList);
    printList(ctx.NoteList);
}
} // namespace

int runCompile(const QoncOptions &)
{
    std::fputs("qonc: compiling is not available in this build\n", stderr);
    return 1;
}

int runTokens(const QoncOptions &options)
{
    TCompileContext ctx;
    applyOptions(options, ctx.settings);
    TCompilationScope scope(ctx);
    StartCompilation();
    ctx.CurrentObjectName = fs::path(options.file).stem().string();
    ctx.CurrentSourcePath = options.file;

    std::string bytes;
    bool fromEditor = false;
    if (!ReadSourceBytes(options.file, bytes, fromEditor)) {
        ErrorNoPosition("Unable to open file " + options.file);
    } else {
        TPObject *obj = TokeniseObjectText(options.file, bytes);
        DumpObjectTokens(std::cout, *obj);
    }
    std::cout.flush();
    printDiagnostics(ctx);
    const int status = HasErrors() ? 1 : 0;
    ReleaseCompilation();
    return status;
}
