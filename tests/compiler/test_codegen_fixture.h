// A one-object compile for the code generator tests: tokenises a source text with no
// children, runs the driver's object passes (RunObjectPasses) and gives access to the
// image and diagnostics.
#pragma once

#include "ConBlock.h"
#include "DatAssembler.h"
#include "MethodDecl.h"
#include "ObjBlock.h"
#include "Statement.h"
#include "VarBlock.h"
#include "object_tree.h"
#include "test_object_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TCodegenFixture : public TObjectFixture {
public:
    explicit TCodegenFixture(std::string_view source, std::uint32_t optimisations = 0, bool listing = false)
        : TObjectFixture(listing)
    {
        m_ctx.settings.DoInfo = true;
        m_ctx.settings.Optimisations = optimisations;
        tokenise(source);
        if (!HasErrors())
            ProcessConBlock(*obj, false);
        if (!HasErrors())
            ProcessObjBlock(*obj);
    }

    // All passes; true when no error was reported.
    bool compile()
    {
        RunObjectPasses(*obj);
        return !HasErrors();
    }

    // The code of method `index` (1-based), without the RETURN every method ends with.
    std::vector<int> code(int index = 1, bool withReturn = false) const
    {
        PToken m = method(index);
        std::vector<int> out;
        if (!m)
            return out;
        int start = static_cast<int>(longAt(4 * index) & 0xFFFF);
        for (int i = 0; i < m->extra; ++i)
            out.push_back(obj->image[static_cast<std::size_t>(start + i)]);
        if (!withReturn && !out.empty() && out.back() == 0x32)
            out.pop_back();
        return out;
    }

    PToken method(int index) const
    {
        for (PToken m : MethodSymbols(*obj))
            if (m->value == index)
                return m;
        return nullptr;
    }

    std::vector<std::string> notes() const { return messages(m_ctx.NoteList); }
};

// `source` does not compile and its first message is `message`; a failure names `what`.
inline void expectCompileError(const std::string &source, std::string_view message, std::string_view what)
{
    TCodegenFixture f(source);
    EXPECT_FALSE(f.compile()) << what;
    ASSERT_FALSE(f.errors().empty()) << what;
    EXPECT_EQ(f.errors()[0], message) << what;
}

// Hex text of bytes ("38 05 41"), for readable failures.
inline std::string hexBytes(const std::vector<int> &bytes)
{
    std::string out;
    static const char *digits = "0123456789ABCDEF";
    for (int b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[(b >> 4) & 15];
        out += digits[b & 15];
    }
    return out;
}
