#include "examine/image_stream.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#ifdef REELWRIGHT_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef REELWRIGHT_HAVE_BZIP2
#include <bzlib.h>
#endif
#ifdef REELWRIGHT_HAVE_LZMA
#include <lzma.h>
#endif
#ifdef REELWRIGHT_HAVE_ZSTD
#include <zstd.h>
#include <zstd_errors.h>
#endif

#include "platform/files.hpp"

namespace reelwright {

// ----------------------------------------------------------- StreamSource

namespace {

// What a stream is read in at least: large enough that a pipe or a
// decompressor is asked seldom, small enough to stay in the caches.
constexpr std::size_t kPiece = std::size_t {256} * 1024;

// The most memory a decompressor is let take for its dictionary or window:
// four times any xz preset's dictionary and twice zstd's default window,
// so that no header a stream carries can make the reading take more.
[[maybe_unused]] constexpr std::uint64_t kDecompressionLimit = std::uint64_t {256} << 20;

// Why data that needs `needed` bytes (0: not known) is not decompressed:
// past the limit, or (`overLimit` false) more than the system gave.
[[maybe_unused]] std::string NeedsMemory(const char* name, std::uint64_t needed, bool overLimit)
{
    constexpr std::uint64_t kMiB = std::uint64_t {1} << 20;
    const std::string amount =
        needed == 0 ? "more memory than it may have" : std::to_string((needed + kMiB - 1) / kMiB) + " MiB";
    if (overLimit) {
        return "the " + std::string(name) + " data needs " + amount + " to decompress, more than the limit of " +
               std::to_string(kDecompressionLimit / kMiB) + " MiB: decompress it first";
    }
    return "the " + std::string(name) + " data needs " + amount +
           " to decompress, which the system did not give: decompress it first";
}

}  // namespace

StreamSource::StreamSource(std::unique_ptr<ByteStream> stream) : m_stream(std::move(stream)) {}

void StreamSource::Hold(std::uint64_t offset) const
{
    m_held = true;
    m_heldFrom = std::max(offset, m_base);
}

std::uint64_t StreamSource::Fill(std::uint64_t offset, std::uint64_t least) const
{
    if (offset < m_base) {
        m_dropped = "the image was read on past offset " + std::to_string(offset) + ", which is not kept";
        return 0;
    }
    // The bytes before where the readers have passed (and before the place
    // held) are dropped.
    const std::uint64_t keepFrom = std::min({offset, m_passed, m_held ? m_heldFrom : UINT64_MAX});
    const std::uint64_t drop = std::min<std::uint64_t>(keepFrom - m_base, m_end - m_begin);
    m_begin += static_cast<std::size_t>(drop);
    m_base += drop;
    if (m_begin == m_end) {
        m_begin = m_end = 0;
    }
    // A place beyond the bytes read: those before it are read and dropped.
    while (m_base < keepFrom && !m_ended) {
        if (m_buffer.size() < kPiece) {
            m_buffer.resize(kPiece);
        }
        const std::size_t got = m_stream->Read(m_buffer.data(), std::min<std::uint64_t>(kPiece, keepFrom - m_base));
        m_ended = got == 0;
        m_base += got;
    }
    if (m_base < keepFrom) {
        return 0;
    }
    const std::uint64_t skipped = offset - m_base;
    const std::uint64_t need = skipped + least;
    while (m_end - m_begin < need && !m_ended) {
        if (m_buffer.size() - m_end < kPiece) {
            // Room at the back: the kept bytes move to the front, and the
            // buffer grows when they need more room than it has.
            if (m_begin != 0 && m_end > m_begin) {  // (an empty buffer has no place to move from)
                std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            }
            m_end -= m_begin;
            m_begin = 0;
            const std::uint64_t wanted = std::max<std::uint64_t>(need, m_end) + kPiece;
            if (m_buffer.size() < wanted) {
                m_buffer.resize(std::max<std::uint64_t>(wanted, m_buffer.size() * 2));
            }
        }
        const std::size_t got = m_stream->Read(m_buffer.data() + m_end, m_buffer.size() - m_end);
        m_ended = got == 0;
        m_end += got;
    }
    const std::uint64_t there = m_end - m_begin;
    return there > skipped ? there - skipped : 0;
}

std::uint64_t StreamSource::Left(std::uint64_t offset, std::uint64_t most) const
{
    return std::min(most, Fill(offset, most));
}

std::optional<std::uint64_t> StreamSource::End(std::uint64_t from, const std::function<bool()>& interrupted) const
{
    // Read through in pieces, none kept.
    std::uint64_t at = from;
    while (!m_ended || m_end > m_begin) {
        if (interrupted && interrupted()) {
            return std::nullopt;
        }
        Passed(at);
        const std::uint64_t there = Fill(at, kPiece);
        if (there == 0) {
            break;
        }
        at += there;
    }
    return std::max(at, m_base + (m_end - m_begin));
}

std::span<const std::uint8_t> StreamSource::ViewFrom(std::uint64_t offset, std::size_t least) const
{
    const std::uint64_t there = Fill(offset, least);
    if (there < least || there == 0) {
        return {};
    }
    return {m_buffer.data() + m_begin + (offset - m_base), static_cast<std::size_t>(there)};
}

bool StreamSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    if (count == 0) {
        return true;
    }
    const std::span<const std::uint8_t> bytes = ViewFrom(offset, count);
    if (bytes.size() < count) {
        return false;
    }
    std::memcpy(destination, bytes.data(), count);
    return true;
}

