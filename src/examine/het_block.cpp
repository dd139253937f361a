/*
 * Decompresses one joined HET record in a single call, picking zlib or bzip2 by the method bits.
 * Both helpers write into the caller's buffer, whose fixed size is the limit on output, and turn
 * the library's result code into a sentence, empty on success. A library left out of the build
 * becomes a refusal at run time.
 */
#include "examine/het_block.hpp"

#include <limits>

#ifdef REELWRIGHT_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef REELWRIGHT_HAVE_BZIP2
#include <bzlib.h>
#endif

namespace reelwright {

namespace {

const std::string kTooLong =
    "it decompresses to more than " + std::to_string(het::kMaxRecord) + " bytes, longer than any HET record";

#ifdef REELWRIGHT_HAVE_ZLIB
std::string Zlib(std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out, std::size_t& made)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK) {
        return "zlib cannot be started";
    }
    stream.next_in = const_cast<Bytef*>(packed.data());  // zlib's interface takes no const
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH asks for the whole record in one call, so only Z_STREAM_END means it is complete.
    const int result = inflate(&stream, Z_FINISH);
    made = out.size() - stream.avail_out;
    const bool rest = stream.avail_in != 0;
    inflateEnd(&stream);
    if (result == Z_STREAM_END) {
        return rest ? "bytes follow its zlib data" : std::string();
    }
    // Z_BUF_ERROR covers both a full buffer and input that ran out; no room left with input still
    // waiting tells the first from the second.
    if (result == Z_BUF_ERROR && stream.avail_out == 0 && rest) {
        return kTooLong;
    }
    return result == Z_BUF_ERROR ? "its zlib data is cut short" : "its zlib data is corrupt";
}
#endif

#ifdef REELWRIGHT_HAVE_BZIP2
std::string Bzip2(std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out, std::size_t& made)
{
    // Goes in as the room available and comes back as the bytes written.
    auto length = static_cast<unsigned int>(out.size());
    // bzip2's interface takes no const.
    const int result = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &length,
                                                  const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                                                  static_cast<unsigned int>(packed.size()), 0, 0);
    switch (result) {
        case BZ_OK:
            made = length;
            return {};
        case BZ_OUTBUFF_FULL:
            return kTooLong;
        case BZ_UNEXPECTED_EOF:
            return "its bzip2 data is cut short";
        case BZ_MEM_ERROR:
            return "bzip2 has no memory for it";
        default:
            return "its bzip2 data is corrupt";
    }
}
#endif

}  // namespace

std::string InflateHetRecord(std::uint16_t method, std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out,
                             std::size_t& made)
{
    // Both helpers narrow the buffer's size to unsigned int.
    static_assert(het::kMaxRecord <= std::numeric_limits<unsigned int>::max());
    if (out.size() != het::kMaxRecord) {
        // Bytes past `made` may be left from an earlier record.
        out.resize(het::kMaxRecord);  // once: the records after it reuse its room as it stands
    }
    // A refusal must not leave the previous record's length here. A failed zlib record can still
    // leave a partial count, so `made` holds a record's length only when the returned text is
    // empty.
    made = 0;
    switch (method) {
        case het::kZlib:
#ifdef REELWRIGHT_HAVE_ZLIB
            return Zlib(packed, out, made);
#else
            return "it is zlib-compressed, and this build reads no zlib";
#endif
        case het::kBzip2:
#ifdef REELWRIGHT_HAVE_BZIP2
            return Bzip2(packed, out, made);
#else
            return "it is bzip2-compressed, and this build reads no bzip2";
#endif
        // Of the values the two-bit mask allows, 0 (not compressed) and 3 (both bits set) end
        // here, so plain records must not be passed in.
        default:
            return "its flags name compression method " + std::to_string(method) + ", which HET does not have";
    }
}

}  // namespace reelwright
