#pragma once

// Tape images read in one pass, forward: an image on a pipe or on standard
// input, and images compressed with gzip, bzip2, xz or zstd (told by their
// first bytes, whatever the file's name), decompressed as they are read.
// OpenImage opens any of them, or a plain file to be read at any offset.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "examine/tape_reader.hpp"

namespace reelwright {

// Bytes read in order, once.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Up to `most` bytes; 0 only at the end, or when the stream failed (then
    // Failure says why).
    [[nodiscard]] virtual std::size_t Read(std::uint8_t* destination, std::size_t most) = 0;
    [[nodiscard]] virtual std::string Failure() const = 0;
    // What is worth knowing of a stream read whole (padding passed over).
    [[nodiscard]] virtual std::string Remark() const { return {}; }
    // The bytes read so far from the file (or pipe) at the bottom of the
    // stream; nothing where not counted.
    [[nodiscard]] virtual std::optional<std::uint64_t> FileBytesRead() const { return std::nullopt; }
};

// A stream read as an image: it keeps the bytes from where its readers
// last stood (or from where one is held) on, and drops those before.
class StreamSource final : public ByteSource {
public:
    // How far a reader may look ahead and come back.
    static constexpr std::uint64_t kLookAhead = std::uint64_t {64} << 20;

    explicit StreamSource(std::unique_ptr<ByteStream> stream);

    [[nodiscard]] std::uint64_t Left(std::uint64_t offset, std::uint64_t most) const override;
    [[nodiscard]] std::optional<std::uint64_t> End(std::uint64_t from,
                                                   const std::function<bool()>& interrupted = {}) const override;
    [[nodiscard]] bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) const override;
    [[nodiscard]] std::span<const std::uint8_t> ViewFrom(std::uint64_t offset, std::size_t least) const override;
    [[nodiscard]] std::string Failure() const override;
    [[nodiscard]] std::string Remark() const override;
    [[nodiscard]] std::optional<std::uint64_t> FileBytesRead() const override { return m_stream->FileBytesRead(); }
    [[nodiscard]] std::uint64_t LookAhead() const override { return kLookAhead; }
    void Hold(std::uint64_t offset) const override;
    // The reader that comes back after a hold starts from the place held.
    void Release() const override
    {
        m_held = false;
        m_passed = std::min(m_passed, m_heldFrom);
    }
    // Readers take turns: the one reading now says where it stands.
    void Passed(std::uint64_t offset) const override { m_passed = offset; }

private:
    // The bytes from `offset` on, at least `least` of them unless the
    // stream ends first: how many are there (0 when `offset` was dropped).
    std::uint64_t Fill(std::uint64_t offset, std::uint64_t least) const;

    std::unique_ptr<ByteStream> m_stream;
    mutable std::vector<std::uint8_t> m_buffer;
    mutable std::size_t m_begin = 0;   // the first byte kept in m_buffer
    mutable std::size_t m_end = 0;     // one past the last
    mutable std::uint64_t m_base = 0;  // the image offset of m_buffer[m_begin]
    mutable bool m_ended = false;
    mutable bool m_held = false;
    mutable std::uint64_t m_heldFrom = 0;
    mutable std::uint64_t m_passed = 0;  // no reader comes back before this
    mutable std::string m_dropped;       // a reader asked for bytes already dropped
};

enum class Compression { None, Gzip, Bzip2, Xz, Zstd };

[[nodiscard]] const char* CompressionName(Compression compression);
// The compression an image's first bytes show.
[[nodiscard]] Compression CompressionOf(std::span<const std::uint8_t> first);
// Whether this build reads images so compressed.
[[nodiscard]] bool CompressionBuiltIn(Compression compression);
// The bytes of `raw` decompressed (`raw` itself for Compression::None);
// null when this build does not read that compression.
[[nodiscard]] std::unique_ptr<ByteStream> Decompressing(Compression compression, std::unique_ptr<ByteStream> raw);

// Bytes in memory read as a stream, in pieces of at most `piece` bytes.
class MemoryStream final : public ByteStream {
public:
    MemoryStream(std::span<const std::uint8_t> bytes, std::size_t piece = SIZE_MAX) : m_bytes(bytes), m_piece(piece) {}
    [[nodiscard]] std::size_t Read(std::uint8_t* destination, std::size_t most) override;
    [[nodiscard]] std::string Failure() const override { return {}; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_piece;
};

struct OpenedImage {
    std::unique_ptr<ByteSource> Source;  // null when it cannot be read
    int Error = 0;                       // why it cannot be opened
    std::string Problem;                 // why it cannot be read otherwise
    Compression Compressed = Compression::None;
    bool Stream = false;         // read forward once (compressed, a pipe, standard input)
    std::uint64_t FileSize = 0;  // the size of a regular file below the stream (a compressed image); 0: none
};

// Opens the image `path` names, "-" for standard input.
[[nodiscard]] OpenedImage OpenImage(const std::string& path);
// The image `stream` holds, compressed or not, read forward once.
[[nodiscard]] OpenedImage OpenStreamImage(std::unique_ptr<ByteStream> stream);

}  // namespace reelwright
