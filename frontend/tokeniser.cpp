// The tokeniser (see tokeniser.h): one pass over the decoded text, one character
// dispatcher, with numbers, words, operators and strings scanned by named helpers.
//
// Tokens are appended after obj.tail. A block keyword moves the tail to the end of the
// list its section belongs to; `(` and `[` open a nested list under a group token, and the
// matching close returns to it. The operator-context flag remembers whether the next
// two-way operator (`-`, `+`, ...) is unary: true after an operator, `=`, `,`, `#`, `:`
// or a size word, false after an operand.
#include "tokeniser.h"

#include "object_tree.h"
#include "preprocessor.h"
#include "reserved_words.h"
#include "source.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isIdentStart(char c) { return isLetter(c) || c == '_'; }

// Classes of the characters the inner loops run over (names, blanks, comment text,
// numbers, operators), so each character costs one table lookup.
enum : std::uint8_t {
    kNameChar = 1,     // letter, digit or underscore
    kBlank = 2,        // space or tab
    kCommentStop = 4,  // what ends a run of comment text: line feed, brace, NUL
    kNumberBody = 8,   // what may follow a number's first character
    kOperatorChar = 16 // what operators are spelled with
};
constexpr std::array<std::uint8_t, 256> kCharClass = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        if (isIdentStart(ch) || isDigit(ch))
            classes[static_cast<std::size_t>(c)] |= kNameChar;
    }
    for (const char c : {' ', '\t'})
        classes[static_cast<unsigned char>(c)] |= kBlank;
    for (const char c : {'\n', '{', '}', '\0'})
        classes[static_cast<unsigned char>(c)] |= kCommentStop;
    for (const char c : std::string_view("0123456789ABCDEFabcdef._"))
        classes[static_cast<unsigned char>(c)] |= kNumberBody;
    for (const char c : std::string_view("!#&*+-./:<=>?@\\^|~"))
        classes[static_cast<unsigned char>(c)] |= kOperatorChar;
    return classes;
}();
bool hasClass(char c, std::uint8_t mask) { return (kCharClass[static_cast<unsigned char>(c)] & mask) != 0; }

#if defined(__SSE2__)
// Blanks and comment text come in runs long enough (indents, tabs made spaces, prose) to
// take sixteen characters a step. Each function tells how many of the sixteen at `at`
// lead before the first character that ends the run (sixteen when none does).
std::size_t leadingCount(__m128i ends)
{
    return static_cast<std::size_t>(
        std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(ends)) | 0x10000u));
}

std::size_t leadingBlanks(const char *at)
{
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i blanks =
        _mm_or_si128(_mm_cmpeq_epi8(chars, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(chars, _mm_set1_epi8('\t')));
    return leadingCount(_mm_xor_si128(blanks, _mm_set1_epi8(-1)));
}

std::size_t leadingCommentText(const char *at)
{
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chars, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(chars, _mm_set1_epi8('\0'))),
        _mm_or_si128(_mm_cmpeq_epi8(chars, _mm_set1_epi8('{')), _mm_cmpeq_epi8(chars, _mm_set1_epi8('}'))));
    return leadingCount(stops);
}
#endif

// What a character starts, so the character loop takes one table lookup and one jump for
// it. Blanks, line feeds, braces and the NUL mean the same in comments and in code the
// preprocessor skips, and a # may start a directive outside comments; the others start
// tokens only in code.
enum class TStart : std::uint8_t {
    Other,
    Blank,
    LineFeed,
    OpenBrace,
    CloseBrace,
    Nul,
    Hash,
    OpenGroup,
    CloseGroup,
    Number,
    Name,
    Operator,
    Quote,
    String,
    Comma
};
constexpr std::array<TStart, 256> kStart = [] {
    std::array<TStart, 256> starts{};
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        auto &start = starts[static_cast<std::size_t>(c)];
        if (ch == ' ' || ch == '\t')
            start = TStart::Blank;
        else if (ch == '\n')
            start = TStart::LineFeed;
        else if (ch == '{')
            start = TStart::OpenBrace;
        else if (ch == '}')
            start = TStart::CloseBrace;
        else if (ch == '\0')
            start = TStart::Nul;
        else if (ch == '#')
            start = TStart::Hash; // an operator, or at a line's start perhaps a directive
        else if (ch == '(' || ch == '[')
            start = TStart::OpenGroup;
        else if (ch == ')' || ch == ']')
            start = TStart::CloseGroup;
        else if (ch == '$' || ch == '%' || isDigit(ch))
            start = TStart::Number;
        else if (isIdentStart(ch))
            start = TStart::Name;
        else if ((kCharClass[static_cast<std::size_t>(c)] & kOperatorChar) != 0)
            start = TStart::Operator;
        else if (ch == '\'')
            start = TStart::Quote;
        else if (ch == '"')
            start = TStart::String;
        else if (ch == ',')
            start = TStart::Comma;
    }
    return starts;
}();
bool isNumberBody(char c) { return hasClass(c, kNumberBody); }
bool isOperatorChar(char c) { return hasClass(c, kOperatorChar); }

