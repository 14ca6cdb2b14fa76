// Loading one object: read and tokenise its source, then run the passes that tell the
// driver which children it needs (the quiet first CON pass and the OBJ pass).
#include "source.h"
#include "source_prefetch.h"

#include "ConBlock.h"
#include "ObjBlock.h"

namespace {
TPObject *readAndTokenise(const std::string &path)
{
    std::string &bytes = Compilation().SourceBytes;
    bool fromEditor = false;
    if (!ReadSourceBytes(path, bytes, fromEditor)) {
        ErrorNoPosition("Unable to open file " + path);
        return nullptr;
    }
    TPObject *obj = NewObject();
    obj->path = path;
    DecodeAndTokenise(*obj, bytes, fromEditor);
    return obj;
}
} // namespace

TPObject *LoadObjectSource(const std::string &path, PToken objectsHead)
{
    TCompileContext &ctx = Compilation();
    TPObject *obj = ctx.Prefetch ? ctx.Prefetch->take(path) : nullptr;
    if (obj)
        ctx.CurrentObject = obj;
    else if (!(obj = readAndTokenise(path)))
        return nullptr;
    obj->objectsHead = objectsHead;
    ProcessConBlock(*obj, false);
    ProcessObjBlock(*obj);
    return obj;
}
