// Texts built into the program as resources of type "TEXT" (the change log,
// the release notes), each stored zlib-compressed.  The build packs the files
// of resources/ with qon_pack_text; this unit finds and unpacks them.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <span>
#include <string_view>

struct TPackedText {
    const char *type;         // "TEXT"
    const char *name;         // "changes", "relnotes"
    const unsigned char *data; // a deflate stream with zlib header
    std::size_t size;
};

// Every packed text of the program (generated at build time).
std::span<const TPackedText> packedTexts();
// The packed text of that type and name, or nullptr.
const TPackedText *findTextResource(std::string_view type, std::string_view name);

enum class TUnpackStatus { Ok, Missing, Broken };
struct TUnpackedText {
    TUnpackStatus status = TUnpackStatus::Missing;
    QByteArray text;
};
// Inflates a zlib stream in reads of 1024 bytes.  Broken when the stream is
// damaged or ends early.
TUnpackedText inflateText(const unsigned char *data, std::size_t size);
// The "TEXT" resource `name` unpacked; Missing when there is none or it is
// empty.
TUnpackedText unpackTextResource(std::string_view name);
// What a window shows for the resource: its text, "Can't locate resource"
// when it is missing or empty, or `failureText` when it cannot be unpacked.
QString textResourceOrMessage(std::string_view name, const QString &failureText);
