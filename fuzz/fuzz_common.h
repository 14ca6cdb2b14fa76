// Shared by the fuzz targets: one compile with every output a caller reads, so the
// linker, the listing and the result copy run on each input that gets that far.
#pragma once

#include "compile_program.h"

#include <cstdint>
#include <string>

// Reads every part of the result a caller would, so nothing is optimised away and a
// corrupt string or vector is touched while the sanitizers watch.
inline std::size_t touchResult(const TCompileResult &r)
{
    std::size_t n = r.crashMessage.size() + static_cast<std::size_t>(r.programSize);
    for (const TError &e : r.errors)
        n += e.message.size() + e.text.size();
    for (const TError &e : r.warnings)
        n += e.message.size() + e.text.size();
    for (const TError &e : r.notes)
        n += e.message.size() + e.text.size();
    for (const std::string &s : r.objectHierarchy)
        n += s.size();
    for (const auto *lines : {&r.ListingSummary, &r.ListingDetail})
        for (const std::string &s : *lines)
            n += s.size();
    if (r.success)
        n += r.image[5];
    return n;
}
