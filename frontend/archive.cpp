// The program archive (see archive.h).
#include "archive.h"

#include "zip_library.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#ifndef QON_VERSION
#define QON_VERSION "development"
#endif

namespace {
namespace fs = std::filesystem;

// The list-separator character of the read-me's file list frame.
constexpr char kListSeparator = ',';

std::string localTime(std::time_t when, const char *format)
{
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

// The last element of a path ("" for a path ending in "/").
std::string bareName(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool readFile(const std::string &path, TArchiveEntry &entry)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    entry.contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    entry.sourcePath = path;
    entry.modified = info.st_mtime;
    return !in.bad();
}

struct TZipCloser {
    const TZipLibrary *zip;
    void operator()(zip_t *archive) const { zip->discard(archive); }
};
} // namespace

std::string ArchiveFileName(const std::string &topFilePath, const std::string &baseName, std::time_t when)
{
    // The folder always comes from the top file; the base name contributes only its
    // last element, so no setting can send the archive into another folder.
    const std::string folder = fs::path(topFilePath).parent_path().string();
    std::string base = bareName(baseName);
    if (base.empty() || base == "." || base == "..")
        base = fs::path(topFilePath).stem().string();
    const std::string name = base + "-qon-archive-" + localTime(when, "%y%m%d-%H%M%S") + ".zip";
    return folder.empty() ? name : folder + "/" + name;
}

std::string ArchiveReadMe(const std::vector<std::string> &treeRows, const std::vector<std::string> &dataFiles,
                          const std::vector<std::string> &sourceFiles, std::time_t when)
{
    std::string text;
    const auto line = [&text](const std::string &s) { text += s + "\r\n"; };
    line("QON Propeller Archive");
    line("qon Spin/PASM compiler for the Parallax Propeller P8X32A");
    line(std::string("Version ") + QON_VERSION + ", built " + __DATE__);
    line("");
    line("Archive Created at " + localTime(when, "%H:%M:%S") + " On " + localTime(when, "%d/%m/%y"));
    line("Included Objects : ");
    for (const std::string &row : treeRows)
        line(row);
    line("");
    if (!dataFiles.empty()) {
        line("Included Files : ");
        for (const std::string &name : dataFiles)
            line(name);
    }
    line(std::string(1, kListSeparator));
    for (const std::string &name : sourceFiles)
        line(" - " + name);
    line(std::string(1, kListSeparator));
    return text;
}

std::string ArchiveEntryName(const std::string &path, std::vector<std::string> &taken)
{
    // Unpackers on other systems treat "\" (and a drive ":") as folder syntax; a name
    // carrying them could place a file outside the folder it is unpacked into.
    std::string name = bareName(path);
    std::replace(name.begin(), name.end(), '\\', '_');
    std::replace(name.begin(), name.end(), ':', '_');
    if (name.empty() || name == "." || name == "..")
        name = std::string(1, '_');
    const auto isTaken = [&taken](const std::string &candidate) {
        const std::string key = UpperCase(candidate);
        return std::any_of(taken.begin(), taken.end(), [&](const std::string &t) { return UpperCase(t) == key; });
    };
    // Two files of one name from different folders would overwrite each other when
    // unpacked (the compiler finds names without regard to case, so neither may
    // differ only in case): later ones get a number.
    std::string unique = name;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    for (int n = 2; isTaken(unique); ++n)
        unique = stem + "~" + std::to_string(n) + extension;
    taken.push_back(unique);
    return unique;
}

bool WriteZipFile(const std::string &zipPath, const std::vector<TArchiveEntry> &entries, std::string &error)
{
    const TZipLibrary *zip = TZipLibrary::Get(error);
    if (!zip)
        return false;
    int code = 0;
    std::unique_ptr<zip_t, TZipCloser> archive(zip->open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code),
                                               TZipCloser{zip});
    if (!archive) {
        zip_error_t zipError;
        zip->errorInitWithCode(&zipError, code);
        error = zip->errorStrerror(&zipError);
        zip->errorFini(&zipError);
        return false;
    }
    for (const TArchiveEntry &entry : entries) {
        // The buffers stay alive until zip_close, which reads them.
        zip_source_t *source = zip->sourceBuffer(archive.get(), entry.contents.data(), entry.contents.size(), 0);
        if (!source) {
            error = zip->strerror(archive.get());
            return false;
        }
        const zip_int64_t index = zip->fileAdd(archive.get(), entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip->sourceFree(source);
            error = zip->strerror(archive.get());
            return false;
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip->setFileCompression(archive.get(), at, ZIP_CM_DEFLATE, 9) != 0 ||
            (entry.modified != 0 && zip->fileSetMtime(archive.get(), at, entry.modified, 0) != 0)) {
            error = zip->strerror(archive.get());
            return false;
        }
    }
    // libzip writes a temporary file and renames it over zipPath, so a failed write
    // leaves no half archive behind.
    if (zip->close(archive.get()) != 0) {
        error = zip->strerror(archive.get());
        return false;
    }
    archive.release();
    return true;
}

TProgramSources ProgramSources()
{
    const TCompileContext &ctx = Compilation();
    TProgramSources files;
    // Two object names can resolve to one file ("Display" and "Display.spin"): it is
    // listed once.
    const auto listed = [&files](const std::string &path) {
        return std::find(files.sources.begin(), files.sources.end(), path) != files.sources.end() ||
               std::find(files.data.begin(), files.data.end(), path) != files.data.end();
    };
    for (PToken e = ctx.LoadedObjects ? ctx.LoadedObjects->next : nullptr; e; e = e->next)
        if (e->object() && !listed(e->object()->path))
            files.sources.push_back(e->object()->path);
    for (const std::string &path : ctx.IncludedFiles)
        if (!listed(path))
            files.data.push_back(path);
    return files;
}

std::string WriteArchive(const TPObject &top)
{
    return WriteArchive(top, std::time(nullptr));
}

std::string WriteArchive(const TPObject &top, std::time_t when)
{
    TCompileContext &ctx = Compilation();
    if (!ctx.settings.ArchiveWanted)
        return {};

    std::vector<TArchiveEntry> entries;
    std::vector<std::string> taken{kArchiveReadMeName};
    std::vector<std::string> sourceNames, dataNames;
    const auto add = [&](const std::string &path, std::vector<std::string> &names) {
        TArchiveEntry entry;
        if (!readFile(path, entry)) {
            ErrorNoPosition("Unable to read file " + path);
            return false;
        }
        entry.name = ArchiveEntryName(path, taken);
        names.push_back(entry.name);
        entries.push_back(std::move(entry));
        return true;
    };
    const TProgramSources files = ProgramSources();
    for (const std::string &path : files.sources)
        if (!add(path, sourceNames))
            return {};
    for (const std::string &path : files.data)
        if (!add(path, dataNames))
            return {};

    TArchiveEntry readMe;
    readMe.name = kArchiveReadMeName;
    readMe.contents = ArchiveReadMe(ctx.ObjectHierarchy, dataNames, sourceNames, when);
    readMe.modified = when;
    entries.push_back(std::move(readMe));

    // OutputBase is the top file's path without extension; without one, the top
    // file's own name serves.
    const std::string &base = ctx.settings.OutputBase;
    const std::string zipPath =
        ArchiveFileName(top.path, base.empty() ? fs::path(top.path).stem().string() : base, when);
    std::string error;
    if (!WriteZipFile(zipPath, entries, error)) {
        ErrorNoPosition("Unable to write archive " + zipPath + " : " + error);
        return {};
    }
    ctx.ArchiveWritten = true;
    return zipPath;
}