// Single-precision numbers nearest to 10^(index - 37), index 0 to 75.
constexpr std::uint32_t kPowersOfTen[76] = {
    0x02081CEA, 0x03AA2425, 0x0554AD2E, 0x0704EC3D, 0x08A6274C, 0x0A4FB11F,
    0x0C01CEB3, 0x0DA24260, 0x0F4AD2F8, 0x10FD87B6, 0x129E74D2, 0x14461206,
    0x15F79688, 0x179ABE15, 0x19416D9A, 0x1AF1C901, 0x1C971DA0, 0x1E3CE508,
    0x1FEC1E4A, 0x219392EF, 0x233877AA, 0x24E69595, 0x26901D7D, 0x283424DC,
    0x29E12E13, 0x2B8CBCCC, 0x2D2FEBFF, 0x2EDBE6FF, 0x3089705F, 0x322BCC77,
    0x33D6BF95, 0x358637BD, 0x3727C5AC, 0x38D1B717, 0x3A83126F, 0x3C23D70A,
    0x3DCCCCCD, 0x3F800000, 0x41200000, 0x42C80000, 0x447A0000, 0x461C4000,
    0x47C35000, 0x49742400, 0x4B189680, 0x4CBEBC20, 0x4E6E6B28, 0x501502F9,
    0x51BA43B7, 0x5368D4A5, 0x551184E7, 0x56B5E621, 0x58635FA9, 0x5A0E1BCA,
    0x5BB1A2BC, 0x5D5E0B6B, 0x5F0AC723, 0x60AD78EC, 0x6258D727, 0x64078678,
    0x65A96816, 0x6753C21C, 0x69045951, 0x6AA56FA6, 0x6C4ECB8F, 0x6E013F39,
    0x6FA18F08, 0x7149F2CA, 0x72FC6F7C, 0x749DC5AE, 0x76453719, 0x77F684DF,
    0x799A130C, 0x7B4097CE, 0x7CF0BDC2, 0x7E967699,
};

// Unpacks a positive single into its exponent field and a mantissa with the hidden bit
// at bit 29 (a denormal is normalised first).
void unpackFloat(std::uint32_t f, std::int32_t &exponent, std::uint32_t &mantissa)
{
    exponent = static_cast<std::int32_t>((f >> 23) & 0xFF);
    mantissa = (f & 0x7FFFFF) << 6;
    if (exponent != 0) {
        mantissa |= 1u << 29;
        return;
    }
    if (mantissa == 0)
        return;
    exponent = 1;
    while (!(mantissa & (1u << 29))) {
        mantissa <<= 1;
        --exponent;
    }
}

std::uint32_t packFloat(std::int32_t exponent, std::uint32_t mantissa)
{
    if (mantissa == 0)
        return 0;
    exponent += 3;
    while (!(mantissa & 0x80000000u)) {
        mantissa <<= 1;
        --exponent;
    }
    --exponent;
    mantissa <<= 1; // drop the hidden bit
    const std::uint32_t before = mantissa;
    mantissa += 0x100;
    if (mantissa < before || (mantissa >> 8) == 0) // rounding carried out of the fraction
        ++exponent;
    if (exponent <= 0) {
        mantissa = (mantissa >> 1) | 0x80000000u;
        while (exponent < 0) {
            mantissa >>= 1;
            ++exponent;
        }
    }
    return (static_cast<std::uint32_t>(exponent & 0xFF) << 23) | (mantissa >> 9);
}

// Mantissa M (non-zero) as a single, rounded half up at the 24th bit.
std::uint32_t integerToFloat(std::uint32_t m)
{
    int n = 31 - std::countl_zero(m);
    std::uint32_t fraction = m << (31 - n);
    fraction <<= 1; // drop the leading one
    const std::uint32_t before = fraction;
    fraction += 0x100;
    if (fraction < before)
        ++n;
    return (static_cast<std::uint32_t>(n + 127) << 23) | (fraction >> 9);
}
} // namespace

std::uint32_t MultiplyFloats(std::uint32_t a, std::uint32_t b)
{
    std::int32_t ea, eb;
    std::uint32_t ma, mb;
    unpackFloat(a, ea, ma);
    unpackFloat(b, eb, mb);
    const std::uint64_t product = static_cast<std::uint64_t>(ma) * mb;
    const std::uint32_t mantissa = static_cast<std::uint32_t>(product >> 32) << 3;
    return packFloat(ea + eb - 127, mantissa);
}

