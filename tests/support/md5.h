// MD5 digests for comparing compiled images with the corpus's reference digests.
// Only checks test data against published checksums; not for anything that needs
// a secure hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Lower-case hexadecimal MD5 of `size` bytes at `data`.
std::string md5Hex(const std::uint8_t *data, std::size_t size);