std::string StreamSource::Remark() const
{
    return m_stream->Remark();
}

std::string StreamSource::Failure() const
{
    std::string failure = m_stream->Failure();
    return failure.empty() ? m_dropped : failure;
}

std::size_t MemoryStream::Read(std::uint8_t* destination, std::size_t most)
{
    const std::size_t count = std::min({most, m_piece, m_bytes.size()});
    if (count != 0) {
        std::memcpy(destination, m_bytes.data(), count);
    }
    m_bytes = m_bytes.subspan(count);
    return count;
}

// ---------------------------------------------------------- decompressors

namespace {

// A decompressor's frame of work: compressed bytes in from the stream
// below, plain bytes out. Concatenated members (frames, streams) are read
// one after another, as the command-line tools read them.
class Decompressor : public ByteStream {
public:
    Decompressor(std::unique_ptr<ByteStream> raw, const char* name) : m_raw(std::move(raw)), m_name(name) {}

    std::size_t Read(std::uint8_t* destination, std::size_t most) final
    {
        Output out {destination, most};
        while (out.Left == most && !m_over) {
            if (m_inLeft == 0 && !m_rawEnded) {
                m_inLeft = m_raw->Read(m_in.data(), m_in.size());
                m_inAt = m_in.data();
                m_rawEnded = m_inLeft == 0;
            }
            if (m_rawEnded && m_inLeft == 0) {
                if (const std::string failure = m_raw->Failure(); !failure.empty()) {
                    Fail(failure);
                    break;
                }
                if (m_between) {  // the end, after a whole member
                    m_over = true;
                    break;
                }
            }
            if (m_between && TakesZeroPadding() && m_inLeft != 0 && *m_inAt == 0) {
                // Zeros after the last member, as tapes and block devices pad
                // a file: passed over, as gzip does, and said.
                PassZeros();
                break;
            }
            if (m_between) {  // more bytes after a whole member: the next one
                if (!Restart()) {
                    Fail("its decompressor cannot start again");
                    break;
                }
                m_between = false;
            }
            const std::size_t had = out.Left;
            std::string why;
            const Step step = Decode(out, m_rawEnded, why);
            if (step == Step::Failed) {
                Fail("the " + std::string(m_name) + " data is corrupt" + (why.empty() ? "" : " (" + why + ")"));
                break;
            }
            if (step == Step::Refused) {
                Fail(why);
                break;
            }
            m_between = step == Step::MemberEnded;
            if (!m_between && m_rawEnded && m_inLeft == 0 && out.Left == had) {
                Fail("the " + std::string(m_name) + " data ends early: the image is cut short");
                break;
            }
        }
        return most - out.Left;
    }

