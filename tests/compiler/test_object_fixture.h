// The compile context of a one-object test: a source text split into lines and
// tokenised into a fresh object, and the image, diagnostics and listing it leaves.
// The DAT and code generator fixtures build on it and run their own passes.
#pragma once

#include "records.h"
#include "source.h"
#include "tokeniser.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TObjectFixture {
public:
    std::uint32_t longAt(int offset) const
    {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | obj->image[static_cast<std::size_t>(offset + i)];
        return v;
    }

    std::vector<std::string> errors() const { return messages(m_ctx.ErrorList); }
    std::vector<std::string> warnings() const { return messages(m_ctx.WarningList); }
    PToken symbol(std::string_view name) const { return FindSymbol(*obj, name); }
    const std::vector<std::string> &listing() const { return obj->listing; }

    TPObject *obj = nullptr;

protected:
    explicit TObjectFixture(bool listing)
        : m_scope(m_ctx)
    {
        m_ctx.settings.DoWarn = true;
        m_ctx.settings.ListingWanted = listing;
        m_ctx.CurrentObjectName = "Test";
    }

    // Tokenises `source` into a new object; the settings must be complete by now, as the
    // object takes its listing flag from them.
    void tokenise(std::string_view source)
    {
        obj = NewObject();
        m_ctx.CurrentObject = obj;
        obj->sourceText = source;
        if (obj->sourceText.empty() || obj->sourceText.back() != '\n')
            obj->sourceText += '\n';
        obj->sourceText += '\0';
        Tokenise(obj->sourceText, *obj);
    }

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
