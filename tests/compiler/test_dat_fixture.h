// A one-object compile for the DAT assembler tests: tokenises a source text,
// runs the assembler and gives access to the image, the diagnostics and the
// listing.
#pragma once

#include "DatAssembler.h"
#include "test_object_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TDatFixture : public TObjectFixture {
public:
    explicit TDatFixture(std::string_view source, bool listing = false)
        : TObjectFixture(listing)
    {
        tokenise(source);
    }

    void setSearchPath(const std::string &dir) { m_ctx.settings.SearchPaths = {dir}; }

    // Runs the assembler; true when no error was reported.
    bool assemble()
    {
        if (!HasErrors())
            AssembleDatBlocks(*obj);
        return !HasErrors();
    }

    std::uint8_t byteAt(int offset) const { return obj->image[static_cast<std::size_t>(offset)]; }

    const TErrorList &errorList() const { return m_ctx.ErrorList; }
    const TErrorList &warningList() const { return m_ctx.WarningList; }
    const std::vector<std::string> &includedFiles() const { return m_ctx.IncludedFiles; }
};

// A DAT block and the first message it must give: text found within the message, its
// 1-based line, and whether it is a warning (the block then still assembles). A line
// below 0 marks a control case, which must assemble cleanly.
struct TDatMessageCase {
    std::string_view source;
    int line;
    std::string_view message;
    bool warning = false;
};

inline void expectDatMessage(const TDatMessageCase &c)
{
    TDatFixture f(c.source);
    const bool ok = f.assemble();
    if (c.line < 0) {
        EXPECT_TRUE(ok) << c.source;
        return;
    }
    const TErrorList &list = c.warning ? f.warningList() : f.errorList();
    ASSERT_GE(list.count, 1) << c.source;
    EXPECT_NE(list[0].message.find(c.message), std::string::npos)
        << c.source << " gave " << list[0].message;
    EXPECT_EQ(list[0].line + 1, c.line) << c.source;
    EXPECT_EQ(ok, c.warning) << c.source;
}