    [[nodiscard]] std::string Failure() const final { return m_failure; }
    [[nodiscard]] std::string Remark() const final { return m_remark; }
    [[nodiscard]] std::optional<std::uint64_t> FileBytesRead() const final { return m_raw->FileBytesRead(); }

protected:
    struct Output {
        std::uint8_t* At;
        std::size_t Left;
    };
    // Refused: whole data this build will not decompress (`why` says why).
    enum class Step { Going, MemberEnded, Failed, Refused };
    // Decodes from the input at m_inAt (m_inLeft bytes) into `out`, moving
    // both on; `finishing`: no input follows what there is.
    virtual Step Decode(Output& out, bool finishing, std::string& why) = 0;
    // Ready for another member.
    virtual bool Restart() = 0;
    // Whether zero bytes after the last member are padding, not data.
    [[nodiscard]] virtual bool TakesZeroPadding() const { return false; }

    const std::uint8_t* m_inAt = nullptr;
    std::size_t m_inLeft = 0;

private:
    void Fail(std::string failure)
    {
        m_failure = std::move(failure);
        m_over = true;
    }

    // Reads the zeros after the last member to the stream's end; anything
    // else there is no padding, and no member either.
    void PassZeros()
    {
        std::uint64_t zeros = 0;
        for (;;) {
            while (m_inLeft != 0 && *m_inAt == 0) {
                ++m_inAt;
                --m_inLeft;
                ++zeros;
            }
            if (m_inLeft != 0) {
                Fail("the " + std::string(m_name) + " data is followed by bytes that are neither " + m_name +
                     " data nor zero padding");
                return;
            }
            m_inLeft = m_raw->Read(m_in.data(), m_in.size());
            m_inAt = m_in.data();
            if (m_inLeft == 0) {
                break;
            }
        }
        if (const std::string failure = m_raw->Failure(); !failure.empty()) {
            Fail(failure);
            return;
        }
        m_rawEnded = true;
        m_over = true;
        m_remark = std::to_string(zeros) + " zero byte(s) after the " + m_name + " data, passed over as padding";
    }

    std::unique_ptr<ByteStream> m_raw;
    const char* m_name;
    std::array<std::uint8_t, std::size_t {128} * 1024> m_in {};
    bool m_rawEnded = false;
    bool m_between = false;  // a member ended; another may follow
    bool m_over = false;
    std::string m_failure;
    std::string m_remark;
};

#ifdef REELWRIGHT_HAVE_ZLIB
class GzipStream final : public Decompressor {
public:
    explicit GzipStream(std::unique_ptr<ByteStream> raw) : Decompressor(std::move(raw), "gzip")
    {
        m_ready = inflateInit2(&m_z, 16 + MAX_WBITS) == Z_OK;  // gzip headers only
    }
    ~GzipStream() override
    {
        if (m_ready) {
            inflateEnd(&m_z);
        }
    }
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

private:
    Step Decode(Output& out, bool /*finishing*/, std::string& why) override
    {
        if (!m_ready) {
            why = "zlib cannot start";
            return Step::Failed;
        }
        // Pieces of at most 1 GiB: zlib counts in unsigned int.
        constexpr std::size_t kMost = std::size_t {1} << 30;
        m_z.next_in = const_cast<Bytef*>(m_inAt);  // zlib's interface, older than const
        m_z.avail_in = static_cast<uInt>(std::min(m_inLeft, kMost));
        m_z.next_out = out.At;
        m_z.avail_out = static_cast<uInt>(std::min(out.Left, kMost));
        const uInt inBefore = m_z.avail_in;
        const uInt outBefore = m_z.avail_out;
        const int result = inflate(&m_z, Z_NO_FLUSH);
        m_inAt += inBefore - m_z.avail_in;
        m_inLeft -= inBefore - m_z.avail_in;
        out.At += outBefore - m_z.avail_out;
        out.Left -= outBefore - m_z.avail_out;
        if (result == Z_STREAM_END) {
            return Step::MemberEnded;
        }
        if (result == Z_OK || result == Z_BUF_ERROR) {
            return Step::Going;
        }
        why = m_z.msg != nullptr ? m_z.msg : "zlib error " + std::to_string(result);
        return Step::Failed;
    }
    bool Restart() override { return m_ready && inflateReset(&m_z) == Z_OK; }
    [[nodiscard]] bool TakesZeroPadding() const override { return true; }

