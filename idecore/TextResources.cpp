// Finding and unpacking the built-in text resources (see TextResources.h).
#include "TextResources.h"

#include <zlib.h>

std::span<const unsigned char> FindTextResource(std::string_view name)
{
    for (std::size_t i = 0; i < kTextResourceCount; ++i)
        if (name == kTextResources[i].name)
            return {kTextResources[i].data, kTextResources[i].size};
    return {};
}

bool InflateText(std::span<const unsigned char> packed, std::string &text)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef *>(packed.data());
    stream.avail_in = uInt(packed.size());
    unsigned char block[1024];
    int status = Z_OK;
    std::string out;
    while (status == Z_OK) {
        stream.next_out = block;
        stream.avail_out = sizeof block;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char *>(block), sizeof block - stream.avail_out);
        // Input used up without the stream's end: it was cut short.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            status = Z_DATA_ERROR;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return false;
    text = std::move(out);
    return true;
}

TTextResourceStatus LoadTextResource(std::string_view name, std::string &text)
{
    const std::span<const unsigned char> packed = FindTextResource(name);
    if (packed.empty())
        return TTextResourceStatus::Missing;
    return InflateText(packed, text) ? TTextResourceStatus::Loaded : TTextResourceStatus::Damaged;
}

std::string TextResourceOrMessage(std::string_view name, std::string_view failureText)
{
    std::string text;
    switch (LoadTextResource(name, text)) {
    case TTextResourceStatus::Loaded:
        if (!text.empty())
            return text;
        break;
    case TTextResourceStatus::Missing: break;
    case TTextResourceStatus::Damaged: return std::string(failureText);
    }
    return "Can't locate resource";
}
