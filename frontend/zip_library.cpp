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

template <typename Function> bool resolve(void *handle, const char *name, Function &function, std::string &error)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!function && error.empty())
        error = std::string("libzip has no ") + name;
    return function != nullptr;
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
    TZipLibrary &f = loaded.functions;
    std::string &e = loaded.error;
    resolve(handle, "zip_open", f.open, e);
    resolve(handle, "zip_discard", f.discard, e);
    resolve(handle, "zip_close", f.close, e);
    resolve(handle, "zip_strerror", f.strerror, e);
    resolve(handle, "zip_error_init_with_code", f.errorInitWithCode, e);
    resolve(handle, "zip_error_strerror", f.errorStrerror, e);
    resolve(handle, "zip_error_fini", f.errorFini, e);
    resolve(handle, "zip_source_buffer", f.sourceBuffer, e);
    resolve(handle, "zip_source_free", f.sourceFree, e);
    resolve(handle, "zip_file_add", f.fileAdd, e);
    resolve(handle, "zip_set_file_compression", f.setFileCompression, e);
    resolve(handle, "zip_file_set_mtime", f.fileSetMtime, e);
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
