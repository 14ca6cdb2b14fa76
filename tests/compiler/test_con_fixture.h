// A compile context for CON and OBJ tests: source text goes through the tokeniser into
// an object whose CON and OBJ passes then run as the driver runs them.
#pragma once

#include "ConBlock.h"
#include "ConstantExpr.h"
#include "ObjBlock.h"
#include "diagnostics.h"
#include "records.h"
#include "source.h"

#include <string>
#include <vector>

struct TConFixture {
    TCompileContext ctx;
    TCompilationScope scope{ctx};

    TConFixture()
    {
        ctx.LoadedObjects = NewToken();
        ctx.CurrentObjectName = "Test";
        ctx.settings.DoWarn = true;
    }

    // Tokenises `text` and runs the quiet CON pass and the OBJ pass, as loading does.
    TPObject *load(const std::string &text, const std::string &name = "Test")
    {
        ctx.CurrentObjectName = name;
        TPObject *obj = TokeniseObjectText(name + ".spin", text);
        ctx.CurrentObject = obj;
        ProcessConBlock(*obj, false);
        ProcessObjBlock(*obj);
        return obj;
    }

    // The reporting CON pass, as compiling the object does.
    void compile(TPObject *obj, const std::string &name = "Test")
    {
        ctx.CurrentObjectName = name;
        ctx.CurrentObject = obj;
        ProcessConBlock(*obj, true);
    }

    TPObject *loadAndCompile(const std::string &text, const std::string &name = "Test")
    {
        TPObject *obj = load(text, name);
        compile(obj, name);
        return obj;
    }

    // Makes `obj` a loaded child, found by the file name `name`.
    void addLoaded(TPObject *obj, const std::string &name, int number)
    {
        PToken entry = NewToken();
        entry->kind = tkObject;
        entry->text = KeepText(name);
        entry->value = number;
        entry->setObject(obj);
        AppendToLast(ctx.LoadedObjects, entry);
    }

    std::string firstError() const
    {
        return ctx.ErrorList.count ? ctx.ErrorList[0].message : std::string();
    }
    std::string firstWarning() const
    {
        return ctx.WarningList.count ? ctx.WarningList[0].message : std::string();
    }

    // The tokens of `list` (a block list) after its first end of line that follows a
    // block keyword; for a list without keyword, its first real token.
    static PToken firstTokenNamed(PToken list, const std::string &text)
    {
        for (PToken t = list ? list->next : nullptr; t; t = t->next)
            if (t->text == text)
                return t;
        return nullptr;
    }
};
