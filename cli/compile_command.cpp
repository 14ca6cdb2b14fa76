// qonc's compile actions: the diagnostics of the compiler printed line by line.
#include "commands.h"

#include "object_tree.h"
#include "records.h"
#include "source.h"
#include "token_dump.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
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

namespace {
// The output file: -o when given, else the top file's path with .binary or .eeprom.
std::string outputPath(const QoncOptions &options, const TCompileSettings &settings)
{
    if (!options.outputPath.empty())
        return options.outputPath;
    return settings.OutputBase + (options.writeEeprom ? ".eeprom" : ".binary");
}

bool writeImage(const std::string &path, const std::uint8_t *bytes, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}
} // namespace

int runCompile(const QoncOptions &options)
{
    TCompileContext ctx;
    applyOptions(options, ctx.settings);
    TCompilationScope scope(ctx);
    const std::string topName = fs::path(options.file).stem().string();
    bool linked = false;
    try {
        linked = CompileTopFile(topName);
    } catch (const TCompilerFailure &failure) {
        std::cout.flush();
        std::fprintf(stderr, "qonc: Compiler Crashed! %s\n", failure.what());
        ReleaseCompilation();
        return 1;
    }
    printDiagnostics(ctx);
    int status = linked && !HasErrors() ? 0 : 1;
    if (status == 0) {
        const TPObject &top = *FindLoadedObject(topName)->object;
        const std::string path = outputPath(options, ctx.settings);
        const std::size_t size = options.writeEeprom ? kImageSize : static_cast<std::size_t>(top.programSize);
        if (!writeImage(path, top.image.data(), size)) {
            std::cout << "Unable to write file " << path << '\n';
            status = 1;
        } else if (!options.quiet) {
            std::cout << path << ": program " << top.programSize << " bytes, "
                      << (kImageSize - top.programSize) / 4 << " longs free for variables and stack\n";
        }
    }
    ReleaseCompilation();
    return status;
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
