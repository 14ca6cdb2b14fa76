// The Spin highlighter's line scanner (see SpinScanner.h).
#include "SpinScanner.h"

#include "reserved_words.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<TSpinAttributeInfo, kSpinAttributeCount> kAttributes = {{
    // name              foreground  bold
    {"Text", 0x000000, false},
    {"Default", 0x000000, false},
    {"Sym", 0x000000, true},
    {"Num", 0x008080, false},
    {"Block", 0x000000, true},
    {"Comment", 0x7F7F7F, false}, // follows the section
    {"Operator", 0x008000, false},
    {"Constant", 0x000000, true},
    {"asm", 0x800000, false},
    {"string", 0xFF0000, false},
    {"Flow", 0x808080, true},
    {"Doc", 0x3F3F3F, false},            // follows the section
    {"BlockIndicator", 0xFFFFFF, true}, // follows the section
    {"Mem", 0x0000FF, false},
    {"Background", 0x000000, false},
}};

// Section backgrounds by kind. CON alternate is the -6 % shade of FFF8C0, a paler
// yellow than the CON primary; every other alternate is the -6 % shade of its primary.
constexpr std::uint32_t kConBase = 0xFDF3A8;
constexpr std::uint32_t kConAltBase = 0xFFF8C0;
constexpr std::uint32_t kDatBase = 0xBFFFC8;
constexpr std::uint32_t kObjBase = 0xFFBFBF;
constexpr std::uint32_t kPubBase = 0xBFDFFF;
constexpr std::uint32_t kPriBase = 0xBFF8FF;
constexpr std::uint32_t kVarBase = 0xFFDFBF;
constexpr int kAlternateShade = -6;

