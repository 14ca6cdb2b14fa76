// The object tree and compile driver (see object_tree.h).
#include "object_tree.h"

#include "ConBlock.h"
#include "DatAssembler.h"
#include "MethodDecl.h"
#include "Statement.h"
#include "VarBlock.h"
#include "archive.h"
#include "linker.h"
#include "source.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
void pulse()
{
    if (const auto &onPulse = Compilation().settings.OnPulse)
        onPulse();
}

std::string joinChain(const std::vector<std::string> &chain)
{
    std::string text;
    for (const std::string &name : chain) {
        if (!text.empty())
            text += " -> ";
        text += name;
    }
    return text;
}

// The file an object name asks for: a ".spin" extension in any case is dropped, any
// other stays part of the name, and ".spin" is appended.
std::string objectFileName(const std::string &name)
{
    std::string base = name;
    if (base.size() >= 5 && UpperCase(base.substr(base.size() - 5)) == ".SPIN")
        base.resize(base.size() - 5);
    return base + ".spin";
}

// "Unable to locate object" followed by the file that was looked for and the
// folders searched, so a wrong name and a missing library folder can be told
// apart; then the front end's hint on where folders are set, when it gave one.
std::string missingObjectMessage(const std::string &name)
{
    const TCompileSettings &settings = Compilation().settings;
    std::string folders;
    for (const std::string &dir : settings.SearchPaths)
        folders += (folders.empty() ? "" : ", ") + dir;
    std::string text = "Unable to locate object " + objectFileName(name) + "; searched: " + folders;
    if (!settings.MissingObjectHint.empty())
        text += ". " + settings.MissingObjectHint;
    return text;
}

bool chainHolds(const std::vector<std::string> &chain, const std::string &name)
{
    for (const std::string &entry : chain)
        if (SameName(entry, name))
            return true;
    return false;
}

PToken entryNamed(const std::string &name)
{
    PToken head = Compilation().LoadedObjects;
    for (PToken e = head ? head->next : nullptr; e; e = e->next)
        if (SameName(e->text, name))
            return e;
    return nullptr;
}

// Gives every @@@ token in the list, at any depth, the object's hub address.
void stampObjectAddress(PToken t, std::int32_t address, int depth = 0)
{
    if (depth > 10000)
        return;
    for (; t; t = t->next) {
        if ((t->kind & tkAddress) && t->value == 3)
            t->extra = address;
        for (PToken child : {t->child0, t->child1, t->child2})
            if (child)
                stampObjectAddress(child, address, depth + 1);
    }
}

void setCurrent(const std::string &name, const std::string &path)
{
    TCompileContext &ctx = Compilation();
    ctx.CurrentObjectName = name;
    ctx.CurrentSourcePath = path;
}

// Object tables name a child by its load number in one byte, so a program holds at most
// this many distinct objects, the top object included.
constexpr std::int32_t kMaxLoadedObjects = 256;

// Loads every child the new object's OBJ symbols name. False when loading must stop
// (a circular reference, or a tree with more objects than can be placed).
bool loadChildren(TPObject &obj, const std::string &name, const std::string &path)
{
    TCompileContext &ctx = Compilation();
    for (PToken s = obj.symbolList ? obj.symbolList->next : nullptr; s; s = s->next) {
        if (!(s->kind & tkObject))
            continue;
        if (chainHolds(ctx.ObjectChain, s->fileText)) {
            ErrorAtToken(s, "Circular reference " + joinChain(ctx.ObjectChain) + " -> " + s->fileText);
            return false;
        }
        if (ctx.LoadCounter >= kMaxLoadedObjects && !entryNamed(s->fileText)) {
            ErrorAtToken(s, "Too many objects: a program holds at most " +
                                std::to_string(kMaxLoadedObjects) + " distinct objects");
            return false;
        }
        const bool found = LoadObjectTree(s->fileText);
        setCurrent(name, path);
        if (!found)
            ErrorAtToken(s, missingObjectMessage(s->fileText));
    }
    return true;
}
} // namespace

namespace {
// The first of `dirs` that holds `fileName`: an open editor buffer in any of them first,
// then a file on disk whose name matches without regard to case.
std::string locateIn(const std::vector<std::string> &dirs, const std::string &fileName)
{
    const TCompileSettings &settings = Compilation().settings;
    if (settings.EditorSource) {
        for (const std::string &dir : dirs) {
            const std::string path = dir + "/" + fileName;
            if (settings.EditorSource(path))
                return path;
        }
    }
    for (const std::string &dir : dirs) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            continue;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            if (SameName(entry, fileName))
                return dir + "/" + entry;
        }
    }
    return {};
}
} // namespace

std::string LocateObjectFile(const std::string &fileName)
{
    return locateIn(Compilation().settings.SearchPaths, fileName);
}

