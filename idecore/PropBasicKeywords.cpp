// PropBasic keyword lists and line scanner (see PropBasicKeywords.h).
#include "PropBasicKeywords.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

constexpr std::string_view kKeywords[] = {
    "ABORT", "ABS", "ABSNEG", "ADD", "ADDRESS", "ADDS", "ADDSX", "ADDX",
    "AND", "ANDN", "ASM", "BIT", "BRANCH", "BREAK", "BYTE", "BYTEFILL",
    "BYTEMOVE", "CALL", "CASE", "CHIPVER", "CLKFREQ", "_CLKFREQ", "CLKMODE", "_CLKMODE",
    "CLKSET", "CMP", "CMPS", "CMPSUB", "CMPSX", "CMPX", "CNT", "COGID",
    "COGINIT", "COGNEW", "COGSTOP", "COMPARE", "CON", "CONSTANT", "COUNT", "COUNTERA",
    "COUNTERB", "CTRA", "CTRB", "DAT", "DATA", "DEC", "DEVICE", "DIRA",
    "DIRB", "DJNZ", "DO", "ELSE", "ELSEIF", "ELSEIFNOT", "ENC", "END",
    "ENDASM", "ENDFUNC", "ENDIF", "ENDSUB", "ENDTASK", "EXIT", "FALSE", "FILE",
    "FIT", "FLOAT", "FOR", "_FREE", "FREQ", "FREQOUT", "FROM", "FRQA",
    "FRQB", "FUNC", "GOSUB", "GOTO", "HIGH", "HUB", "HUBOP", "I2CREAD",
    "I2CSPEED", "I2CSTART", "I2CSTOP", "I2CWRITE", "IF", "IF_A", "IF_AE", "IF_ALWAYS",
    "IF_B", "IF_BE", "IF_C", "IF_C_AND_NZ", "IF_C_AND_Z", "IF_C_EQ_Z", "IF_C_NE_Z", "IF_C_OR_NZ",
    "IF_C_OR_Z", "IF_E", "IF_NC", "IF_NC_AND_NZ", "IF_NC_AND_Z", "IF_NC_OR_NZ", "IF_NC_OR_Z", "IF_NE",
    "IF_NEVER", "IFNOT", "IF_NZ", "IF_NZ_AND_C", "IF_NZ_AND_NC", "IF_NZ_OR_C", "IF_NZ_OR_NC", "IF_Z",
    "IF_Z_AND_C", "IF_Z_AND_NC", "IF_Z_EQ_C", "IF_Z_NE_C", "IF_Z_OR_C", "IF_Z_OR_NC", "INA", "INB",
    "INC", "INCLUDE", "INIT", "__INIT", "INPUT", "JMP", "JMPRET", "LEFT",
    "LEN", "LET", "LOAD", "LOCKCLR", "LOCKNEW", "LOCKRET", "LOCKSET", "LONG",
    "LONGFILL", "LONGMOVE", "LOOKDOWN", "LOOKUP", "LOOKUPZ", "LOOP", "LOW", "MAX",
    "MAXS", "MID", "MIN", "MINS", "MOV", "MOVD", "MOVI", "MOVS",
    "MUL", "MULS", "MUXC", "MUXNC", "MUXNZ", "MUXZ", "NEG", "NEGC",
    "NEGNC", "NEGNZ", "NEGX", "NEGZ", "NEVER", "NEXT", "NOCODE", "NOP",
    "NOT", "NR", "OBJ", "ON", "ONES", "OR", "OTHER", "OUTA",
    "OUTB", "OUTPUT", "OWREAD", "OWRESET", "OWWRITE", "P8X32A", "PAR", "__PARAM1",
    "__PARAM2", "__PARAM3", "__PARAM4", "__PARAMCNT", "PAUSE", "PAUSEUS", "PHSA", "PHSB",
    "PI", "PIN", "PLL16X", "PLL1X", "PLL2X", "PLL4X", "PLL8X", "POSX",
    "PRI", "PROGRAM", "PUB", "PULSIN", "PULSOUT", "QUIT", "__RAM", "RANDOM",
    "RCFAST", "RCL", "RCR", "RCSLOW", "RCTIME", "RDBYTE", "RDLONG", "RDSBYTE",
    "RDSWORD", "RDWORD", "REBOOT", "REM", "REPEAT", "RES", "RESULT", "RET",
    "RETURN", "REV", "REVERSE", "RIGHT", "ROL", "ROR", "ROUND", "SAR",
    "SERIN", "SEROUT", "SGN", "SHIFTIN", "SHIFTOUT", "SHL", "SHR", "SOUND",
    "SPR", "_STACK", "STEP", "STR", "STRCOMP", "STRING", "STRSIZE", "SUB",
    "SUBABS", "SUBS", "SUBSX", "SUBX", "SUMC", "SUMNC", "SUMNZ", "SUMZ",
    "TASK", "__TEMP1", "__TEMP2", "__TEMP3", "__TEMP4", "__TEMP5", "TEST", "THEN",
    "TJNZ", "TJZ", "TO", "TOGGLE", "TRUE", "TRUNC", "UNTIL", "VAL",
    "VAR", "VCFG", "VSCL", "WAITCNT", "WAITPEQ", "WAITPNE", "WAITVID", "WATCH",
    "WC", "WHILE", "WORD", "WORDFILL", "WORDMOVE", "WR", "WRBYTE", "WRLONG",
    "WRWORD", "WZ", "_XINFREQ", "XINPUT", "XOR", "XTAL1", "XTAL2", "XTAL3",
};
static_assert(std::size(kKeywords) == 296, "the PropBasic keyword list has 296 entries");

