// The compiler's front door (see compile_program.h).
#include "compile_program.h"

#include "archive.h"
#include "object_tree.h"

#include <algorithm>
#include <filesystem>

namespace {
// Copies only items[0 .. count-1], so the overflow slot items[50] never reaches the result.
std::vector<TError> listed(const TErrorList &list)
{
    return {list.items.begin(), list.items.begin() + list.count};
}
} // namespace

TCompileResult CompileProgram(TCompileSettings settings, const std::string &topFile)
{
    namespace fs = std::filesystem;
    const fs::path file(topFile);
    // With no search paths, the top file's folder is searched first; a bare name such as
    // "Main.spin" has an empty parent path and gets ".".
    if (settings.SearchPaths.empty()) {
        const std::string folder = file.parent_path().string();
        settings.SearchPaths.push_back(folder.empty() ? "." : folder);
    }
    // "/p/Main.spin" gives the output base "/p/Main".
    if (settings.OutputBase.empty())
        settings.OutputBase = (file.parent_path() / file.stem()).string();

    // Taken before the compile, because ArchiveWanted in ctx.settings is cleared when a source
    // comes from an editor buffer, and the unmet request is judged against the original wish.
    const bool archiveRequested = settings.ArchiveWanted;
    TCompileResult result;
    TCompileContext ctx;
    ctx.settings = std::move(settings);
    TCompilationScope scope(ctx);
    const std::string topName = file.stem().string();
    try {
        // A true return from CompileTopFile still counts as a failure when any error was recorded.
        result.success = CompileTopFile(topName) && !HasErrors();
        if (result.success) {
            const TPObject &top = *FindLoadedObject(topName)->object();
            std::copy(top.image.begin(), top.image.end(), result.image.begin());
            result.programSize = top.programSize;
            TProgramSources files = ProgramSources();
            result.programFiles = std::move(files.sources);
            result.programFiles.insert(result.programFiles.end(), files.data.begin(), files.data.end());
        }
    } catch (const TCompilerFailure &failure) {
        result.success = false;
        result.crashed = true;
        result.crashMessage = failure.what();
    }
    result.errors = listed(ctx.ErrorList);
    result.warnings = listed(ctx.WarningList);
    result.notes = listed(ctx.NoteList);
    // The copy is preferred when it holds anything; otherwise the live hierarchy is used.
    result.objectHierarchy = ctx.ObjectHierarchyCopy.empty() ? ctx.ObjectHierarchy : ctx.ObjectHierarchyCopy;
    result.ListingSummary = std::move(ctx.ListingSummary);
    result.ListingDetail = std::move(ctx.ListingDetail);
    if (result.success && ctx.settings.SymbolIndexWanted)
        result.symbols = BuildSymbolTable();
    // Definitions are built after ordinary errors too, but not after a crash.
    if (!result.crashed && ctx.settings.DefinitionsWanted)
        result.definitions = BuildDefinitionIndex();
    result.archiveWritten = ctx.ArchiveWritten;
    result.archivePath = ctx.ArchivePath;
    result.archiveRequestUnmet =
        !result.crashed && ArchiveRequestUnmet(archiveRequested, ctx.ArchiveWritten, HasErrors());
    // Must come last: the symbol table and definition index above read the compiler's records,
    // which this releases.
    ReleaseCompilation();
    return result;
}
