// A compile context made current for one test, with helpers to tokenise source text.
#pragma once

#include "records.h"
#include "source.h"

#include <string>

class TCompileFixture {
public:
    TCompileFixture() : m_scope(ctx) { StartCompilation(); ctx.CurrentObjectName = "Test"; }
    ~TCompileFixture() { ReleaseCompilation(); }

    // Decodes and tokenises `source` (UTF-8, or UTF-16 with its mark) into a new object.
    TPObject &tokenise(const std::string &source)
    {
        return *TokeniseObjectText("Test.spin", source);
    }

    // The first real token of the object's CON list.
    static PToken firstCon(TPObject &obj) { return obj.conList->next; }

    int errorCount() const { return ctx.ErrorList.count; }
    std::string firstError() const { return ctx.ErrorList.count ? ctx.ErrorList[0].text : ""; }

    TCompileContext ctx;

private:
    TCompilationScope m_scope;
};