constexpr std::string_view kObjectWords[] = {"^", "<<", ">>", "|", "-", "/", "//", "*", "&", "&~", "+"};

std::string upper(std::string_view word)
{
    std::string s(word);
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The keywords sorted in byte order for a binary search.
const std::vector<std::string_view> &sortedKeywords()
{
    static const std::vector<std::string_view> kSorted = [] {
        std::vector<std::string_view> v(std::begin(kKeywords), std::end(kKeywords));
        std::sort(v.begin(), v.end());
        return v;
    }();
    return kSorted;
}

bool isWordChar(char c) { return c >= '!' && c <= '~' && c != '\'' && c != '"'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// 10, $FF or %1010 (a prefix alone is not a number).
bool isNumber(std::string_view word)
{
    if (isDigit(word[0]))
        return true;
    return (word[0] == '$' || word[0] == '%') && word.size() > 1 && isHexDigit(word[1]);
}

TPropBasicStyle wordStyle(std::string_view word)
{
    if (isPropBasicKeyword(word))
        return pbsKeyword;
    if (isPropBasicObjectWord(word))
        return pbsObject;
    return isNumber(word) ? pbsNumber : pbsDefault;
}

} // namespace

std::span<const std::string_view> propBasicKeywords() { return kKeywords; }
std::span<const std::string_view> propBasicObjectWords() { return kObjectWords; }

bool isPropBasicKeyword(std::string_view word)
{
    const std::string key = upper(word);
    const auto &sorted = sortedKeywords();
    return std::binary_search(sorted.begin(), sorted.end(), std::string_view(key));
}

bool isPropBasicObjectWord(std::string_view word)
{
    return std::find(std::begin(kObjectWords), std::end(kObjectWords), word) != std::end(kObjectWords);
}

void scanPropBasicLine(std::string_view text, std::vector<TPropBasicRun> &out)
{
    out.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char c = text[pos];
        TPropBasicStyle style = pbsDefault;
        if (c == '\'') {
            pos = text.size();
            style = pbsComment;
        } else if (c == '"') {
            pos = text.find('"', pos + 1);
            pos = pos == std::string_view::npos ? text.size() : pos + 1;
            style = pbsString;
        } else if (isWordChar(c)) {
            while (pos < text.size() && isWordChar(text[pos]))
                ++pos;
            style = wordStyle(text.substr(start, pos - start));
        } else {
            while (pos < text.size() && !isWordChar(text[pos]) && text[pos] != '\'' && text[pos] != '"')
                ++pos;
        }
        out.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(pos - start), style});
    }
}
