// qonc's compile actions: the diagnostics of the compiler printed line by line.
#include "compile_command.h"
#include "commands.h"

#include "archive.h"
#include "compiler.h"
#include "records.h"
#include "source.h"
#include "token_dump.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

void ApplyCompileOptions(const QoncOptions &options, TCompileSettings &settings)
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

TCompileResult CompileFromOptions(const QoncOptions &options, TCompileSettings &settings)
{
    ApplyCompileOptions(options, settings);
    const TCompileResult result = CompileProgram(settings, options.file);
    for (const auto *list : {&result.errors, &result.warnings, &result.notes})
        for (const TError &e : *list)
            std::cout << e.text << '\n';
    if (result.crashed) {
        std::cout.flush();
        std::fprintf(stderr, "qonc: Compiler Crashed! %s\n", result.crashMessage.c_str());
    }
    return result;
}

namespace {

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
    TCompileSettings settings;
    const TCompileResult result = CompileFromOptions(options, settings);
    if (!result.success)
        return 1;
    const std::string path = outputPath(options, settings);
    const std::size_t size = options.writeEeprom ? kImageSize : static_cast<std::size_t>(result.programSize);
    if (!writeImage(path, result.image.data(), size)) {
        std::cout << "Unable to write file " << path << '\n';
        return 1;
    }
    if (options.writeListing) {
        const std::string listingPath = settings.OutputBase + ".list";
        std::ofstream listing(listingPath, std::ios::trunc);
        for (const auto *part : {&result.ListingSummary, &result.ListingDetail})
            for (const std::string &line : *part)
                listing << line << '\n';
        if (!listing) {
            std::cout << "Unable to write file " << listingPath << '\n';
            return 1;
        }
    }
    if (!options.quiet)
        std::cout << path << ": program " << result.programSize << " bytes, "
                  << (kImageSize - result.programSize) / 4 << " longs free for variables and stack\n";
    if (result.archiveWritten)
        std::cout << result.archivePath << '\n';
    else if (result.archiveRequestUnmet)
        std::cout << kArchiveNeedsSavedFiles << '\n';
    return 0;
}

int runTokens(const QoncOptions &options)
{
    TCompileContext ctx;
    ApplyCompileOptions(options, ctx.settings);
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
