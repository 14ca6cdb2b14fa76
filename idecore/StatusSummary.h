// The line the status bar shows after a command succeeded: what a compile
// produced, where a program was loaded and how long it took, where an
// archive went.  Failures keep their message boxes; this line only tells the
// user that a quiet command did its work.
#pragma once

#include "ImageInfo.h"

#include <cstdint>
#include <string>

// "12 ms" below a second, "1.4 s" (one decimal, rounded) from there on.
std::string DurationText(std::int64_t milliseconds);

// "Compiled: 11 longs program, 1 longs variables, 8176 longs free — 12 ms"
std::string CompiledSummary(const TImageInfo &info, std::int64_t milliseconds);

// "Loaded into RAM over /dev/ttyUSB0 — 1.4 s"; loader command 3 says EEPROM.
std::string LoadedSummary(int command, const std::string &port, std::int64_t milliseconds);

// "Archive written: /home/me/blink-qon-archive-261213-051502.zip"
std::string ArchiveSummary(const std::string &path);