    z_stream m_z {};
    bool m_ready = false;
};
#endif

#ifdef REELWRIGHT_HAVE_BZIP2
class Bzip2Stream final : public Decompressor {
public:
    explicit Bzip2Stream(std::unique_ptr<ByteStream> raw) : Decompressor(std::move(raw), "bzip2")
    {
        m_ready = BZ2_bzDecompressInit(&m_s, 0, 0) == BZ_OK;
    }
    ~Bzip2Stream() override
    {
        if (m_ready) {
            BZ2_bzDecompressEnd(&m_s);
        }
    }
    Bzip2Stream(const Bzip2Stream&) = delete;
    Bzip2Stream& operator=(const Bzip2Stream&) = delete;

private:
    Step Decode(Output& out, bool /*finishing*/, std::string& why) override
    {
        if (!m_ready) {
            why = "libbz2 cannot start";
            return Step::Failed;
        }
        constexpr std::size_t kMost = std::size_t {1} << 30;
        m_s.next_in = const_cast<char*>(reinterpret_cast<const char*>(m_inAt));  // libbz2's interface
        m_s.avail_in = static_cast<unsigned>(std::min(m_inLeft, kMost));
        m_s.next_out = reinterpret_cast<char*>(out.At);
        m_s.avail_out = static_cast<unsigned>(std::min(out.Left, kMost));
        const unsigned inBefore = m_s.avail_in;
        const unsigned outBefore = m_s.avail_out;
        const int result = BZ2_bzDecompress(&m_s);
        m_inAt += inBefore - m_s.avail_in;
        m_inLeft -= inBefore - m_s.avail_in;
        out.At += outBefore - m_s.avail_out;
        out.Left -= outBefore - m_s.avail_out;
        if (result == BZ_STREAM_END) {
            return Step::MemberEnded;
        }
        if (result == BZ_OK) {
            return Step::Going;
        }
        why = "libbz2 error " + std::to_string(result);
        return Step::Failed;
    }
    bool Restart() override
    {
        BZ2_bzDecompressEnd(&m_s);
        m_s = {};
        m_ready = BZ2_bzDecompressInit(&m_s, 0, 0) == BZ_OK;
        return m_ready;
    }