bool ConvertFloatLiteral(std::string_view digits, std::uint32_t &bits)
{
    int leadingZeros = 0, pointPosition = -1, collected = 0, mantissaDigits = 0;
    std::uint32_t m = 0;
    bool seenNonZero = false, inExponent = false, exponentNegative = false, exponentDigits = false;
    std::int64_t exponent = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        if (isDigit(c) && !inExponent) {
            ++mantissaDigits;
            if (c != '0')
                seenNonZero = true;
            if (!seenNonZero)
                ++leadingZeros;
            else if (collected < 9) {
                m = m * 10 + static_cast<std::uint32_t>(c - '0');
                ++collected;
            }
        } else if (isDigit(c)) {
            exponentDigits = true;
            if (exponent < 100000)
                exponent = exponent * 10 + (c - '0');
        } else if (c == '.' && !inExponent && pointPosition < 0) {
            pointPosition = mantissaDigits;
        } else if ((c == 'e' || c == 'E') && !inExponent) {
            inExponent = true;
        } else if ((c == '+' || c == '-') && inExponent && (digits[i - 1] == 'e' || digits[i - 1] == 'E')) {
            exponentNegative = c == '-';
        } else {
            return false;
        }
    }
    if (mantissaDigits == 0 || (inExponent && !exponentDigits))
        return false;
    if (m == 0) {
        bits = 0;
        return true;
    }
    if (pointPosition < 0)
        pointPosition = mantissaDigits;
    if (exponentNegative)
        exponent = -exponent;
    // Decimal exponent of the last collected digit.
    std::int64_t index = exponent + pointPosition - leadingZeros - collected + 37;
    std::uint32_t value = integerToFloat(m);
    if (index < 0) {
        value = MultiplyFloats(value, kPowersOfTen[0]);
        index += 37;
    }
    if (index < 0 || index > 75)
        return false;
    bits = MultiplyFloats(value, kPowersOfTen[index]);
    return true;
}

double FloatBitsToDouble(std::uint32_t bits)
{
    return static_cast<double>(std::bit_cast<float>(bits));
}

// ---------------------------------------------------------------------------------------
// Numbers

namespace {
// Integer value of the number text; false when a character is not a digit of the base.
// `overflow` is set when the value needs more than 32 bits (or, for hexadecimal, more
// than 64, which makes the literal invalid instead).
bool convertInteger(std::string_view text, std::uint64_t &value, bool &overflow)
{
    value = 0;
    overflow = false;
    if (text[0] == '$') {
        if (text.size() < 2)
            return false;
        for (std::size_t i = 1; i < text.size(); ++i) {
            const char c = text[i];
            unsigned digit;
            if (isDigit(c)) digit = static_cast<unsigned>(c - '0');
            else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
            else return false;
            if (value >> 60)
                return false; // beyond 64 bits
            value = (value << 4) | digit;
        }
    } else if (text[0] == '%') {
        const bool quaternary = text.size() >= 2 && text[1] == '%';
        const std::size_t first = quaternary ? 2 : 1;
        const unsigned shift = quaternary ? 2 : 1;
        if (text.size() <= first)
            return false;
        for (std::size_t i = first; i < text.size(); ++i) {
            if (!isDigit(text[i]))
                return false;
            if (value >> 32)
                overflow = true;
            else
                value = (value << shift) | static_cast<unsigned>(text[i] - '0');
        }
    } else {
        for (char c : text) {
            if (!isDigit(c))
                return false;
            if (value > 0xFFFFFFFFull)
                overflow = true;
            else
                value = value * 10 + static_cast<unsigned>(c - '0');
        }
    }
    if (value > 0xFFFFFFFFull)
        overflow = true;
    return true;
}
std::string withoutUnderscores(std::string_view spelled)
{
    std::string digits;
    for (const char c : spelled) {
        if (c != '_')
            digits += c;
    }
    return digits;
}
} // namespace

PToken ScanNumber(std::string_view text, std::size_t &position)
{
    auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    const std::size_t start = position;
    PToken token = NewToken();
    token->kind = 0;
    const bool decimal = isDigit(at(position));
    if (at(position++) == '%' && at(position) == '%')
        ++position;
    std::size_t firstDot = std::string::npos;
    bool underscores = false;
    while (isNumberBody(at(position))) {
        const char c = at(position);
        if (c == '.') {
            if (firstDot != std::string::npos) {
                // A second point: the number ends before the first one (1..5 is a range).
                position = firstDot;
                break;
            }
            firstDot = position;
        }
        underscores |= c == '_';
        ++position;
        if (decimal && (c == 'e' || c == 'E') && (at(position) == '+' || at(position) == '-'))
            ++position;
    }
    // The digits are the spelling without its underscores, a view of it when it has none.
    const std::string_view spelled = text.substr(start, position - start);
    token->text = underscores ? KeepText(withoutUnderscores(spelled)) : spelled;
    const std::string_view digits = token->text;
    token->startColumn = static_cast<std::int32_t>(start);

    if (digits == "$") {
        token->kind = tkHere;
        return token;
    }
    const auto floatMark = [](char c) { return c == '.' || c == 'e' || c == 'E'; };
    if (decimal && std::any_of(digits.begin(), digits.end(), floatMark)) {
        std::uint32_t bits;
        if (ConvertFloatLiteral(digits, bits)) {
            token->kind = tkFloatConstant;
            token->value = static_cast<std::int32_t>(bits);
            token->setReal(FloatBitsToDouble(bits));
        }
        return token;
    }
    std::uint64_t value;
    bool overflow;
    if (!convertInteger(digits, value, overflow))
        return token;
    if (overflow) {
        token->text = "OVR";
        return token;
    }
    token->kind = tkConstant;
    token->value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return token;
}

