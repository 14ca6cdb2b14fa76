// A program written into a temporary folder and compiled from there, in a compile
// context of its own that is released at the end. The object tree, archive and symbol
// index tests add their own ways of compiling and looking at the result.
#pragma once

#include "object_tree.h"
#include "records.h"
#include "temp_dir.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

class TProgramFiles {
public:
    // Each file by name, with its text; the folder is the search path.
    explicit TProgramFiles(std::initializer_list<std::pair<const char *, std::string>> files)
    {
        for (const auto &[name, text] : files)
            m_dir.write(name, text);
        ctx.settings.SearchPaths = {m_dir.path().string()};
    }
    ~TProgramFiles() { ReleaseCompilation(); }
    TProgramFiles(const TProgramFiles &) = delete;
    TProgramFiles &operator=(const TProgramFiles &) = delete;

    const TPObject &top() const { return *ctx.LoadedObjects->next->object(); }
    std::string firstError() const { return ctx.ErrorList.count ? ctx.ErrorList[0].text : std::string(); }
    const std::filesystem::path &dir() const { return m_dir.path(); }

    TCompileContext ctx;
    TCompilationScope scope{ctx};

private:
    TempDir m_dir;
};
