// Loading one object: read and tokenise its source, then run the passes that tell the
// driver which children it needs (the quiet first CON pass and the OBJ pass).
#include "source.h"

#include "ConBlock.h"
#include "ObjBlock.h"

TPObject *LoadObjectSource(const std::string &path, PToken objectsHead)
{
    TFileBytes &bytes = Compilation().SourceBytes;
    bool fromEditor = false;
    if (!ReadSourceBytes(path, bytes, fromEditor)) {
        ErrorNoPosition("Unable to open file " + path);
        return nullptr;
    }
    TPObject *obj = NewObject();
    obj->path = path;
    obj->objectsHead = objectsHead;
    DecodeAndTokenise(*obj, BytesText(bytes), fromEditor);
    ProcessConBlock(*obj, false);
    ProcessObjBlock(*obj);
    return obj;
}
