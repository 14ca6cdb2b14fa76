// libzip, loaded when the first archive is written.
//
// libzip brings libcrypto with it, and loading the two costs a process more than
// compiling a small program; nearly every compile writes no archive. So the compiler is
// not linked with libzip: the archive writer asks TZipLibrary for the functions it uses,
// and the library is opened (by the soname the build found) on that first request.
#pragma once

#include <zip.h>

#include <string>

struct TZipLibrary {
    decltype(&zip_open) open = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_close) close = nullptr;
    decltype(&zip_strerror) strerror = nullptr;
    decltype(&zip_error_init_with_code) errorInitWithCode = nullptr;
    decltype(&zip_error_strerror) errorStrerror = nullptr;
    decltype(&zip_error_fini) errorFini = nullptr;
    decltype(&zip_source_buffer) sourceBuffer = nullptr;
    decltype(&zip_source_free) sourceFree = nullptr;
    decltype(&zip_file_add) fileAdd = nullptr;
    decltype(&zip_set_file_compression) setFileCompression = nullptr;
    decltype(&zip_file_set_mtime) fileSetMtime = nullptr;

    // The loaded library, or nullptr with `error` saying why it could not be loaded.
    static const TZipLibrary *Get(std::string &error);
};
