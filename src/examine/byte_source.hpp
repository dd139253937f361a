#pragma once

// Where an image's bytes come from, for the framing readers: a file, bytes
// in memory, or a stream (examine/image_stream.hpp).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace reelwright {

// Where an image's bytes come from: a file read at any offset, bytes in
// memory, or a stream (a pipe, a decompressor) read forward once, which
// keeps only the bytes from where its readers stand (or from where one is
// held) on.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // How many of the `most` bytes from `offset` on the image has: fewer
    // only where it ends (or a stream could not be read further).
    [[nodiscard]] virtual std::uint64_t Left(std::uint64_t offset, std::uint64_t most) const = 0;
    // The image's size: a stream reads on from `from` to its end to learn
    // it, keeping none of those bytes, and stops (nothing if it has not
    // read to the end) when `interrupted` says so.
    [[nodiscard]] virtual std::optional<std::uint64_t> End(std::uint64_t from,
                                                           const std::function<bool()>& interrupted = {}) const = 0;
    // Reads `count` bytes at `offset`; false if they are not all there.
    [[nodiscard]] virtual bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) const = 0;
    // The bytes from `offset` on, as far as they already stand in memory
    // together, at least `least` of them; valid until the next call on this
    // source. Empty when that many cannot be had so (not all there, or more
    // than the source holds in memory at once).
    [[nodiscard]] virtual std::span<const std::uint8_t> ViewFrom(std::uint64_t offset, std::size_t least) const = 0;

    // Why a stream stopped before its end (a cut or corrupt compressed
    // image, a failed read), or nothing.
    [[nodiscard]] virtual std::string Failure() const { return {}; }
    // What is worth knowing of a stream read whole, though no failure
    // (zero padding after compressed data), or nothing.
    [[nodiscard]] virtual std::string Remark() const { return {}; }
    // How many bytes of the file below have been read so far: for a
    // compressed image its compressed bytes, which tell how far the reading
    // is when only the file's size is known. Nothing where not counted.
    [[nodiscard]] virtual std::optional<std::uint64_t> FileBytesRead() const { return std::nullopt; }
    // How far a reader may look ahead of the others and come back: without
    // bound where any offset can be read again; a stream keeps what lies
    // between, so that is bounded.
    [[nodiscard]] virtual std::uint64_t LookAhead() const { return UINT64_MAX; }
    // A stream keeps its bytes from `offset` on until Release, for a reader
    // that will come back there; others read any offset again anyway.
    virtual void Hold(std::uint64_t /*offset*/) const {}
    virtual void Release() const {}
    // A reader will not come back before `offset`: a stream may drop what
    // lies before it.
    virtual void Passed(std::uint64_t /*offset*/) const {}

    // The `count` bytes at `offset` where they stand in memory, as above, or
    // nothing.
    [[nodiscard]] const std::uint8_t* View(std::uint64_t offset, std::size_t count) const
    {
        const std::span<const std::uint8_t> bytes = ViewFrom(offset, count);
        return bytes.empty() && count > 0 ? nullptr : bytes.data();
    }
};

// Keeps a source's bytes from an offset on while it lives.
class HeldSource {
public:
    HeldSource(const ByteSource& source, std::uint64_t offset) : m_source(source) { m_source.Hold(offset); }
    ~HeldSource() { m_source.Release(); }
    HeldSource(const HeldSource&) = delete;
    HeldSource& operator=(const HeldSource&) = delete;

private:
    const ByteSource& m_source;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path);
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // 0, or the error number of the failed opening.
    [[nodiscard]] int Error() const { return m_error; }
    [[nodiscard]] std::uint64_t Size() const { return m_error == 0 ? m_file.Size() : 0; }
    [[nodiscard]] std::uint64_t Left(std::uint64_t offset, std::uint64_t most) const override
    {
        return offset >= Size() ? 0 : std::min(most, Size() - offset);
    }
    [[nodiscard]] std::optional<std::uint64_t> End(std::uint64_t /*from*/,
                                                   const std::function<bool()>& /*interrupted*/ = {}) const override
    {
        return Size();
    }
    [[nodiscard]] bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) const override;
    [[nodiscard]] std::span<const std::uint8_t> ViewFrom(std::uint64_t offset, std::size_t least) const override;

private:
    ReadOnlyFile m_file;
    int m_error = 0;
    // Reads go through one window of the file, as the reader moves forward
    // in small steps (a length word, the data, a length word).
    mutable std::vector<std::uint8_t> m_window;
    mutable std::uint64_t m_windowOffset = 0;
    mutable std::size_t m_windowBytes = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    [[nodiscard]] std::uint64_t Size() const { return m_size; }
    [[nodiscard]] std::uint64_t Left(std::uint64_t offset, std::uint64_t most) const override
    {
        return offset >= m_size ? 0 : std::min<std::uint64_t>(most, m_size - offset);
    }
    [[nodiscard]] std::optional<std::uint64_t> End(std::uint64_t /*from*/,
                                                   const std::function<bool()>& /*interrupted*/ = {}) const override
    {
        return m_size;
    }
    [[nodiscard]] bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) const override;
    [[nodiscard]] std::span<const std::uint8_t> ViewFrom(std::uint64_t offset, std::size_t least) const override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

}  // namespace reelwright
