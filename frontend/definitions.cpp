// Definition positions and values of a program's symbols (see definitions.h).
#include "definitions.h"

#include "DatAssembler.h"
#include "VarBlock.h"

#include <algorithm>
#include <tuple>

namespace {
// A local label "scope-Local-name" as the DAT assembler qualifies it.
constexpr std::string_view kLocalLabelMark = "-Local-";

TDefinition positioned(TDefinitionKind kind, const TToken &symbol)
{
    TDefinition d;
    d.kind = kind;
    d.name = symbol.text;
    d.line = symbol.definedLine;
    d.column = symbol.column;
    d.value = symbol.value;
    return d;
}

// The located path of the object an OBJ symbol names, or empty when none was loaded.
std::string namedObjectPath(const TToken &symbol)
{
    const PToken loaded = Compilation().LoadedObjects;
    for (PToken e = loaded ? loaded->next : nullptr; e; e = e->next)
        if (SameName(e->text, symbol.fileText.str()))
            return e->object() ? e->object()->path : std::string();
    return {};
}

// A method's result name, parameters and locals, in frame order, and the locals
// themselves as definitions scoped by the method.
void describeMethod(const TToken &method, TDefinition &d, std::vector<TDefinition> &out)
{
    const std::int32_t firstLocal = 4 * (method.info + 1);
    for (PToken local = method.child1; local; local = local->next) {
        if (local->value == 0) {
            if (!SameName(local->text, "RESULT"))
                d.resultName = local->text;
        } else if (local->value < firstLocal) {
            d.parameters.emplace_back(local->text);
        } else {
            d.locals.push_back(local->info > 1 ? std::string(local->text) + "[" + std::to_string(local->info) + "]"
                                               : std::string(local->text));
        }
        if (local->definedLine < 0 || (local->value == 0 && SameName(local->text, "RESULT")))
            continue;
        TDefinition l = positioned(TDefinitionKind::Local, *local);
        l.scope = method.text;
        out.push_back(std::move(l));
    }
}

// The definition of one symbol of the object's list, or false for symbols without one.
bool describeSymbol(const TToken &s, std::vector<TDefinition> &out)
{
    if (s.definedLine < 0)
        return false; // built-in names
    if (s.kind == tkMethod) {
        TDefinition d = positioned(s.block == kBlockPri ? TDefinitionKind::PriMethod : TDefinitionKind::PubMethod, s);
        d.value = s.extra; // code size in bytes
        describeMethod(s, d, out);
        out.push_back(std::move(d));
        return true;
    }
    if (s.kind == tkConstant || s.kind == tkFloatConstant) {
        TDefinition d = positioned(s.kind == tkConstant ? TDefinitionKind::Constant : TDefinitionKind::FloatConstant, s);
        d.real = s.real();
        out.push_back(std::move(d));
        return true;
    }
    if (s.kind == tkObject) {
        TDefinition d = positioned(TDefinitionKind::Object, s);
        d.objectPath = namedObjectPath(s);
        out.push_back(std::move(d));
        return true;
    }
    if (s.kind != tkDatSymbol)
        return false;
    if (s.extra == kVarSymbolMark) {
        TDefinition d = positioned(TDefinitionKind::Variable, s);
        d.sizeBytes = static_cast<std::uint32_t>(s.count) * static_cast<std::uint32_t>(s.info);
        out.push_back(std::move(d));
        return true;
    }
    if (s.block != kBlockDat)
        return false;
    TDefinition d = positioned(s.extra == kDatLocalLabelMark ? TDefinitionKind::DatLocalLabel : TDefinitionKind::DatLabel, s);
    d.cogAddress = s.info / 4;
    if (const auto mark = s.text.find(kLocalLabelMark); mark != std::string::npos) {
        d.scope = s.text.substr(0, mark);
        d.name = s.text.substr(mark + kLocalLabelMark.size());
        d.name.insert(d.name.begin(), ':');
    }
    out.push_back(std::move(d));
    return true;
}

TObjectDefinitions objectDefinitions(const TPObject &obj)
{
    TObjectDefinitions o;
    o.path = obj.path;
    for (PToken s = obj.symbolList ? obj.symbolList->next : nullptr; s; s = s->next)
        describeSymbol(*s, o.definitions);
    std::stable_sort(o.definitions.begin(), o.definitions.end(), [](const TDefinition &a, const TDefinition &b) {
        return std::tie(a.line, a.column) < std::tie(b.line, b.column);
    });
    return o;
}
} // namespace

const TObjectDefinitions *TDefinitionIndex::Find(std::string_view path) const
{
    for (const TObjectDefinitions &o : objects)
        if (o.path == path)
            return &o;
    return nullptr;
}

TDefinitionIndex BuildDefinitionIndex()
{
    TDefinitionIndex index;
    const PToken loaded = Compilation().LoadedObjects;
    for (PToken e = loaded ? loaded->next : nullptr; e; e = e->next) {
        // An object used by two parents is loaded once per path; it is listed once.
        if (e->object() && !index.Find(e->object()->path))
            index.objects.push_back(objectDefinitions(*e->object()));
    }
    return index;
}
