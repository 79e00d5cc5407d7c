#pragma once
// AES-128-ECB over the statistics file with its fixed key, in place on whole
// 16-byte blocks (a length is rounded down to a multiple of 16), no padding.
// Both refuse a null buffer or a length below 16.
#include <cstddef>
#include <cstdint>

namespace qn {

inline constexpr char kStatKey[] = "83C5A1D07E9F26ce";

bool EncryptAesEcb(std::uint8_t* buffer, size_t length);
bool DecryptAesEcb(std::uint8_t* buffer, size_t length);

} // namespace qn
