/*
 * Looks up texts built into the program by type and name and inflates them with zlib.
 * `unpackTextResource` finds a "TEXT" entry, inflates it and treats an empty result as Missing.
 * `textResourceOrMessage` turns each of the three statuses into the text a window shows.
 */
#include "TextResource.h"

#include <zlib.h>

#include <array>

const TPackedText *findTextResource(std::string_view type, std::string_view name)
{
    for (const TPackedText &text : packedTexts())
        if (type == text.type && name == text.name)
            return &text;
    return nullptr;
}

TUnpackedText inflateText(const unsigned char *data, std::size_t size)
{
    TUnpackedText result;
    // No data or a size of zero returns the default result, status Missing with empty text,
    // without calling zlib.
    if (!data || size == 0)
        return result;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        result.status = TUnpackStatus::Broken;
        return result;
    }
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = static_cast<uInt>(size);
    std::array<Bytef, 1024> chunk{};
    int status = Z_OK;
    // Each pass gives inflate a fresh 1024-byte buffer. Z_OK means more output may follow and
    // Z_STREAM_END means the stream is complete; any other code, such as Z_BUF_ERROR when the
    // input runs out early, also ends the loop.
    while (status == Z_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        // Only the bytes this pass produced are appended: a 3000-byte text arrives as 1024, 1024
        // and 952.
        result.text.append(reinterpret_cast<const char *>(chunk.data()),
                           qsizetype(chunk.size() - stream.avail_out));
    }
    inflateEnd(&stream);
    // Anything but a complete stream (damaged data, input that ends early)
    // is a failure, not a shorter text.
    result.status = status == Z_STREAM_END ? TUnpackStatus::Ok : TUnpackStatus::Broken;
    if (result.status != TUnpackStatus::Ok)
        result.text.clear();
    return result;
}

TUnpackedText unpackTextResource(std::string_view name)
{
    const TPackedText *packed = findTextResource("TEXT", name);
    if (!packed)
        return {};
    TUnpackedText text = inflateText(packed->data, packed->size);
    // A stream that inflates cleanly to nothing counts as Missing, so the window shows the
    // missing-resource text instead of a blank page.
    if (text.status == TUnpackStatus::Ok && text.text.isEmpty())
        text.status = TUnpackStatus::Missing;
    return text;
}

QString textResourceOrMessage(std::string_view name, const QString &failureText)
{
    const TUnpackedText text = unpackTextResource(name);
    switch (text.status) {
    case TUnpackStatus::Ok: return QString::fromUtf8(text.text);
    case TUnpackStatus::Missing: return "Can't locate resource";
    case TUnpackStatus::Broken: break;
    }
    return failureText;
}
