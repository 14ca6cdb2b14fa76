// How qonc prints the compiler's errors, warnings and notes.
//
// By default in the form compilers print and editors and build tools read,
//     path:line:column: error: message
// where path is the file as found on disk and line and column count from 1, the
// column in characters of that file (the compiler itself counts a tab as eight
// columns). A message without a position reads "path: error: message". With
// --classic each line is the compiler's own text, "Obj(12,5) Error : message".
#pragma once

#include "diagnostics.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

enum class TDiagnosticKind { Error, Warning, Note };

// The character column (0-based) of the compiler's column `column` on one source
// line, given the line as the compiler decoded it (`expanded`, each tab eight
// spaces) and as decoded with each tab kept as one character (`compact`).
int CharacterColumn(std::string_view expanded, std::string_view compact, int column);

// Turns compiler columns into character columns of the files on disk; reads each
// file once.
class TSourceColumns {
public:
    // The 0-based character column of `column` on 0-based `line` of `path`; the
    // compiler's column when the file cannot be read or has no such line.
    int characterColumn(const std::string &path, int line, int column);

private:
    struct TDecodedFile {
        std::string expandedText, compactText;
        std::vector<std::string_view> expanded, compact; // lines of the two texts
    };
    const TDecodedFile &decoded(const std::string &path);

    std::map<std::string, TDecodedFile> m_files;
};

// One diagnostic as an editor-readable line (without line end).
std::string EditorDiagnosticLine(const TError &diagnostic, TDiagnosticKind kind, TSourceColumns &columns);

// Prints `text` and a line end on standard output. qonc writes through stdio only: the
// C++ streams would set up their locale on every start, a compile's worth of time for a
// small program.
void PrintLine(std::string_view text);

// Prints the errors, then the warnings, then the notes on standard output, one per
// line: the compiler's own texts when `classic`, otherwise editor-readable lines.
void PrintDiagnostics(const std::vector<TError> &errors, const std::vector<TError> &warnings,
                      const std::vector<TError> &notes, bool classic);
// The same for the lists of a compile still in progress (qonc --tokens).
void PrintDiagnostics(const TErrorList &errors, const TErrorList &warnings, const TErrorList &notes,
                      bool classic);