const std::array<std::uint32_t, kSpinSectionCount> &backgrounds()
{
    static const std::array<std::uint32_t, kSpinSectionCount> kColours = {
        0xFFFFFF,
        kConBase,
        shadeColour(kConAltBase, kAlternateShade),
        kDatBase,
        shadeColour(kDatBase, kAlternateShade),
        kObjBase,
        shadeColour(kObjBase, kAlternateShade),
        kPubBase,
        shadeColour(kPubBase, kAlternateShade),
        kPriBase,
        shadeColour(kPriBase, kAlternateShade),
        kVarBase,
        shadeColour(kVarBase, kAlternateShade),
    };
    return kColours;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isWordChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool isOperatorChar(char c)
{
    switch (c) {
    case '!': case '#': case '&': case '*': case '+': case '-': case '.': case '/': case ':':
    case '<': case '=': case '>': case '?': case '@': case '\\': case '^': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// The characters that end a run of unclassified text: everything that can start
// another token except comma, semicolon, parentheses, blanks and `}`.
bool endsOtherRun(char c)
{
    if (isLetter(c) || isDigit(c))
        return true;
    switch (c) {
    case '!': case '"': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '/': case ':': case '<': case '=': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '_': case '{': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool isDat(int section) { return section == ssDat || section == ssDatAlt; }
bool isMethod(int section) { return section >= ssPub && section <= ssPriAlt; }

// The primary section kind of a block type (CON 1, VAR 2, PUB 3, PRI 4, DAT 5, OBJ 6,
// VARX 8).
int primarySection(int blockType)
{
    switch (blockType) {
    case kBlockCon: return ssCon;
    case kBlockVar: case kBlockVarX: return ssVar;
    case kBlockPub: return ssPub;
    case kBlockPri: return ssPri;
    case kBlockDat: return ssDat;
    case kBlockObj: return ssObj;
    default: return ssNone;
    }
}

std::uint8_t deeper(std::uint8_t depth) { return depth < 255 ? depth + 1 : depth; }

} // namespace

const TSpinAttributeInfo &spinAttributeInfo(TSpinAttribute attribute)
{
    return kAttributes[attribute];
}

std::uint32_t shadeColour(std::uint32_t rgb, int percent)
{
    // The factor is single precision but the product is not rounded back to it: the
    // -6 % shade of C8 must come out as BB, not BC.
    const float factor = (100.0f + static_cast<float>(percent)) / 100.0f;
    std::uint32_t result = 0;
    for (int shift : {16, 8, 0}) {
        const double channel = static_cast<double>((rgb >> shift) & 0xFF) * static_cast<double>(factor);
        const std::uint32_t value = std::min<std::uint32_t>(255, static_cast<std::uint32_t>(std::max(0.0, channel)));
        result |= value << shift;
    }
    return result;
}

std::uint32_t sectionBackground(int section)
{
    return section >= 0 && section < kSpinSectionCount ? backgrounds()[static_cast<std::size_t>(section)] : 0xFFFFFF;
}

std::uint32_t sectionCommentColour(int section) { return shadeColour(sectionBackground(section), -50); }
std::uint32_t sectionDocColour(int section) { return shadeColour(sectionBackground(section), -75); }
std::uint32_t sectionBlockIndicatorColour(int section) { return shadeColour(sectionBackground(section), -50); }

std::uint32_t attributeForeground(TSpinAttribute attribute, int section)
{
    switch (attribute) {
    case saComment: return sectionCommentColour(section);
    case saDoc: return sectionDocColour(section);
    case saBlockIndicator: return sectionBlockIndicatorColour(section);
    default: return kAttributes[attribute].foreground;
    }
}

int lineKindOfSection(int section)
{
    switch (section) {
    case ssCon: case ssConAlt: return 1;
    case ssVar: case ssVarAlt: return 2;
    case ssObj: case ssObjAlt: return 3;
    case ssDat: case ssDatAlt: return 4;
    case ssPub: case ssPubAlt: case ssPri: case ssPriAlt: return 5;
    default: return 255;
    }
}

std::uint32_t TSpinRange::pack() const
{
    const std::uint32_t doc = std::min<std::uint32_t>(docDepth, 15);
    const std::uint32_t plain = std::min<std::uint32_t>(commentDepth, 15);
    return (section & 0xFu) | (sectionFold ? 0x10u : 0u) | (doc << 24) | (plain << 28);
}

TSpinRange TSpinRange::unpack(std::uint32_t packed)
{
    TSpinRange r;
    r.section = static_cast<std::uint8_t>(std::min<std::uint32_t>(packed & 0xF, kSpinSectionCount - 1));
    r.sectionFold = (packed & 0x10) != 0;
    r.docDepth = static_cast<std::uint8_t>((packed >> 24) & 0xF);
    r.commentDepth = static_cast<std::uint8_t>((packed >> 28) & 0xF);
    return r;
}

int TSpinLine::displayLevel() const
{
    const bool reopens = lowestLevel < startLevel && end.foldLevel() > lowestLevel;
    return opensSection || reopens ? lowestLevel : startLevel;
}

void TSpinScanner::setLine(std::string_view text, int lineIndex)
{
    m_text = text;
    m_lineIndex = lineIndex;
    m_pos = 0;
    m_tokenStart = 0;
    m_tokenCount = 0;
    m_class = stcText;
    m_sectionToken = false;
    m_startLevel = m_lowestLevel = level();
    m_opensSection = false;
    if (!m_text.empty())
        scanToken();
}

void TSpinScanner::next()
{
    m_tokenStart = m_pos;
    if (m_pos < m_text.size())
        scanToken();
}

// One token from m_pos: a flat dispatch on its first character.
void TSpinScanner::scanToken()
{
    m_tokenStart = m_pos;
    m_sectionToken = false;
    const char c = m_text[m_pos];
    if (m_range.commentDepth > 0 || m_range.docDepth > 0 || c == '\'' || c == '{' || c == '}') {
        comment();
    } else if (c == ' ' || c == '\t') {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
            ++m_pos;
        m_class = stcText;
    } else if (c == '(' || c == ')' || c == '[' || c == ']') {
        ++m_pos;
        m_class = stcText;
    } else if (c == '$' || c == '%' || isDigit(c)) {
        number();
    } else if (isLetter(c) || c == '_') {
        word();
    } else if (isOperatorChar(c)) {
        operatorRun();
    } else if (c == '"') {
        string();
    } else {
        otherRun();
    }
    // Text before the first section keyword belongs to an implicit CON section.
    if (m_range.section == ssNone)
        m_range.section = ssCon;
    ++m_tokenCount;
}

// A comment token runs to the next quote or brace and includes it; that character
// decides what happens to the comment depths.
void TSpinScanner::comment()
{
    m_class = stcComment;
    std::size_t j = m_pos;
    while (j < m_text.size() && m_text[j] != '\'' && m_text[j] != '{' && m_text[j] != '}')
        ++j;
    if (j >= m_text.size()) {
        m_pos = m_text.size();
        return;
    }
    m_pos = j + 1;
    const bool open = m_range.commentDepth > 0 || m_range.docDepth > 0;
    switch (m_text[j]) {
    case '\'':
        if (!open) // a line comment; inside a brace comment a quote is plain text
            m_pos = m_text.size();
        break;
    case '{':
        if (at(j + 1) == '{') {
            m_range.docDepth = deeper(m_range.docDepth);
            m_pos = j + 2;
            m_class = stcDoc;
        } else if (m_range.docDepth == 0) {
            m_range.commentDepth = deeper(m_range.commentDepth);
        }
        break;
    case '}':
        if (m_range.commentDepth > 0 && m_range.docDepth == 0) {
            --m_range.commentDepth;
        } else if (m_range.docDepth > 0 && at(j + 1) == '}') {
            m_pos = j + 2;
            m_range.docDepth = 0; // `}}` ends the documentation comment however deep
        }
        break;
    }
    noteLevel();
}

// $hex, %binary, %%quaternary or decimal; digits, hex letters, `_` and one `.`. A second
// `.` ends the number before the first, so 0..7 reads as 0, `..`, 7.
void TSpinScanner::number()
{
    m_class = stcNumber;
    ++m_pos;
    if (at(m_pos) == '%')
        ++m_pos;
    std::size_t firstDot = std::string_view::npos;
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (c == '.') {
            if (firstDot != std::string_view::npos) {
                m_pos = firstDot;
                return;
            }
            firstDot = m_pos;
        } else if (!isHexDigit(c) && c != '_') {
            break;
        }
        ++m_pos;
    }
}

// A word is classified by the kind of its reserved-word entry, then refined by the
// section it stands in (PASM words only matter in DAT, flow words only in methods).
void TSpinScanner::word()
{
    while (m_pos < m_text.size() && isWordChar(m_text[m_pos]))
        ++m_pos;
    m_class = stcText;
    const int index = LookupReservedWord(m_text.substr(m_tokenStart, m_pos - m_tokenStart));
    if (index < 0)
        return;
    const TSymType &entry = ReservedWord(index);
    switch (entry.kind) {
    case tkMathOperator: m_class = isDat(m_range.section) ? stcAsm : stcOperator; break;
    case tkConstant: case tkFloatConstant: m_class = stcConstant; break;
    case tkMethod:
        m_class = stcBlock;
        changeSection(entry.value);
        break;
    case tkSpinInstruction: m_class = stcSpinWord; break;
    case tkFlowControl: m_class = stcFlow; break;
    case tkAsmInstruction: case tkSpinInstruction | tkAsmInstruction:
    case tkAsmCondition: case tkAsmEffect:
        m_class = stcAsm;
        break;
    default: break;
    }
    if (isMethod(m_range.section) && entry.kind == (tkSpinInstruction | tkAsmInstruction))
        m_class = stcSpinWord;
    if (isDat(m_range.section)) {
        if (entry.kind == tkSize)
            m_class = stcMem;
        else if (entry.kind == tkFlowControl)
            m_class = stcText;
        else if (entry.kind == tkAsmInstruction && entry.value != 0)
            m_class = stcSpinWord; // ORG, FIT, RES, FILE
    }
}

// A section keyword: the same type twice in a row alternates its shade. The previous
// section's fold ends before this line, which the lowest level records.
void TSpinScanner::changeSection(int blockType)
{
    const int primary = primarySection(blockType);
    if (primary == ssNone)
        return;
    m_range.section = static_cast<std::uint8_t>(m_range.section == primary ? primary + 1 : primary);
    m_sectionToken = true;
    if (m_range.sectionFold)
        m_lowestLevel = std::min(m_lowestLevel, level() - 1);
    m_range.sectionFold = true;
    m_opensSection = true;
}

// Operator characters in a row: an operator when the run, or the run without a final
// `=` (assignment forms such as +=), is a reserved word.
void TSpinScanner::operatorRun()
{
    while (m_pos < m_text.size() && isOperatorChar(m_text[m_pos]))
        ++m_pos;
    const std::string_view run = m_text.substr(m_tokenStart, m_pos - m_tokenStart);
    m_class = stcText;
    if (LookupReservedWord(run) >= 0
        || (run.size() > 1 && run.back() == '=' && LookupReservedWord(run.substr(0, run.size() - 1)) >= 0))
        m_class = stcOperator;
}

void TSpinScanner::string()
{
    ++m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] != '"')
        ++m_pos;
    if (m_pos < m_text.size())
        ++m_pos;
    m_class = stcString;
}

void TSpinScanner::otherRun()
{
    ++m_pos;
    while (m_pos < m_text.size() && !endsOtherRun(m_text[m_pos]))
        ++m_pos;
    m_class = stcText;
}

void TSpinScanner::noteLevel()
{
    m_lowestLevel = std::min(m_lowestLevel, level());
}

TSpinAttribute TSpinScanner::tokenAttribute() const
{
    const int section = m_range.section;
    TSpinAttribute a = saText;
    switch (m_class) {
    case stcText: a = saText; break;
    case stcComment: a = saComment; break;
    case stcDoc: a = saDoc; break;
    case stcBlock: a = m_blockIndicators && m_sectionToken ? saBlockIndicator : saBlock; break;
    case stcNumber: a = saNum; break;
    case stcSpinWord: a = isDat(section) ? saText : saSym; break;
    case stcOperator: a = saOperator; break;
    case stcConstant: a = saConstant; break;
    case stcAsm: a = isDat(section) ? saAsm : saSym; break;
    case stcString: a = saString; break;
    case stcFlow: a = isMethod(section) ? saFlow : saSym; break;
    case stcMem: a = saMem; break;
    }
    // Depths are tested after the token, so the token that closes a comment keeps
    // its own class (Comment).
    if (m_range.commentDepth > 0)
        a = saComment;
    if (m_range.docDepth > 0)
        a = saDoc;
    return a;
}

void TSpinScanner::scanLine(std::string_view text, int lineIndex, const TSpinRange &start, TSpinLine &out)
{
    out.runs.clear();
    m_range = start;
    setLine(text, lineIndex);
    while (!atEol()) {
        const TSpinAttribute attribute = tokenAttribute();
        const auto begin = static_cast<std::uint32_t>(m_tokenStart);
        const auto length = static_cast<std::uint32_t>(tokenLength());
        if (!out.runs.empty() && out.runs.back().attribute == attribute && out.runs.back().section == m_range.section
            && out.runs.back().start + out.runs.back().length == begin)
            out.runs.back().length += length;
        else
            out.runs.push_back({begin, length, attribute, m_range.section});
        next();
    }
    out.end = m_range;
    out.startLevel = m_startLevel;
    out.lowestLevel = m_lowestLevel;
    out.opensSection = m_opensSection;
}

std::vector<TSpinFoldRegion> spinFoldRegions(const std::vector<std::string_view> &lines)
{
    TSpinScanner scanner;
    TSpinLine line;
    TSpinRange range;
    std::vector<int> levels;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        scanner.scanLine(lines[i], static_cast<int>(i), range, line);
        levels.push_back(line.displayLevel());
        range = line.end;
    }
    std::vector<TSpinFoldRegion> regions;
    const int n = static_cast<int>(levels.size());
    for (int i = 0; i + 1 < n; ++i) {
        if (levels[static_cast<std::size_t>(i + 1)] <= levels[static_cast<std::size_t>(i)])
            continue;
        int last = i + 1;
        while (last + 1 < n && levels[static_cast<std::size_t>(last + 1)] > levels[static_cast<std::size_t>(i)])
            ++last;
        regions.push_back({i, last});
    }
    return regions;
}
