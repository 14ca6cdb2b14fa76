// Where a listed message points, for the environment's jump to the source: 1-based
// column and line, and the source path as the compiler (or the PropBasic compiler)
// named it.
#pragma once

#include <string>

struct TErrorPointer {
    int X = 0;
    int Y = 0;
    std::string FileName;
    bool operator==(const TErrorPointer &) const = default;
};
