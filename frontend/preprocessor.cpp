// Preprocessor directives (see preprocessor.h).
#include "preprocessor.h"

#include "records.h"

#include <algorithm>
#include <string>

namespace {
// Codes start at 1 and their order matters: directive() treats every code from kWarn on as taking
// the rest of the line. kInclude is read separately before that test.
enum TDirective {
    kDefine = 1,
    kUndef,
    kIfdef,
    kIfndef,
    kElseIfdef,
    kElseIfndef,
    kEndif,
    kElse,
    kWarn,
    kInfo,
    kError,
    kInclude,
};

struct TDirectiveWord {
    std::string_view keyword;
    int code;
};

// Columns: keyword (compared upper case), code.
constexpr TDirectiveWord kDirectives[] = {
    {"#DEFINE", kDefine},       {"#UNDEF", kUndef},   {"#IFDEF", kIfdef},
    {"#IFNDEF", kIfndef},       {"#ELSEIFDEF", kElseIfdef}, {"#ELSEIFNDEF", kElseIfndef},
    {"#ENDIF", kEndif},         {"#ELSE", kElse},     {"#WARN", kWarn},
    {"#INFO", kInfo},           {"#ERROR", kError},   {"#INCLUDE", kInclude},
};

bool endsWord(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\0';
}

// Returns '\0' past the end of the text, so every scan in this file stops there without separate
// bounds checks.
char at(std::string_view text, std::size_t i)
{
    return i < text.size() ? text[i] : '\0';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The file name of #include: "name" in double quotes, or one word. pos moves past it.
std::string fileParameter(std::string_view text, std::size_t &pos)
{
    // An unquoted name runs to the next blank or line end; a quoted one may hold blanks, so "my
    // lib.spin" gives my lib.spin. An unclosed quote yields an empty name and leaves pos unmoved,
    // which directive() reports as a missing parameter.
    const std::size_t start = pos;
    if (at(text, pos) != '"') {
        while (!endsWord(at(text, pos)))
            ++pos;
        return std::string(text.substr(start, pos - start));
    }
    std::size_t close = start + 1;
    while (at(text, close) != '"' && at(text, close) != '\n' && at(text, close) != '\0')
        ++close;
    if (at(text, close) != '"')
        return {};
    pos = close + 1;
    return std::string(text.substr(start + 1, close - start - 1));
}

// The replacement text after the name of #define: the rest of the line up to a comment
// (which the tokeniser then reads), without the blanks around it. pos moves past it.
std::string defineValue(std::string_view text, std::size_t &pos)
{
    // Stops at a line end, or at ' or { outside double quotes. For example, #define X  12 ' note
    // gives 12 and leaves pos on the quote. An empty value leaves pos unmoved.
    std::size_t p = pos;
    while (isBlank(at(text, p)))
        ++p;
    const std::size_t start = p;
    bool inString = false;
    while (at(text, p) != '\n' && at(text, p) != '\0' &&
           (inString || (at(text, p) != '\'' && at(text, p) != '{'))) {
        if (at(text, p) == '"')
            inString = !inString;
        ++p;
    }
    std::size_t end = p;
    while (end > start && isBlank(text[end - 1]))
        --end;
    if (end == start)
        return {};
    pos = p;
    return std::string(text.substr(start, end - start));
}

bool isDefined(const std::string &name)
{
    // DefineList holds upper-case names, so callers must pass the name already upper-cased.
    const auto &list = Compilation().DefineList;
    return std::find(list.begin(), list.end(), name) != list.end();
}
} // namespace

bool StartsDirective(std::string_view text, std::size_t pos)
{
    // Only a quick test on the first letter after # and any blanks. A word such as #dog passes
    // here and is then rejected by directive(), which matches the whole keyword.
    if (at(text, pos) != '#')
        return false;
    ++pos;
    while (isBlank(at(text, pos)))
        ++pos;
    switch (at(text, pos)) {
    case 'D': case 'E': case 'I': case 'U': case 'W':
    case 'd': case 'e': case 'i': case 'u': case 'w':
        return true;
    default:
        return false;
    }
}

bool TPreprocessor::directive(std::string_view text, std::size_t &pos, int line, std::string &includeName)
{
    const std::size_t lineStart = pos;
    // Blanks are allowed between # and the keyword, and the keyword is compared in upper case, so
    // # IfDef matches #IFDEF.
    std::size_t wordStart = pos + 1;
    while (isBlank(at(text, wordStart)))
        ++wordStart;
    std::size_t end = wordStart;
    while (!endsWord(at(text, end)))
        ++end;
    std::string keyword(1, '#');
    keyword += UpperCase(text.substr(wordStart, end - wordStart));
    auto found = std::find_if(std::begin(kDirectives), std::end(kDirectives),
                              [&](const TDirectiveWord &d) { return d.keyword == keyword; });
    // An unknown keyword returns false with pos unchanged, leaving the text to the caller.
    if (found == std::end(kDirectives))
        return false;
    const int code = found->code;

    std::size_t p = end;
    while (isBlank(at(text, p)))
        ++p;
    const std::size_t paramStart = p;
    std::string parameter;
    std::string value;
    if (code == kInclude)
        parameter = fileParameter(text, p);
    else {
        // #warn, #info and #error take the rest of the line, blanks included; #define, #undef and
        // the #if forms take one word.
        const bool restOfLine = code >= kWarn;
        // #else and #endif take no parameter: reading a word there would swallow the start
        // of a comment that follows them ("#endif ' debug only").
        const bool takesParameter = code != kEndif && code != kElse;
        while (takesParameter && at(text, p) != '\n' && at(text, p) != '\0' &&
               (restOfLine || !endsWord(at(text, p))))
            ++p;
        parameter = std::string(text.substr(paramStart, p - paramStart));
    }
    // Measured before defineValue moves p past the value.
    const int columnAfter = static_cast<int>(p - lineStart);
    if (code == kDefine)
        value = defineValue(text, p);
    pos = p;
    const int paramColumn = static_cast<int>(paramStart - lineStart);

    // A missing parameter still counts as a handled directive: true is returned and pos has
    // already moved past the line's directive.
    if (parameter.empty() && code != kEndif && code != kElse) {
        ErrorAtPosition(line, 0, "Error #define/#if/#elseif/#warn Missing Parameter!");
        return true;
    }
    // Names are upper-cased, so FOO and foo are the same symbol.
    const std::string name = UpperCase(parameter);
    auto &defines = Compilation().DefineList;
    switch (code) {
    case kDefine:
        // #define acts only in an active region. Redefining a name is an error, and a value is
        // stored only when one was given.
        if (!isActive())
            break;
        if (isDefined(name))
            ErrorAtPosition(line, columnAfter, "Error - " + name + " - Already Defined!");
        else {
            defines.push_back(name);
            if (!value.empty())
                Compilation().DefineValues[name] = value;
        }
        break;
    case kUndef:
        if (isActive()) {
            // Undefining an unknown name does nothing.
            defines.erase(std::remove(defines.begin(), defines.end(), name), defines.end());
            Compilation().DefineValues.erase(name);
        }
        break;
    case kWarn:
        if (isActive())
            WarningAtPosition(line, paramColumn, parameter);
        break;
    case kInfo:
        if (isActive())
            NoteAtPosition(line, paramColumn, parameter);
        break;
    case kError:
        if (isActive())
            ErrorAtPosition(line, paramColumn, parameter);
        break;
    case kInclude:
        if (isActive())
            includeName = parameter;
        break;
    default:
        // Conditionals are processed even inside inactive regions, so their nesting is still
        // tracked.
        conditional(code, name, line, columnAfter);
        break;
    }
    return true;
}

void TPreprocessor::conditional(int code, const std::string &name, int line, int columnAfter)
{
    switch (code) {
    case kIfdef:
    case kIfndef:
        // A nested #if inside an inactive region is pushed as kDone, so none of its branches can
        // be taken. Otherwise it starts as kTaken or kNotYetTaken.
        if (!isActive())
            m_stack.push_back(kDone);
        else
            m_stack.push_back(isDefined(name) == (code == kIfdef) ? kTaken : kNotYetTaken);
        break;
    case kElseIfdef:
    case kElseIfndef:
        // Only a still-untaken chain can be taken by a later branch, and a taken branch moves to
        // kDone. For example, #ifdef A (undefined), #elseifdef B (defined), #else go kNotYetTaken,
        // kTaken, kDone.
        if (m_stack.empty())
            ErrorAtPosition(line, columnAfter, "Error #elseif with no #if");
        else if (m_stack.back() == kNotYetTaken) {
            if (isDefined(name) == (code == kElseIfdef))
                m_stack.back() = kTaken;
        } else if (m_stack.back() == kTaken)
            m_stack.back() = kDone;
        break;
    case kElse:
        if (m_stack.empty())
            ErrorAtPosition(line, columnAfter, "Error #else with no #if");
        else if (m_stack.back() == kNotYetTaken)
            m_stack.back() = kTaken;
        else if (m_stack.back() == kTaken)
            m_stack.back() = kDone;
        break;
    case kEndif:
        // #endif closes the innermost #if. An unmatched one is reported and the stack is left as
        // is.
        if (m_stack.empty())
            ErrorAtPosition(line, columnAfter, "Error #endif with no #if");
        else
            m_stack.pop_back();
        break;
    default:
        break;
    }
}
