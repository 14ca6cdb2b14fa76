// The program archive: one zip file with every source file a compiled program uses,
// every data file its DAT `FILE` directives read, and a read-me telling when and from
// what it was made, so that the program can be sent to someone and compiled again.
//
// It is written at the end of a successful link when ArchiveWanted is still set (loading
// a source from an editor buffer clears it: an archive holds only what is saved on
// disk), next to the top file, as <top>-qon-archive-yymmdd-hhnnss.zip:
//
//     // CompileTopFile, after LinkProgram succeeded
//     if (ctx.settings.ArchiveWanted) { ctx.ArchivePath = WriteArchive(top); return !HasErrors(); }
//
// Entries are stored under bare file names (no folders), deflate-compressed, in this
// order: the sources in load order (top first), the data files in the order they were
// first read, then "_readme_.txt".
#pragma once

#include "records.h"

#include <ctime>
#include <string>
#include <vector>

// What the environment tells the user when an archive was asked for but a file came
// from an editor buffer (and the compile had no errors).
inline constexpr const char *kArchiveNeedsSavedFiles = "All files to be zipped must be saved to disk";

// True when the user must be told kArchiveNeedsSavedFiles after a compile.
inline bool ArchiveRequestUnmet(bool requested, bool written, bool hasErrors)
{
    return requested != written && !hasErrors;
}

// The files the current compile read: its sources in load order (top first), then the
// data files its DAT `FILE` directives read, in the order first read; each path once.
struct TProgramSources {
    std::vector<std::string> sources;
    std::vector<std::string> data;
};
TProgramSources ProgramSources();

// The read-me's name inside the archive.
inline constexpr const char *kArchiveReadMeName = "_readme_.txt";

// One file to pack: its contents and the name it gets inside the archive.
struct TArchiveEntry {
    std::string name;       // bare name inside the archive
    std::string sourcePath; // where it was read from (empty for the read-me)
    std::string contents;
    std::time_t modified = 0; // time stamp of the entry
};

// Writes the archive of the current compile for the linked top object `top`: needs
// ArchiveWanted; sets the compile's ArchiveWritten flag and returns the archive's path
// when it was written. Returns empty without an archive; a file that cannot be read or
// a zip that cannot be written is reported as an error of the compile.
std::string WriteArchive(const TPObject &top);
// The same with a given local time (tests use it for fixed names and read-me dates).
std::string WriteArchive(const TPObject &top, std::time_t when);

// The archive's path: the top file's folder + the base name + "-qon-archive-" + the
// local time "yymmdd-hhnnss" + ".zip". Only the last path element of `baseName` is used,
// so the archive always lands next to the top file.
std::string ArchiveFileName(const std::string &topFilePath, const std::string &baseName, std::time_t when);

// The read-me text (lines ending in CR LF) for the object tree rows, the bare names of
// the data files and of the sources, at local time `when`.
std::string ArchiveReadMe(const std::vector<std::string> &treeRows, const std::vector<std::string> &dataFiles,
                          const std::vector<std::string> &sourceFiles, std::time_t when);

// A name for a file inside the archive: the last element of `path`, with characters
// that some unpackers read as folder separators (\ and :) replaced by "_", and made
// distinct from every name in `taken` (compared without regard to case) by a "~2",
// "~3", ... before the extension. The result is added to `taken`.
std::string ArchiveEntryName(const std::string &path, std::vector<std::string> &taken);

// Writes `entries` as a deflate-compressed zip at `zipPath`, replacing a file of that
// name. False with `error` set when it cannot be written.
bool WriteZipFile(const std::string &zipPath, const std::vector<TArchiveEntry> &entries, std::string &error);
