// Recording diagnostics into the bounded lists of the current compile.
//
// The rules that keep the error list readable live here: one error per source line (the
// first error on a line is usually the cause of the rest), a warning or note once per
// position, at most 50 entries per list, and the "'!W" marker by which a source line
// silences its own warnings.
#include "diagnostics.h"

#include "records.h"

namespace {
enum class TSeverity { Error, Warning, Note };

// Appends `e`; past 50 entries the overflow slot is overwritten and never shown.
void store(TErrorList &list, TError e)
{
    // count stops at 50; each later entry overwrites items[50], which is never counted or shown.
    if (list.count < kMaxMessages)
        list.items[static_cast<std::size_t>(list.count++)] = std::move(e);
    else
        list.items[kMaxMessages] = std::move(e);
}

// Compares lines only, so a second error at another column of the same line is also dropped.
bool hasErrorOnLine(const TErrorList &list, int line)
{
    for (int i = 0; i < list.count; ++i)
        if (list[i].line == line)
            return true;
    return false;
}

// Both line and column must match; entries without a position (line -1) are compared like any
// other.
bool hasPosition(const TErrorList &list, int line, int column)
{
    for (int i = 0; i < list.count; ++i)
        if (list[i].line == line && list[i].column == column)
            return true;
    return false;
}

// The marker counts anywhere in the line's text; no current object, a negative line or a line past
// the end of the source never silences.
bool lineSilencesWarnings(const TCompileContext &ctx, int line)
{
    if (!ctx.CurrentObject || line < 0)
        return false;
    const auto &lines = ctx.CurrentObject->sourceLines();
    return static_cast<std::size_t>(line) < lines.size() &&
           lines[static_cast<std::size_t>(line)].find("'!W") != std::string::npos;
}

std::string positionText(int line, int column)
{
    std::string text(1, '(');
    text.append(std::to_string(line + 1)).append(1, ',').append(std::to_string(column + 1)).append(1, ')');
    return text;
}

TError makeError(const TCompileContext &ctx, int line, int column, const std::string &message,
                 std::string text)
{
    TError e;
    e.line = line;
    e.column = column;
    e.message = message;
    e.sourcePath = ctx.CurrentSourcePath;
    e.objectName = ctx.CurrentObjectName;
    e.text = std::move(text);
    return e;
}

void addError(int line, int column, const std::string &message, std::string text)
{
    TCompileContext &ctx = Compilation();
    // Errors with no position (line -1) skip the one-per-line test, so each one is kept.
    if (line >= 0 && hasErrorOnLine(ctx.ErrorList, line))
        return;
    store(ctx.ErrorList, makeError(ctx, line, column, message, std::move(text)));
}

void addPositioned(TSeverity severity, int line, int column, const std::string &message)
{
    TCompileContext &ctx = Compilation();
    TErrorList &list = severity == TSeverity::Warning ? ctx.WarningList : ctx.NoteList;
    // Warnings are dropped when DoWarn is off or the line carries '!W; notes only depend on
    // DoInfo.
    if (severity == TSeverity::Warning && (!ctx.settings.DoWarn || lineSilencesWarnings(ctx, line)))
        return;
    if (severity == TSeverity::Note && !ctx.settings.DoInfo)
        return;
    // The duplicate test runs after the filters, within the chosen list only.
    if (hasPosition(list, line, column))
        return;
    const char *label = severity == TSeverity::Warning ? " Warning : " : " Note : ";
    std::string text = ctx.CurrentObjectName + positionText(line, column) + label + message;
    store(list, makeError(ctx, line, column, message, std::move(text)));
}
} // namespace

bool HasErrors()
{
    return Compilation().ErrorList.count > 0;
}

void ErrorAtToken(const TToken *token, const std::string &message)
{
    // Unlike warnings and notes, an error with no token is still recorded, without a position.
    if (!token) {
        ErrorNoPosition(message);
        return;
    }
    const std::string &name = Compilation().CurrentObjectName;
    addError(token->line, token->column, message,
             name + positionText(token->line, token->column) + " Error : " + message);
}

void ErrorAtPosition(int line, int column, const std::string &message)
{
    const std::string &name = Compilation().CurrentObjectName;
    addError(line, column, message, name + " - Error at " + positionText(line, column) + " " + message);
}

void ErrorNoPosition(const std::string &message)
{
    const std::string &name = Compilation().CurrentObjectName;
    addError(-1, 0, message, name + " - " + message);
}

void WarningAtToken(const TToken *token, const std::string &message)
{
    // A null token drops the warning silently.
    if (token)
        addPositioned(TSeverity::Warning, token->line, token->column, message);
}

void WarningAtPosition(int line, int column, const std::string &message)
{
    addPositioned(TSeverity::Warning, line, column, message);
}

void NoteAtToken(const TToken *token, const std::string &message)
{
    if (token)
        addPositioned(TSeverity::Note, token->line, token->column, message);
}

void NoteAtPosition(int line, int column, const std::string &message)
{
    addPositioned(TSeverity::Note, line, column, message);
}

void ResetDiagnostics()
{
    TCompileContext &ctx = Compilation();
    // Clears every slot, the overflow slot included, so stale texts cannot survive into the next
    // compile.
    for (TErrorList *list : {&ctx.ErrorList, &ctx.WarningList, &ctx.NoteList}) {
        for (TError &e : list->items)
            e = TError{};
        list->count = 0;
    }
}