std::string LocateIncludeFile(const std::string &fileName, const std::string &includingFolder)
{
    // "lib/pins.spin" is looked for as pins.spin in the lib folder of each directory.
    const fs::path name(fileName);
    std::string subfolder;
    if (name.has_parent_path())
        subfolder.append(1, '/').append(name.parent_path().string());
    std::vector<std::string> dirs{(includingFolder.empty() ? std::string(".") : includingFolder) + subfolder};
    for (const std::string &dir : Compilation().settings.SearchPaths)
        dirs.push_back(dir + subfolder);
    return locateIn(dirs, name.filename().string());
}

bool LoadObjectTree(const std::string &name)
{
    TCompileContext &ctx = Compilation();
    if (ctx.settings.OnLoadProgress)
        ctx.settings.OnLoadProgress(name);
    if (HasErrors() || entryNamed(name))
        return true;
    const std::string path = LocateObjectFile(objectFileName(name));
    if (path.empty())
        return false;

    const std::vector<std::string> chainBefore = ctx.ObjectChain;
    ctx.ObjectChain.push_back(name);
    ctx.ObjectHierarchy.push_back(joinChain(ctx.ObjectChain));

    PToken entry = NewToken();
    entry->kind = tkObject;
    entry->text = KeepText(name);
    entry->value = ctx.LoadCounter++;
    setCurrent(name, path);
    TPObject *obj = LoadObjectSource(path, ctx.LoadedObjects);
    if (!obj) {
        ctx.ObjectChain = chainBefore;
        return true;
    }
    setCurrent(name, path);
    entry->setObject(obj);
    AppendToLast(ctx.LoadedObjects, entry);

    const bool loaded = loadChildren(*obj, name, path);
    ctx.ObjectChain = chainBefore;
    if (loaded && !HasErrors())
        RunObjectPasses(*obj);
    return true;
}

PToken FindLoadedObject(const std::string &name)
{
    PToken entry = entryNamed(name);
    if (!entry)
        throw TCompilerFailure("Cant locate Object!");
    return entry;
}

void RunObjectPasses(TPObject &obj, TObjectPass last, std::optional<std::int32_t> relinkAddress)
{
    TCompileContext &ctx = Compilation();
    ctx.CurrentObject = &obj;
    ctx.CurrentSourcePath = obj.path;
    const bool firstCompile = !relinkAddress;
    if (firstCompile) {
        pulse();
        ProcessConBlock(obj, true);
    }
    if (last == TObjectPass::Constants)
        return;
    pulse();
    LayOutVarBlock(obj);
    if (HasErrors() || last == TObjectPass::Variables)
        return;
    if (firstCompile) {
        obj.imagePos = kImageHeaderSize;
        pulse();
        CountMethods(obj);
        if (HasErrors() || last == TObjectPass::MethodCount)
            return;
    } else {
        stampObjectAddress(obj.datList, *relinkAddress);
    }
    pulse();
    AssembleDatBlocks(obj);
    if (HasErrors() || last == TObjectPass::DatBlocks)
        return;
    if (firstCompile) {
        DeclareMethods(obj);
        if (HasErrors() || last == TObjectPass::MethodDeclarations)
            return;
    } else {
        stampObjectAddress(obj.symbolList, *relinkAddress);
    }
    pulse();
    CompileMethods(obj);
    if (HasErrors())
        return;
    pulse();
}

void BuildObjectOrder(const std::string &name)
{
    TCompileContext &ctx = Compilation();
    // An object can only name objects below it (circles are refused while loading), so
    // the walk ends; the depth guard only protects against a corrupted tree.
    if (ctx.ObjectOrder.size() > 100000)
        throw TCompilerFailure("Cant locate Object!");
    for (PToken e = ctx.LoadedObjects ? ctx.LoadedObjects->next : nullptr; e; e = e->next) {
        if (!SameName(e->text, name) || !e->object())
            continue;
        ctx.ObjectOrder.push_back(name);
        for (PToken s = e->object()->symbolList->next; s; s = s->next)
            if (s->kind & tkObject)
                BuildObjectOrder(s->fileText);
    }
}

bool CompileTopFile(const std::string &topName)
{
    TCompileContext &ctx = Compilation();
    StartCompilation();
    ctx.TopFileName = topName;
    ctx.LoadedObjects = NewToken();
    ctx.LoadCounter = 0;
    ctx.CurrentObjectName = topName;
    if (!LoadObjectTree(topName))
        ErrorNoPosition("Unable to locate top file " + topName);
    if (HasErrors())
        return false;
    BuildObjectOrder(topName);
    TPObject &top = *FindLoadedObject(topName)->object();
    if (!LinkProgram(top))
        return false;
    if (ctx.settings.ArchiveWanted) {
        ctx.ArchivePath = WriteArchive(top);
        return !HasErrors();
    }
    return true;
}