    bz_stream m_s {};
    bool m_ready = false;
};
#endif

#ifdef REELWRIGHT_HAVE_LZMA
class XzStream final : public Decompressor {
public:
    explicit XzStream(std::unique_ptr<ByteStream> raw) : Decompressor(std::move(raw), "xz")
    {
        // Concatenated streams and their padding read as one, as xz does;
        // a dictionary up to the limit is taken (every preset's, and four
        // times more), a larger one refused in words that say so.
        m_ready = lzma_stream_decoder(&m_s, kDecompressionLimit, LZMA_CONCATENATED) == LZMA_OK;
    }
    ~XzStream() override { lzma_end(&m_s); }
    XzStream(const XzStream&) = delete;
    XzStream& operator=(const XzStream&) = delete;

private:
    Step Decode(Output& out, bool finishing, std::string& why) override
    {
        if (!m_ready) {
            why = "liblzma cannot start";
            return Step::Failed;
        }
        m_s.next_in = m_inAt;
        m_s.avail_in = m_inLeft;
        m_s.next_out = out.At;
        m_s.avail_out = out.Left;
        const lzma_ret result = lzma_code(&m_s, finishing ? LZMA_FINISH : LZMA_RUN);
        m_inAt = m_s.next_in;
        m_inLeft = m_s.avail_in;
        out.At = m_s.next_out;
        out.Left = m_s.avail_out;
        if (result == LZMA_STREAM_END) {
            return Step::MemberEnded;
        }
        if (result == LZMA_OK || result == LZMA_BUF_ERROR) {
            return Step::Going;
        }
        if (result == LZMA_MEMLIMIT_ERROR || result == LZMA_MEM_ERROR) {
            why = NeedsMemory("xz", lzma_memusage(&m_s), result == LZMA_MEMLIMIT_ERROR);
            return Step::Refused;
        }
        why = result == LZMA_FORMAT_ERROR ? "not the xz format"
                                          : "liblzma error " + std::to_string(static_cast<int>(result));
        return Step::Failed;
    }
    bool Restart() override { return false; }  // one decoder reads every stream

    lzma_stream m_s = LZMA_STREAM_INIT;
    bool m_ready = false;
};
#endif

#ifdef REELWRIGHT_HAVE_ZSTD
class ZstdStream final : public Decompressor {
public:
    explicit ZstdStream(std::unique_ptr<ByteStream> raw)
        : Decompressor(std::move(raw), "zstd"), m_z(ZSTD_createDStream())
    {
        // Windows up to the limit (zstd --long=28), not only the default
        // 128 MiB; a larger one (zstd --long=31) is refused in words that
        // say how much it needs, as zstd itself refuses it unless told.
        if (m_z != nullptr) {
            (void)ZSTD_DCtx_setParameter(m_z, ZSTD_d_windowLogMax, kWindowLogMax);
        }
    }
    ~ZstdStream() override { ZSTD_freeDStream(m_z); }
    ZstdStream(const ZstdStream&) = delete;
    ZstdStream& operator=(const ZstdStream&) = delete;

private:
    Step Decode(Output& out, bool /*finishing*/, std::string& why) override
    {
        if (m_z == nullptr) {
            why = "libzstd cannot start";
            return Step::Failed;
        }
        ZSTD_inBuffer in {m_inAt, m_inLeft, 0};
        ZSTD_outBuffer to {out.At, out.Left, 0};
        const std::size_t result = ZSTD_decompressStream(m_z, &to, &in);
        // The frame's first bytes, kept to tell its window should it be refused.
        const std::size_t kept = std::min(in.pos, m_head.size() - m_headBytes);
        std::copy_n(m_inAt, kept, m_head.data() + m_headBytes);
        m_headBytes += kept;
        m_inAt += in.pos;
        m_inLeft -= in.pos;
        out.At += to.pos;
        out.Left -= to.pos;
        if (ZSTD_isError(result) != 0) {
            if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge ||
                ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) {
                why = NeedsMemory("zstd", WindowOf(m_head.data(), m_headBytes),
                                  ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge);
                return Step::Refused;
            }
            why = ZSTD_getErrorName(result);
            return Step::Failed;
        }
        // 0: a frame is whole and all of it given out.
        return result == 0 ? Step::MemberEnded : Step::Going;
    }
    bool Restart() override  // the next frame follows in the same context
    {
        m_headBytes = 0;
        return true;
    }

