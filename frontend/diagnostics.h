// Diagnostics of one compile: the TError record and the three bounded lists
// (ErrorList, WarningList, NoteList) of the current compile, and the reporting helpers.
//
// Errors are values: a pass reports and returns, and its caller tests HasErrors and stops
// its own sequence. Each list keeps at most 50 messages (slot 51 absorbs the overflow and
// is never shown); one error per source line; a warning or note once per line and column.
// Texts are built here, in one place, so every pass words them alike:
//   ErrorAtToken     Obj(12,5) Error : message
//   ErrorAtPosition  Obj - Error at (12,5) message
//   ErrorNoPosition  Obj - message
//   Warning…/Note…   Obj(12,5) Warning : message / Obj(12,5) Note : message
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct TToken;

struct TError {
    std::int32_t line = -1;   // 0-based; -1 when the message has no position
    std::int32_t column = 0;  // 0-based
    std::string message;      // the bare message
    std::string sourcePath;   // CurrentSourcePath when reported
    std::string objectName;   // CurrentObjectName when reported
    std::string text;         // the full line shown to the user
};

inline constexpr int kMaxMessages = 50;

struct TErrorList {
    std::array<TError, kMaxMessages + 1> items; // items[0 .. count-1] are shown
    std::int32_t count = 0;
    const TError &operator[](int i) const { return items[static_cast<std::size_t>(i)]; }
};

// All act on the current compile (see records.h).
bool HasErrors();
void ErrorAtToken(const TToken *token, const std::string &message);
void ErrorAtPosition(int line, int column, const std::string &message);
void ErrorNoPosition(const std::string &message);
void WarningAtToken(const TToken *token, const std::string &message);
void WarningAtPosition(int line, int column, const std::string &message);
void NoteAtToken(const TToken *token, const std::string &message);
void NoteAtPosition(int line, int column, const std::string &message);
void ResetDiagnostics();
