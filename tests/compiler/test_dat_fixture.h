// A one-object compile for the DAT assembler tests: tokenises a source text,
// runs the assembler and gives access to the image, the diagnostics and the
// listing.
#pragma once

#include "DatAssembler.h"
#include "records.h"
#include "tokeniser.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TDatFixture {
public:
    explicit TDatFixture(std::string_view source, bool listing = false)
        : m_scope(m_ctx)
    {
        m_ctx.settings.DoWarn = true;
        m_ctx.settings.ListingWanted = listing;
        m_ctx.CurrentObjectName = "Test";
        obj = NewObject();
        m_ctx.CurrentObject = obj;
        std::string text(source);
        if (text.empty() || text.back() != '\n')
            text += '\n';
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            obj->sourceLines.push_back(text.substr(start, nl - start));
        text += '\0';
        Tokenise(text, *obj);
    }

    void setSearchPath(const std::string &dir) { m_ctx.settings.SearchPaths = {dir}; }

    // Runs the assembler; true when no error was reported.
    bool assemble()
    {
        if (!HasErrors())
            AssembleDatBlocks(*obj);
        return !HasErrors();
    }

    std::uint32_t longAt(int offset) const
    {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | obj->image[static_cast<std::size_t>(offset + i)];
        return v;
    }
    std::uint8_t byteAt(int offset) const { return obj->image[static_cast<std::size_t>(offset)]; }

    std::vector<std::string> errors() const { return messages(m_ctx.ErrorList); }
    std::vector<std::string> warnings() const { return messages(m_ctx.WarningList); }
    const TErrorList &errorList() const { return m_ctx.ErrorList; }
    const TErrorList &warningList() const { return m_ctx.WarningList; }
    const std::vector<std::string> &listing() const { return obj->listing; }
    const std::vector<std::string> &includedFiles() const { return m_ctx.IncludedFiles; }
    PToken symbol(std::string_view name) const { return FindSymbol(*obj, name); }

    TPObject *obj = nullptr;

private:
    static std::vector<std::string> messages(const TErrorList &list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.count; ++i)
            out.push_back(list[i].message);
        return out;
    }

    TCompileContext m_ctx;
    TCompilationScope m_scope;
};
