#pragma once

// The blocks of a Hercules emulated tape (HET): AWS blocks whose first
// flags byte may mark the record's data compressed, with zlib (0x01) or
// bzip2 (0x02). A record is compressed whole, then cut into the blocks
// that carry it; joined again, it is decompressed here, into a buffer of a
// fixed size whatever the data claims.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace reelwright {

namespace het {
inline constexpr std::uint16_t kCompressionMask = 0x0003;
inline constexpr std::uint16_t kZlib = 0x0001;
inline constexpr std::uint16_t kBzip2 = 0x0002;
// The longest record a HET block decompresses to: Hercules writes blocks
// of 65,535 bytes at most; more than this is refused as damage.
inline constexpr std::size_t kMaxRecord = std::size_t {1} << 20;
}  // namespace het

// Decompresses `packed`, compressed by `method` (the flags' compression
// bits), into `out` (given kMaxRecord bytes once, and kept so: no record
// costs its filling), its length in `made`; nothing when it is whole, else
// why not ("the zlib data is corrupt", ...).
[[nodiscard]] std::string InflateHetRecord(std::uint16_t method, std::span<const std::uint8_t> packed,
                                           std::vector<std::uint8_t>& out, std::size_t& made);

}  // namespace reelwright
