// Opening libzip on first use (see zip_library.h).
#include "zip_library.h"

#include <dlfcn.h>

#ifndef QON_LIBZIP_SONAME
#error "the build names the libzip soname"
#endif

namespace {
struct TLoaded {
    TZipLibrary functions;
    std::string error; // empty when every function was found
};

// Looks one function up; the first one missing is the error.
template <typename Function> void resolve(void *handle, const char *name, Function &function, std::string &error)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!function && error.empty())
        error = std::string("libzip has no ") + name;
}

TLoaded load()
{
    TLoaded loaded;
    // Kept open for the rest of the process, like a linked library.
    void *handle = ::dlopen(QON_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = ::dlerror();
        loaded.error = std::string("cannot load " QON_LIBZIP_SONAME) + (reason ? std::string(": ") + reason : "");
        return loaded;
    }
    TZipLibrary &functions = loaded.functions;
#define QON_ZIP_RESOLVE(member, function) resolve(handle, #function, functions.member, loaded.error);
    QON_ZIP_FUNCTIONS(QON_ZIP_RESOLVE)
#undef QON_ZIP_RESOLVE
    return loaded;
}
} // namespace

const TZipLibrary *TZipLibrary::Get(std::string &error)
{
    static const TLoaded kLoaded = load();
    if (!kLoaded.error.empty()) {
        error = kLoaded.error;
        return nullptr;
    }
    return &kLoaded.functions;
}
