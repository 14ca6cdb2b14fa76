// A one-object compile for the code generator tests: tokenises a source text with no
// children, runs the object's passes in the driver's order (CON, VAR, method count, DAT,
// method declarations, method bodies) and gives access to the image and diagnostics.
#pragma once

#include "ConBlock.h"
#include "DatAssembler.h"
#include "MethodDecl.h"
#include "ObjBlock.h"
#include "Statement.h"
#include "VarBlock.h"
#include "records.h"
#include "tokeniser.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TCodegenFixture {
public:
    explicit TCodegenFixture(std::string_view source, std::uint32_t optimisations = 0, bool listing = false)
        : m_scope(m_ctx)
    {
        m_ctx.settings.DoWarn = true;
        m_ctx.settings.DoInfo = true;
        m_ctx.settings.ListingWanted = listing;
        m_ctx.settings.Optimisations = optimisations;
        m_ctx.CurrentObjectName = "Test";
        obj = NewObject();
        obj->hasListing = listing;
        m_ctx.CurrentObject = obj;
        std::string text(source);
        if (text.empty() || text.back() != '\n')
            text += '\n';
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            obj->sourceLines.push_back(text.substr(start, nl - start));
        text += '\0';
        Tokenise(text, *obj);
        if (!HasErrors())
            ProcessConBlock(*obj, false);
        if (!HasErrors())
            ProcessObjBlock(*obj);
    }

    // Runs the passes up to and including the method declarations.
    bool declare()
    {
        ProcessConBlock(*obj, true);
        LayOutVarBlock(*obj);
        if (HasErrors())
            return false;
        CountMethods(*obj);
        if (HasErrors())
            return false;
        AssembleDatBlocks(*obj);
        if (HasErrors())
            return false;
        DeclareMethods(*obj);
        return !HasErrors();
    }

    // All passes; true when no error was reported.
    bool compile()
    {
        if (!declare())
            return false;
        CompileMethods(*obj);
        return !HasErrors();
    }

    std::uint32_t longAt(int offset) const
    {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | obj->image[static_cast<std::size_t>(offset + i)];
        return v;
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

    std::vector<std::string> errors() const { return messages(m_ctx.ErrorList); }
    std::vector<std::string> warnings() const { return messages(m_ctx.WarningList); }
    std::vector<std::string> notes() const { return messages(m_ctx.NoteList); }
    PToken symbol(std::string_view name) const { return FindSymbol(*obj, name); }
    const std::vector<std::string> &listing() const { return obj->listing; }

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