    // The window a frame that starts at `frame` declares, or 0.
    static std::uint64_t WindowOf(const std::uint8_t* frame, std::size_t size)
    {
        constexpr std::size_t kDescriptor = 4;  // after the magic number
        if (size <= kDescriptor + 1 || (frame[kDescriptor] & 0x20) != 0) {
            return 0;  // cut short, or a single segment: no window descriptor
        }
        const std::uint8_t window = frame[kDescriptor + 1];
        const std::uint64_t base = std::uint64_t {1} << (10 + (window >> 3));
        return base + (base / 8) * (window & 7);
    }

    static constexpr int kWindowLogMax = 28;  // 256 MiB: the limit
    ZSTD_DStream* m_z;
    std::array<std::uint8_t, 6> m_head {};  // the magic number, the frame's descriptor, its window
    std::size_t m_headBytes = 0;
};
#endif

// The bytes read to learn the compression, then the rest of the stream.
class PrefixedStream final : public ByteStream {
public:
    PrefixedStream(std::vector<std::uint8_t> prefix, std::unique_ptr<ByteStream> rest)
        : m_prefix(std::move(prefix)), m_rest(std::move(rest))
    {
    }
    std::size_t Read(std::uint8_t* destination, std::size_t most) override
    {
        if (m_at < m_prefix.size()) {
            const std::size_t count = std::min(most, m_prefix.size() - m_at);
            std::memcpy(destination, m_prefix.data() + m_at, count);
            m_at += count;
            return count;
        }
        return m_rest->Read(destination, most);
    }
    [[nodiscard]] std::string Failure() const override { return m_rest->Failure(); }
    [[nodiscard]] std::string Remark() const override { return m_rest->Remark(); }
    [[nodiscard]] std::optional<std::uint64_t> FileBytesRead() const override { return m_rest->FileBytesRead(); }

private:
    std::vector<std::uint8_t> m_prefix;
    std::size_t m_at = 0;
    std::unique_ptr<ByteStream> m_rest;
};

// An open file, a pipe or standard input, read in order.
class FileStream final : public ByteStream {
public:
    explicit FileStream(ReadOnlyFile file) : m_file(std::move(file)) {}
    std::size_t Read(std::uint8_t* destination, std::size_t most) override
    {
        if (!m_failure.empty()) {
            return 0;
        }
        const Result<std::size_t> read = m_file.ReadNext(destination, most);
        if (!read) {
            m_failure = "reading it failed: " + ErrorText(read.Code());
            return 0;
        }
        m_read += read.Value();
        return read.Value();
    }
    [[nodiscard]] std::string Failure() const override { return m_failure; }
    [[nodiscard]] std::optional<std::uint64_t> FileBytesRead() const override { return m_read; }

private:
    ReadOnlyFile m_file;
    std::string m_failure;
    std::uint64_t m_read = 0;
};

// The longest magic number looked for.
constexpr std::size_t kMagicBytes = 6;

}  // namespace

const char* CompressionName(Compression compression)
{
    switch (compression) {
        case Compression::Gzip:
            return "gzip";
        case Compression::Bzip2:
            return "bzip2";
        case Compression::Xz:
            return "xz";
        case Compression::Zstd:
            return "zstd";
        case Compression::None:
            break;
    }
    return "none";
}

Compression CompressionOf(std::span<const std::uint8_t> first)
{
    const auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        return first.size() >= magic.size() && std::equal(magic.begin(), magic.end(), first.begin());
    };
    if (starts({0x1F, 0x8B})) {
        return Compression::Gzip;
    }
    // "BZh" and the block size, '1' to '9'.
    if (starts({'B', 'Z', 'h'}) && first.size() >= 4 && first[3] >= '1' && first[3] <= '9') {
        return Compression::Bzip2;
    }
    if (starts({0xFD, '7', 'z', 'X', 'Z', 0x00})) {
        return Compression::Xz;
    }
    if (starts({0x28, 0xB5, 0x2F, 0xFD})) {
        return Compression::Zstd;
    }
    return Compression::None;
}