// ---------------------------------------------------------------------------------------
// The character loop

namespace {
constexpr std::size_t kMaxOpenGroups = 30;
// Bounds on text read in place of a directive or a name: files included within included
// files, and replacement texts that name further defined names.
constexpr std::size_t kMaxIncludeDepth = 16;
constexpr std::size_t kMaxReplacementDepth = 32;

// The spelling of an operator and the `=` after it: a view of both where they stand
// side by side in the text, as they nearly always do.
std::string_view joinedSpelling(std::string_view op, std::string_view equals)
{
    if (equals.data() == op.data() + op.size())
        return {op.data(), op.size() + equals.size()};
    return KeepText(std::string(op) + std::string(equals));
}

class TTokeniser {
public:
    // Each text read is a whole string, so a NUL follows its last character: the loops
    // over runs of characters stop there without a bounds check.
    TTokeniser(const std::string &text, TPObject &obj)
        : m_text(text), m_obj(obj), m_tokens(Compilation().tokenArena), m_includeChain{obj.path}
    {}
    void run();

private:
    // The text being read and the place in it; another one is read in place of an
    // #include line or of a defined name, and then this one goes on.
    struct TTextFrame {
        std::string_view text;
        std::size_t pos;
        std::size_t lineStart;
        int line;
        int lineOverride;
        int columnOverride;
    };

    char at(std::size_t i) const { return i < m_text.size() ? m_text[i] : '\0'; }
    // Tokens read from an included file or a replacement text take the position of the
    // #include line or of the replaced name: that is where the object's source shows them.
    int line() const { return m_lineOverride >= 0 ? m_lineOverride : m_line; }
    int column(std::size_t p) const
    {
        return m_columnOverride >= 0 ? m_columnOverride : static_cast<int>(p - m_lineStart);
    }
    bool inComment() const { return m_blockDepth > 0 || m_docDepth > 0; }
    // The tokens come from the compile's arena, held here so that making one does not
    // look the compile up again.
    PToken newToken() { return m_tokens.make(); }
    bool atEnd() const { return m_pos >= m_text.size() || (m_text[m_pos] == '\0' && m_pos + 1 >= m_text.size()); }

    void scan();
    void comment();
    TTextFrame enterText(const std::string &text);
    void leaveText(const TTextFrame &outer);
    void include(const std::string &name);
    bool replaceDefinedName(std::string_view name, std::size_t start);
    void lineEnd();
    void openBrace();
    void closeBrace();
    void openGroup(char c);
    void closeGroup();
    void closeInnermostGroup();
    void number();
    void word();
    void operatorToken();
    void string();
    void comma();
    void unrecognised();
    void skipToLineEnd();
    void skipBlanks();
    void skipCommentText();
    std::size_t runEnd(std::size_t p, std::uint8_t charClass) const;

    void classify(PToken t, int entry);
    void blockKeyword(PToken t, const TSymType &entry);
    PToken &knownEnd(PToken list);
    PToken listEnd(PToken list);
    void append(PToken chain, std::size_t start);
    bool inMethodBody() const;
    bool completesAssignment(const TToken &equals) const;
    void mergeAssignment(const TToken &equals);
    void updateOperatorContext(const TToken &t);
    bool lineHasNoTokens() const;
    void finish();

