// The line-oriented preprocessor (#define, #undef, #ifdef, #ifndef, #elseifdef,
// #elseifndef, #else, #endif, #warn, #info, #error, #include), active only with the
// "Non-Parallax compatible Extensions" option bit. It runs inside the tokeniser's
// character loop: the tokeniser offers it every `#` in column 0 (blanks may stand between
// the `#` and the keyword) and asks it whether the current region is active. The define
// list is compile-wide (TCompileContext::DefineList, seeded from the Defines setting), so
// a name one object defines is seen by every object tokenised after it; so are the
// replacement texts of names defined with a value (DefineValues), which the tokeniser
// puts in place of the name. The conditional stack belongs to one file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TPreprocessor {
public:
    // True when tokens are produced here: no open construct, or its branch is taken.
    bool isActive() const { return m_stack.empty() || m_stack.back() == kTaken; }
    bool hasOpenConstruct() const { return !m_stack.empty(); }

    // text[pos] is a `#` in column 0 of line `line`. When a known directive starts there,
    // applies it, moves pos just past its parameter (for #define, past its value) and
    // returns true; otherwise leaves pos alone and returns false (the `#` is then an
    // ordinary token). An #include in an active region sets includeName to the file
    // name; reading that file is the tokeniser's part.
    bool directive(std::string_view text, std::size_t &pos, int line, std::string &includeName);

private:
    // Conditional stack states.
    static constexpr std::uint8_t kNotYetTaken = 0; // skipping, a later branch may be taken
    static constexpr std::uint8_t kTaken = 1;       // this branch is active
    static constexpr std::uint8_t kDone = 2;        // skipping to #endif

    void conditional(int code, const std::string &name, int line, int columnAfter);
    std::vector<std::uint8_t> m_stack;
};

// The tokeniser's quick test before it asks TPreprocessor: a `#` at text[pos], then
// optional blanks and D E I U or W in either case.
bool StartsDirective(std::string_view text, std::size_t pos);