bool CompressionBuiltIn(Compression compression)
{
    // Each compression this build reads, beside None.
    constexpr bool kBuiltIn[] = {
        true,
#ifdef REELWRIGHT_HAVE_ZLIB
        true,
#else
        false,
#endif
#ifdef REELWRIGHT_HAVE_BZIP2
        true,
#else
        false,
#endif
#ifdef REELWRIGHT_HAVE_LZMA
        true,
#else
        false,
#endif
#ifdef REELWRIGHT_HAVE_ZSTD
        true,
#else
        false,
#endif
    };
    return kBuiltIn[static_cast<std::size_t>(compression)];
}

std::unique_ptr<ByteStream> Decompressing(Compression compression, std::unique_ptr<ByteStream> raw)
{
    switch (compression) {
        case Compression::None:
            return raw;
#ifdef REELWRIGHT_HAVE_ZLIB
        case Compression::Gzip:
            return std::make_unique<GzipStream>(std::move(raw));
#endif
#ifdef REELWRIGHT_HAVE_BZIP2
        case Compression::Bzip2:
            return std::make_unique<Bzip2Stream>(std::move(raw));
#endif
#ifdef REELWRIGHT_HAVE_LZMA
        case Compression::Xz:
            return std::make_unique<XzStream>(std::move(raw));
#endif
#ifdef REELWRIGHT_HAVE_ZSTD
        case Compression::Zstd:
            return std::make_unique<ZstdStream>(std::move(raw));
#endif
        default:
            break;
    }
    return nullptr;
}

OpenedImage OpenStreamImage(std::unique_ptr<ByteStream> stream)
{
    OpenedImage image;
    image.Stream = true;
    std::vector<std::uint8_t> first(kMagicBytes);
    std::size_t got = 0;
    while (got < first.size()) {
        const std::size_t read = stream->Read(first.data() + got, first.size() - got);
        if (read == 0) {
            break;
        }
        got += read;
    }
    first.resize(got);
    image.Compressed = CompressionOf(first);
    if (!CompressionBuiltIn(image.Compressed)) {
        image.Problem = std::string("the image is compressed with ") + CompressionName(image.Compressed) +
                        ", which this build does not read (decompress it first)";
        return image;
    }
    image.Source = std::make_unique<StreamSource>(
        Decompressing(image.Compressed, std::make_unique<PrefixedStream>(std::move(first), std::move(stream))));
    return image;
}

OpenedImage OpenImage(const std::string& path)
{
    ReadOnlyFile file;
    if (path == "-") {
        if (const Status opened = file.OpenStandardInput(); !opened) {
            OpenedImage image;
            image.Error = opened.Code();
            return image;
        }
        return OpenStreamImage(std::make_unique<FileStream>(std::move(file)));
    }
    const Status opened = file.Open(path);
    if (!opened && opened.Code() == kNotSeekable && file.IsOpen()) {  // a pipe: read in order
        return OpenStreamImage(std::make_unique<FileStream>(std::move(file)));
    }
    if (!opened) {
        OpenedImage image;
        image.Error = opened.Code();
        return image;
    }
    std::array<std::uint8_t, kMagicBytes> first {};
    const std::size_t looked = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), first.size()));
    if (looked != 0 && file.ReadAt(0, first.data(), looked).Ok() &&
        CompressionOf({first.data(), looked}) != Compression::None) {
        // Compressed: read in order from the start, through a file of its own.
        ReadOnlyFile again;
        if (const Status reopened = again.Open(path); !reopened) {
            OpenedImage image;
            image.Error = reopened.Code();
            return image;
        }
        const std::uint64_t size = again.Size();
        OpenedImage image = OpenStreamImage(std::make_unique<FileStream>(std::move(again)));
        image.FileSize = size;
        return image;
    }
    OpenedImage image;
    auto source = std::make_unique<FileSource>(path);
    image.Error = source->Error();
    if (image.Error == 0) {
        image.Source = std::move(source);
    }
    return image;
}

}  // namespace reelwright
