// Source loading: reads an object's file (from an open editor through EditorSource, or
// from disk), decodes UTF-8 or UTF-16 (by byte-order mark) into the compiler's single-byte
// Parallax font code page with normalised line ends and expanded tabs, splits it into
// source lines and tokenises it.
//
// Decoding never fails: undecodable bytes become "?" or stand for themselves, and a "?"
// outside a string or comment later gives a tokeniser or parser error.
#pragma once

#include "records.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Decodes bytes[start..] in the given encoding into the font's 8-bit text, with line
// ends made line feeds and tabs eight spaces. The result ends with a line feed and a NUL.
enum class TSourceEncoding { Utf8, Utf16LE, Utf16BE };
std::string DecodeSource(std::string_view bytes, TSourceEncoding encoding, std::size_t start);

// The lines of a decoded text (views into it), without its closing line feed and NUL;
// the last line may be empty.
std::vector<std::string_view> SplitSourceLines(std::string_view text);

// The Parallax font character map (88 entries), both ways.
std::uint8_t MapUnicodeToFont(std::uint32_t codePoint);  // '?' when not mapped
std::uint32_t MapFontToUnicode(std::uint8_t byte);

// Detects the byte-order mark of bytes read from disk ($FF $FE UTF-16 LE, $FE $FF
// UTF-16 BE, $EF $BB $BF UTF-8; none: UTF-8); `start` is set past it.
TSourceEncoding DetectEncoding(std::string_view bytes, std::size_t &start);

// Reads the raw bytes of `path`: from EditorSource when it answers (which clears
// ArchiveWanted and makes the text UTF-8), otherwise from disk. Returns false when the
// file cannot be opened (nothing is reported).
bool ReadSourceBytes(const std::string &path, TFileBytes &bytes, bool &fromEditor);
// Reads the first `limit` bytes of `path` from disk, into a buffer that is not cleared
// first. Returns false when the file cannot be opened or read.
bool ReadFileBytes(const std::string &path, TFileBytes &bytes,
                   std::size_t limit = std::numeric_limits<std::size_t>::max());
// The bytes read, as the decoding functions take them.
inline std::string_view BytesText(const TFileBytes &bytes)
{
    return {bytes.data(), bytes.size()};
}

// Decodes `bytes` read by ReadSourceBytes: by byte-order mark unless they came from an
// editor, which always gives UTF-8.
std::string DecodeFileText(std::string_view bytes, bool fromEditor);

// Decodes `bytes` (as DecodeFileText) into obj.sourceText, makes obj
// CurrentObject and tokenises it.
void DecodeAndTokenise(TPObject &obj, std::string_view bytes, bool fromEditor);

// Creates the object for `path`, reads, decodes and tokenises it, then runs the first
// CON pass (quietly) and the OBJ pass. Returns nullptr (after "Unable to open file ...")
// when the file cannot be read.
TPObject *LoadObjectSource(const std::string &path, PToken objectsHead);

// Decodes (byte-order mark as for a file on disk) and tokenises `bytes` into a fresh
// object without running any later pass; used by `qonc --tokens` and tests.
TPObject *TokeniseObjectText(const std::string &path, std::string_view bytes);
