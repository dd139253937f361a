// Fuzz target: any bytes as an image read forward once, as a pipe or a
// compressed image is read: told compressed or not by its first bytes,
// decompressed (gzip, bzip2, xz, zstd), and read and verified in the
// framing its bytes show, in pieces of a size its last byte chooses.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "examine/image_stream.hpp"
#include "examine/tape_examine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Pieces of 1 to 256 bytes, or all at once: readers that meet a record,
    // a length word or a compressed block cut across reads.
    const std::size_t piece = size == 0 || data[size - 1] == 0 ? SIZE_MAX : data[size - 1];
    reelwright::OpenedImage image = reelwright::OpenStreamImage(
        std::make_unique<reelwright::MemoryStream>(std::span<const std::uint8_t>(data, size), piece));
    if (!image.Source) {
        return 0;
    }
    const reelwright::TapeReport report = reelwright::ExamineTape(*image.Source);
    // A plain stream reads as the same bytes in memory do.
    if (image.Compressed == reelwright::Compression::None) {
        const reelwright::MemorySource memory(data, size);
        const reelwright::TapeReport direct = reelwright::ExamineTape(memory);
        if (direct.Records != report.Records || direct.TapeMarks != report.TapeMarks ||
            direct.FaultCount != report.FaultCount || direct.Files.size() != report.Files.size()) {
            __builtin_trap();
        }
    }
    return 0;
}
