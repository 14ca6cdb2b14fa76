// The line-oriented preprocessor (#define, #undef, #ifdef, #ifndef, #elseifdef,
// #elseifndef, #else, #endif, #warn, #info, #error), active only with the
// "Non-Parallax compatible Extensions" option bit. It runs inside the tokeniser's
// character loop: the tokeniser offers it every `#` in column 0 and asks it whether the
// current region is active. The define list is compile-wide (TCompileContext::DefineList,
// seeded from the Defines setting), so a name one object defines is seen by every object
// tokenised after it; the conditional stack belongs to one object.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class TPreprocessor {
public:
    // True when tokens are produced here: no open construct, or its branch is taken.
    bool isActive() const { return m_stack.empty() || m_stack.back() == kTaken; }
    bool hasOpenConstruct() const { return !m_stack.empty(); }

    // text[pos] is a `#` in column 0 of line `line`. When a known directive starts there,
    // applies it, moves pos just past its parameter and returns true; otherwise leaves
    // pos alone and returns false (the `#` is then an ordinary token).
    bool directive(std::string_view text, std::size_t &pos, int line);

private:
    // Conditional stack states.
    static constexpr std::uint8_t kNotYetTaken = 0; // skipping, a later branch may be taken
    static constexpr std::uint8_t kTaken = 1;       // this branch is active
    static constexpr std::uint8_t kDone = 2;        // skipping to #endif

    void conditional(int code, const std::string &name, int line, int columnAfter);
    std::vector<std::uint8_t> m_stack;
};

// The start of a directive keyword: D E I U W in either case (the tokeniser's quick test
// before it asks TPreprocessor).
bool IsDirectiveStart(char c);
