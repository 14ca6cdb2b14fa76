// The program's built-in text resources (the PropBasic template, the change
// log, the release notes): files from resources/
// that the build compresses with zlib into the program (scripts/pack_text_resources.cpp)
// and that are unpacked here when they are needed.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// One packed resource: its name and its zlib stream.
struct TTextResourceEntry {
    const char *name;
    const unsigned char *data;
    std::size_t size;
};

// The table the build generates.
extern const TTextResourceEntry kTextResources[];
extern const std::size_t kTextResourceCount;

enum class TTextResourceStatus {
    Loaded,
    Missing, // no resource of that name, or an empty one
    Damaged, // the stream does not unpack
};

// The packed bytes of the resource `name`; empty when there is none.
std::span<const unsigned char> FindTextResource(std::string_view name);

// Unpacks a zlib stream in reads of 1024 bytes.  False when it is damaged or cut short.
bool InflateText(std::span<const unsigned char> packed, std::string &text);

// Finds and unpacks the resource `name` into `text`.
TTextResourceStatus LoadTextResource(std::string_view name, std::string &text);

// What a window shows for the resource `name`: its text; "Can't locate resource" when
// it is missing or empty; `failureText` when it does not unpack.
std::string TextResourceOrMessage(std::string_view name, std::string_view failureText);