    std::string_view m_text;
    TPObject &m_obj;
    TTokenArena &m_tokens;
    std::size_t m_pos = 0;
    std::size_t m_lineStart = 0;
    int m_line = 0;
    int m_blockDepth = 0;
    int m_docDepth = 0;
    std::vector<PToken> m_groups;
    // The last top-level token found in each block list, so finding a list's end walks
    // only what was appended since (a long file has hundreds of PUB blocks).
    std::vector<std::pair<PToken, PToken>> m_listEnds;
    // The list the tail ends, when known: a block keyword that leaves it then records the
    // tail as its end, and no walk is needed when the block comes back. Unknown at first,
    // and after a keyword inside an open group, whose closing takes the tail back into
    // the list the group stands in.
    PToken m_tailList = nullptr;
    bool m_operatorContext = true;
    bool m_inMethodHeader = false; // from a PUB or PRI keyword to the end of its line
    // An @@@ was read; the compile learns it at the end, which keeps the compile context
    // out of the appending of every token.
    bool m_usesObjectAddress = false;
    TPreprocessor m_preprocessor;
    int m_lineOverride = -1;
    int m_columnOverride = -1;
    std::vector<std::string> m_includeChain; // the object's file, then each open #include
    std::vector<std::string> m_replacing;    // defined names whose text is being read
};

void TTokeniser::run()
{
    scan();
    // Text without a final line feed still ends its last line.
    if (m_pos >= m_text.size() || m_text[m_pos] == '\0') {
        if (m_pos == 0 || at(m_pos - 1) != '\n')
            lineEnd();
    }
    finish();
}

void TTokeniser::scan()
{
    const bool extensions = Compilation().settings.Optimisations & kOptExtensions;
    std::string includeName;
    for (;;) {
        const char c = m_text.data()[m_pos];
        const TStart start = kStart[static_cast<unsigned char>(c)];
        switch (start) {
        case TStart::Blank: skipBlanks(); continue;
        case TStart::LineFeed: lineEnd(); continue;
        case TStart::OpenBrace:
            openBrace();
            comment();
            continue;
        case TStart::CloseBrace: closeBrace(); continue;
        case TStart::Nul:
            if (atEnd())
                return;
            break;
        case TStart::Hash:
            if (m_pos == m_lineStart && extensions && StartsDirective(m_text, m_pos) &&
                m_preprocessor.directive(m_text, m_pos, line(), includeName)) {
                // directive applied; m_pos is past its parameter
                if (!includeName.empty())
                    include(std::exchange(includeName, {}));
                continue;
            }
            break;
        default: break;
        }
        if (!m_preprocessor.isActive()) {
            // A line comment in a skipped region still hides its braces.
            if (c == '\'')
                skipToLineEnd();
            else
                ++m_pos;
            continue;
        }
        switch (start) {
        case TStart::OpenGroup: openGroup(c); break;
        case TStart::CloseGroup: closeGroup(); break;
        case TStart::Number: number(); break;
        case TStart::Name: word(); break;
        case TStart::Operator:
        case TStart::Hash: operatorToken(); break;
        case TStart::Quote: skipToLineEnd(); break;
        case TStart::String: string(); break;
        case TStart::Comma: comma(); break;
        default: unrecognised(); break;
        }
    }
}

// Inside a comment only braces count, opening and closing nested comments, and line ends.
// Returns when the comment closes or the text ends.
void TTokeniser::comment()
{
    while (inComment()) {
        switch (kStart[static_cast<unsigned char>(m_text.data()[m_pos])]) {
        case TStart::LineFeed: lineEnd(); break;
        case TStart::OpenBrace: openBrace(); break;
        case TStart::CloseBrace: closeBrace(); break;
        case TStart::Nul:
            if (atEnd())
                return;
            [[fallthrough]];
        default:
            ++m_pos;
            skipCommentText();
            break;
        }
    }
}

TTokeniser::TTextFrame TTokeniser::enterText(const std::string &text)
{
    const TTextFrame outer{m_text, m_pos, m_lineStart, m_line, m_lineOverride, m_columnOverride};
    m_lineOverride = line();
    m_text = text;
    m_pos = 0;
    m_lineStart = 0;
    m_line = 0;
    return outer;
}

void TTokeniser::leaveText(const TTextFrame &outer)
{
    m_text = outer.text;
    m_pos = outer.pos;
    m_lineStart = outer.lineStart;
    m_line = outer.line;
    m_lineOverride = outer.lineOverride;
    m_columnOverride = outer.columnOverride;
}

// #include "name": the file's text is read here, as if it stood in place of the line.
// It is found like an object file, but first in the including file's folder.
void TTokeniser::include(const std::string &name)
{
    const int at = line();
    if (m_includeChain.size() > kMaxIncludeDepth) {
        ErrorAtPosition(at, 0, "Too many nested #include files (at most " + std::to_string(kMaxIncludeDepth) + ")");
        return;
    }
    const std::string path =
        LocateIncludeFile(name, std::filesystem::path(m_includeChain.back()).parent_path().string());
    if (path.empty()) {
        ErrorAtPosition(at, 0, "Unable to locate #include file " + name);
        return;
    }
    if (std::find(m_includeChain.begin(), m_includeChain.end(), path) != m_includeChain.end()) {
        std::string chain;
        for (const std::string &file : m_includeChain)
            chain += std::filesystem::path(file).filename().string() + " -> ";
        ErrorAtPosition(at, 0, "Circular #include " + chain + std::filesystem::path(path).filename().string());
        return;
    }
    TFileBytes bytes;
    bool fromEditor = false;
    if (!ReadSourceBytes(path, bytes, fromEditor)) {
        ErrorAtPosition(at, 0, "Unable to open file " + path);
        return;
    }
    auto &archived = Compilation().IncludedFiles;
    if (std::find(archived.begin(), archived.end(), path) == archived.end())
        archived.push_back(path);
    // Tokens view their spelling in the text they came from: it is kept for the compile.
    const TTextFrame outer = enterText(KeepText(DecodeFileText(BytesText(bytes), fromEditor)));
    TPreprocessor outerConditions = std::exchange(m_preprocessor, TPreprocessor());
    m_includeChain.push_back(path);
    scan();
    m_includeChain.pop_back();
    if (m_preprocessor.hasOpenConstruct())
        ErrorAtPosition(at, 0, "We are short an #endif in " + name);
    m_preprocessor = std::move(outerConditions);
    leaveText(outer);
    comment(); // one the file left open goes on here
}

// A name given a value by #define is read as the tokens of that value. A value that names
// itself, directly or through others, leaves that name as it is.
bool TTokeniser::replaceDefinedName(std::string_view name, std::size_t start)
{
    const auto &values = Compilation().DefineValues;
    if (values.empty())
        return false;
    const std::string key = UpperCase(name);
    const auto found = values.find(key);
    if (found == values.end() || m_replacing.size() >= kMaxReplacementDepth ||
        std::find(m_replacing.begin(), m_replacing.end(), key) != m_replacing.end())
        return false;
    const int nameColumn = column(start);
    // Kept for the compile: the tokens view it, and a later #undef may drop the value.
    const TTextFrame outer = enterText(KeepText(found->second));
    m_columnOverride = nameColumn;
    m_lineStart = std::string_view::npos; // no directive starts inside a value
    m_replacing.push_back(key);
    scan();
    m_replacing.pop_back();
    leaveText(outer);
    comment(); // one the value left open goes on here
    return true;
}

bool TTokeniser::lineHasNoTokens() const
{
    const PToken tail = m_obj.tail;
    return !tail || (tail->kind & tkEndOfLine) || tail == m_obj.conList || tail == m_obj.varList ||
           tail == m_obj.methodList || tail == m_obj.datList || tail == m_obj.objList;
}

void TTokeniser::lineEnd()
{
    if (!inComment() && m_preprocessor.isActive() && !lineHasNoTokens()) {
        if (!m_groups.empty()) {
            ErrorAtPosition(line(), column(m_pos), "Missing Bracket");
            closeInnermostGroup();
        } else {
            PToken eol = newToken();
            eol->kind = tkEndOfLine;
            eol->text = "!EOL";
            eol->line = line();
            eol->column = eol->startColumn = column(m_pos);
            eol->block = m_obj.currentBlock;
            m_obj.tail->next = eol;
            eol->prev = m_obj.tail;
            m_obj.tail = eol;
            m_inMethodHeader = false;
        }
    }
    ++m_pos;
    m_lineStart = m_pos;
    ++m_line;
}

void TTokeniser::openBrace()
{
    if (at(m_pos + 1) == '{') {
        ++m_docDepth;
        m_pos += 2;
        return;
    }
    if (m_docDepth == 0)
        ++m_blockDepth;
    ++m_pos;
}

void TTokeniser::closeBrace()
{
    if (!inComment()) {
        ErrorAtPosition(line(), column(m_pos), "\"}\" must be preceeded by \"{\"");
        ++m_pos;
    } else if (m_blockDepth > 0 && m_docDepth == 0) {
        --m_blockDepth;
        ++m_pos;
    } else if (m_docDepth > 0 && at(m_pos + 1) == '}') {
        m_docDepth = 0;
        m_pos += 2;
    } else {
        ++m_pos;
    }
}

void TTokeniser::openGroup(char c)
{
    if (m_groups.size() >= kMaxOpenGroups) {
        // Deeper nesting is no real program; refusing it keeps every recursive walk of
        // the group lists shallow.
        ErrorAtPosition(line(), column(m_pos), "Too many nested brackets");
        while (!m_groups.empty())
            closeInnermostGroup();
        skipToLineEnd();
        return;
    }
    PToken group = newToken();
    group->kind = c == '(' ? tkParen : tkBracket;
    group->text = c == '(' ? "(" : "[";
    group->line = line();
    group->column = group->startColumn = column(m_pos);
    group->block = m_obj.currentBlock;
    m_obj.tail = AppendList(m_obj.tail, group);
    group->child0 = newToken();
    m_obj.tail = group->child0;
    m_groups.push_back(group);
    ++m_pos;
}

void TTokeniser::closeGroup()
{
    if (m_groups.empty())
        ErrorAtPosition(line(), column(m_pos), "Parentheses count mismatch");
    else
        closeInnermostGroup();
    ++m_pos;
}

void TTokeniser::closeInnermostGroup()
{
    PToken group = m_groups.back();
    m_groups.pop_back();
    PToken head = group->child0;
    PToken first = head ? head->next : nullptr;
    if (first)
        first->prev = nullptr;
    if (head)
        head->next = nullptr;
    group->child0 = first;
    m_obj.tail = group;
    if (!first)
        return;
    PToken eol = newToken();
    eol->kind = tkEndOfLine;
    eol->text = "EOL";
    eol->line = line();
    eol->column = eol->startColumn = column(m_pos);
    eol->block = m_obj.currentBlock;
    AppendToLast(first, eol);
}

void TTokeniser::number()
{
    const std::size_t start = m_pos;
    PToken t = ScanNumber(m_text, m_pos);
    if (t->kind == 0 && t->text == "OVR") {
        ErrorAtPosition(line(), column(start), "Constant exceeds 32 bits");
        return;
    }
    if (t->kind == 0) {
        ErrorAtPosition(line(), column(m_pos), "Invalid numeric representation");
        return;
    }
    append(t, start);
}

void TTokeniser::word()
{
    const std::size_t start = m_pos;
    m_pos = runEnd(m_pos, kNameChar);
    const std::string_view name = m_text.substr(start, m_pos - start);
    if (replaceDefinedName(name, start))
        return;
    PToken t = newToken();
    t->kind = tkUniqueName;
    t->text = name;
    const int entry = LookupReservedWord(t->text);
    if (entry >= 0 && (ReservedWord(entry).kind & tkMethod)) {
        t->line = line();
        t->column = t->startColumn = column(start);
        blockKeyword(t, ReservedWord(entry));
        return;
    }
    classify(t, entry);
    append(t, start);
}

void TTokeniser::operatorToken()
{
    // Longest match: extend while the spelling is still a reserved operator.
    const std::size_t start = m_pos;
    int state = 0;
    std::size_t taken = 0;
    int entry = -1; // the entry of the spelling taken
    for (std::size_t p = start; state < 2 && isOperatorChar(at(p)); ++p) {
        const std::string_view candidate = m_text.substr(start, p + 1 - start);
        const int found = LookupReservedWord(candidate);
        if (found >= 0)
            state = 1;
        else if (state == 1) {
            state = 2;
            break;
        }
        taken = candidate.size();
        entry = found;
    }
    m_pos = start + taken;
    PToken t = newToken();
    t->kind = tkUniqueName;
    t->text = m_text.substr(start, taken);
    classify(t, entry);
    if (completesAssignment(*t))
        mergeAssignment(*t);
    else
        append(t, start);
}

// Gives a word or operator token the kind, info and value of its reserved entry; a
// two-way operator is taken as unary or binary by the operator-context flag.
void TTokeniser::classify(PToken t, int entry)
{
    if (entry < 0)
        return;
    const TSymType *e = &ReservedWord(entry);
    if (e->kind & (tkMathOperator | tkUnaryOperator)) {
        const int byContext = LookupOperator(t->text, m_operatorContext);
        if (byContext >= 0)
            e = &ReservedWord(byContext);
    }
    t->kind = e->kind;
    t->info = e->info;
    t->value = e->value;
    if (e->kind & tkFloatConstant)
        t->setReal(FloatBitsToDouble(static_cast<std::uint32_t>(e->value)));
}

void TTokeniser::blockKeyword(PToken t, const TSymType &entry)
{
    const bool extensions = Compilation().settings.Optimisations & kOptExtensions;
    PToken list = nullptr;
    switch (entry.value) {
    case kBlockCon: list = m_obj.conList; break;
    case kBlockVar: list = m_obj.varList; break;
    case kBlockPub:
    case kBlockPri: list = m_obj.methodList; break;
    case kBlockDat: list = m_obj.datList; break;
    case kBlockObj: list = m_obj.objList; break;
    case kBlockVarX:
        if (extensions)
            list = m_obj.varList;
        else {
            ErrorAtPosition(line(), t->column, "Unknown Block Descriptor");
            return;
        }
        break;
    default:
        ErrorAtPosition(line(), t->column, "Unknown Block Descriptor!");
        return;
    }
    t->kind = tkMethod;
    t->info = entry.info;
    t->value = entry.value;
    t->block = entry.value;
    m_inMethodHeader = entry.value == kBlockPub || entry.value == kBlockPri;
    if (m_inMethodHeader)
        m_obj.methodKeywords.push_back(t);
    if (m_tailList && m_groups.empty())
        knownEnd(m_tailList) = m_obj.tail;
    m_obj.tail = AppendList(listEnd(list), t);
    m_tailList = m_groups.empty() ? list : nullptr;
    m_obj.currentBlock = entry.value;
    m_operatorContext = false;
}

PToken &TTokeniser::knownEnd(PToken list)
{
    auto known = std::find_if(m_listEnds.begin(), m_listEnds.end(),
                              [list](const auto &entry) { return entry.first == list; });
    if (known == m_listEnds.end())
        known = m_listEnds.insert(m_listEnds.end(), {list, list});
    return known->second;
}

PToken TTokeniser::listEnd(PToken list)
{
    PToken &end = knownEnd(list);
    end = LastToken(end);
    return end;
}

void TTokeniser::string()
{
    const std::size_t quote = m_pos;
    std::size_t p = quote + 1;
    while (at(p) != '"' && at(p) != '\n' && !(at(p) == '\0' && p + 1 >= m_text.size()) && p < m_text.size())
        ++p;
    if (at(p) != '"') {
        ErrorAtPosition(line(), column(quote), "String missing '\"'");
        m_pos = p;
        return;
    }
    m_pos = p + 1;
    if (p == quote + 1) {
        ErrorAtPosition(line(), column(quote), "Nil char/string length!");
        return;
    }
    PToken first = nullptr, last = nullptr;
    for (std::size_t i = quote + 1; i < p; ++i) {
        if (first) {
            PToken separator = newToken();
            separator->kind = tkComma;
            separator->text = ",";
            separator->value = 0;
            last = AppendList(last, separator);
        }
        PToken c = newToken();
        c->kind = tkConstant;
        c->text = m_text.substr(i, 1);
        c->value = static_cast<unsigned char>(m_text[i]);
        last = AppendList(last, c);
        if (!first)
            first = c;
    }
    append(first, quote);
}

void TTokeniser::comma()
{
    PToken t = newToken();
    t->kind = tkComma;
    t->text = ",";
    t->value = 0;
    append(t, m_pos);
    ++m_pos;
}

void TTokeniser::unrecognised()
{
    ErrorAtPosition(line(), column(m_pos),
                    "Tokeniser Error - Unrecognised Value (" + std::string(1, m_text[m_pos]) + ")");
    skipToLineEnd();
}

void TTokeniser::skipToLineEnd()
{
    if (m_pos >= m_text.size())
        return;
    if (const void *lineFeed = std::memchr(m_text.data() + m_pos, '\n', m_text.size() - m_pos)) {
        m_pos = static_cast<std::size_t>(static_cast<const char *>(lineFeed) - m_text.data());
        return;
    }
    m_pos = m_text.back() == '\0' ? m_text.size() - 1 : m_text.size(); // a closing NUL ends the text
}

// Passes over comment text up to the next brace, line end or NUL, which the comment loop
// handles itself. The NUL after the text stops it at the end. The walk keeps its place
// in a local: one in the tokeniser would be stored and read back for every character.
void TTokeniser::skipCommentText()
{
    std::size_t p = m_pos;
#if defined(__SSE2__)
    while (p + 16 <= m_text.size()) {
        const std::size_t text = leadingCommentText(m_text.data() + p);
        p += text;
        if (text < 16)
            break;
    }
#endif
    while (!hasClass(m_text.data()[p], kCommentStop))
        ++p;
    m_pos = p;
}

// Passes over the blanks at m_pos.
void TTokeniser::skipBlanks()
{
#if defined(__SSE2__)
    while (m_pos + 16 <= m_text.size()) {
        const std::size_t blanks = leadingBlanks(m_text.data() + m_pos);
        m_pos += blanks;
        if (blanks < 16)
            return;
    }
#endif
    m_pos = runEnd(m_pos, kBlank);
}

// The position after the run of characters of a class that starts at p; no class holds
// the NUL after the text.
std::size_t TTokeniser::runEnd(std::size_t p, std::uint8_t charClass) const
{
    while (hasClass(m_text.data()[p], charClass))
        ++p;
    return p;
}

// Completes a token chain (position, line, block) and appends it at the tail.
void TTokeniser::append(PToken chain, std::size_t start)
{
    const int tokenLine = line();
    const int tokenColumn = column(start);
    PToken last = chain;
    for (PToken t = chain; t; t = t->next) {
        t->line = tokenLine;
        t->column = t->startColumn = tokenColumn;
        t->block = m_obj.currentBlock;
        if ((t->kind & tkAddress) && t->value == 3)
            m_usesObjectAddress = true;
        last = t;
    }
    // The tail ends the list while tokenising, so the chain goes on behind it.
    m_obj.tail->next = chain;
    chain->prev = m_obj.tail;
    m_obj.tail = last;
    updateOperatorContext(*last);
}

bool TTokeniser::inMethodBody() const
{
    return (m_obj.currentBlock == kBlockPub || m_obj.currentBlock == kBlockPri) && !m_inMethodHeader;
}

// In a method body an operator and the `=` after it are one assignment operator (x += 1,
// x AND= y), even with blanks between; the header line and the other blocks keep them apart.
bool TTokeniser::completesAssignment(const TToken &equals) const
{
    const PToken op = m_obj.tail;
    return (equals.kind & tkEquals) && inMethodBody() && (op->kind & tkMathOperator) &&
           IsAssignableOperatorCode(op->value);
}

// The operator at the tail takes the `=` in; the next operator is read as after the `=`.
// Kept out of the character loop, which would otherwise grow past what gets inlined.
[[gnu::noinline]] void TTokeniser::mergeAssignment(const TToken &equals)
{
    TToken &op = *m_obj.tail;
    op.text = joinedSpelling(op.text, equals.text);
    op.kind = tkOperator;
    op.info = equals.info;
    updateOperatorContext(equals);
}

void TTokeniser::updateOperatorContext(const TToken &t)
{
    const bool assignment = (t.kind & tkOperator) && !(t.value >= 64 && t.value <= 68);
    m_operatorContext = (t.kind & (tkMathOperator | tkUnaryOperator | tkEquals | tkComma | tkHash |
                                   tkColon | tkSize)) ||
                        assignment;
}

void TTokeniser::finish()
{
    // Later passes walk each list from its head.
    m_obj.tail = m_obj.conList;
    m_obj.currentBlock = kBlockCon;
    if (m_usesObjectAddress)
        Compilation().UsesObjectAddress = true;
    if (m_preprocessor.hasOpenConstruct())
        ErrorNoPosition("We are short an #endif");
    if (m_blockDepth > 0 && m_docDepth == 0)
        ErrorNoPosition("Mismatched Braces");
}
} // namespace

void Tokenise(const std::string &text, TPObject &obj)
{
    TTokeniser(text, obj).run();
}
