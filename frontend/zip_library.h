// libzip, loaded when the first archive is written.
//
// libzip brings libcrypto with it, and loading the two costs a process more than
// compiling a small program; nearly every compile writes no archive. So the compiler is
// not linked with libzip: the archive writer asks TZipLibrary for the functions it uses,
// and the library is opened (by the soname the build found) on that first request.
#pragma once

#include <zip.h>

#include <string>

// The functions the archive writer uses: the member name and libzip's name of each.
#define QON_ZIP_FUNCTIONS(X)                                                                       \
    X(open, zip_open)                                                                              \
    X(discard, zip_discard)                                                                        \
    X(close, zip_close)                                                                            \
    X(strerror, zip_strerror)                                                                      \
    X(errorInitWithCode, zip_error_init_with_code)                                                 \
    X(errorStrerror, zip_error_strerror)                                                           \
    X(errorFini, zip_error_fini)                                                                   \
    X(sourceBuffer, zip_source_buffer)                                                             \
    X(sourceFree, zip_source_free)                                                                 \
    X(fileAdd, zip_file_add)                                                                       \
    X(setFileCompression, zip_set_file_compression)                                                \
    X(fileSetMtime, zip_file_set_mtime)

struct TZipLibrary {
#define QON_ZIP_MEMBER(member, function) decltype(&function) member = nullptr;
    QON_ZIP_FUNCTIONS(QON_ZIP_MEMBER)
#undef QON_ZIP_MEMBER

    // The loaded library, or nullptr with `error` saying why it could not be loaded.
    static const TZipLibrary *Get(std::string &error);
};
