// Word lists and the line scanner of the PropBasic keyword highlighter.
//
// PropBasic tabs get a simple keyword colouring rather than the sectioned Spin
// highlighter: `'` comments to the end of the line, double-quoted strings, numbers, the
// PropBasic keywords and a few operator words. A word is any run of printable ASCII
// characters (so `x=5` is one word and only blank-separated keywords are coloured),
// except that a quote or an apostrophe always starts a string or a comment.
// The scanner has no widgets; the QScintilla lexer in SynHighlighterSpin only maps its
// runs to styles.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

enum TPropBasicStyle : std::uint8_t {
    pbsDefault = 0,    // identifiers, blanks, anything unclassified
    pbsComment = 1,    // grey, not bold
    pbsString = 2,     // red
    pbsNumber = 3,     // teal
    pbsKeyword = 4,    // bold
    pbsObject = 5,     // the operator word list
};
inline constexpr int kPropBasicStyleCount = 6;

// The 296 keywords and the operator words, as the configuration lists them.
std::span<const std::string_view> propBasicKeywords();
std::span<const std::string_view> propBasicObjectWords();
// Case-insensitive membership.
bool isPropBasicKeyword(std::string_view word);
bool isPropBasicObjectWord(std::string_view word);

struct TPropBasicRun {
    std::uint32_t start;  // byte offset in the line
    std::uint32_t length;
    TPropBasicStyle style;
};

// Colours the line; `out` is cleared and reused.
void scanPropBasicLine(std::string_view text, std::vector<TPropBasicRun> &out);
