#pragma once

// Reads tape images item by item: records, tape marks, erase gaps and the
// end-of-medium marker, each with its byte offset. The SimH framing is read
// with the pad byte after an odd record and without it (the form SimH calls
// E11) alike; the TPC, AWS and HET framings are read as well (format/simh.hpp),
// and DetectFraming tells from the bytes which one an image is in. An erase
// gap and half a gap are read over. Memory is bounded by the largest record
// actually present in the image, never by what a length word claims, and
// never past kMaxJoinedRecord: an AWS record joined from more blocks than
// that is reported as a damaged item and passed over, and the reading goes
// on after it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/simh.hpp"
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

// Trailing: bytes after the tape's logical end (two tape marks in a row,
// or the end-of-medium marker) that fit no item: stale data from an older,
// longer tape, or padding. Nothing after them is read either, but the tape
// before them is whole.
enum class ItemKind { Record, TapeMark, EraseGap, HalfGap, EndOfMedium, Damaged, Trailing };

struct TapeItem {
    ItemKind Kind = ItemKind::Damaged;
    std::uint64_t Offset = 0;
    std::uint32_t Length = 0;  // data bytes of a record
    bool ErrorFlag = false;    // bit 31 of the length word: the record is marked bad
    std::string Problem;       // what is wrong with a damaged item
};

// The longest record kept: the longest a SimH length word can name.
inline constexpr std::uint64_t kMaxJoinedRecord = simh::kLengthMask;

class TapeReader {
public:
    explicit TapeReader(const ByteSource& source, Framing framing = Framing::SimH)
        : m_source(source), m_framing(framing)
    {
    }
    [[nodiscard]] Framing ReadsFraming() const { return m_framing; }

    // The next item; false once the whole image has been read. After a
    // damaged item the rest of the image cannot be framed and is not read.
    [[nodiscard]] bool Next(TapeItem& item);

    // Goes on reading at `offset`, where an item begins; `previous` is the
    // length of the record before it (0 after a tape mark), which an AWS
    // block names.
    void Seek(std::uint64_t offset, std::uint32_t previous = 0)
    {
        m_at = offset;
        m_awsLast = previous;
        m_done = false;
        m_stopped = false;
        m_marksInRow = 0;
        m_sawEndOfMedium = false;
        Forget();
    }
    // Where the next item begins; once all is read, the image's size.
    [[nodiscard]] std::uint64_t At() const { return m_at; }
    // Forgets what the source last showed: another reader of the same
    // source has moved what it shows.
    void Forget()
    {
        m_seen = {};
        m_view = {};
    }

    // The data of the record just read, valid until the next item is read.
    // It is seen where the source holds it, without a copy, when it can be.
    [[nodiscard]] std::span<const std::uint8_t> Data() const { return m_view; }

    // Whether the reading stopped at bytes it could not frame (a damaged
    // or trailing item): the rest of the source was not read.
    [[nodiscard]] bool Stopped() const { return m_done && m_stopped; }

    // The whole, good records that follow in the stretch already in view,
    // up to `most` of them, each handed to `take` (its offset and data) as
    // Next would read it; stops at anything else (a tape mark, the end of
    // the stretch). How many were taken. In SimH's framing and E11's only;
    // Data() is then the last one's.
    template <typename Take>
    std::size_t TakeRecordsInView(std::size_t most, Take&& take)
    {
        if (m_framing > Framing::E11 || m_at < m_seenOffset) {
            return 0;
        }
        std::size_t taken = 0;
        const std::uint8_t* const seen = m_seen.data();
        const std::uint64_t seenEnd = m_seenOffset + m_seen.size();
        while (taken < most && m_at < seenEnd) {
            const std::uint8_t* here = seen + (m_at - m_seenOffset);
            const std::uint32_t length = WholeRecordAt(here, static_cast<std::size_t>(seenEnd - m_at));
            if (length == 0) {
                break;
            }
            m_sawPadded = m_sawPadded || length % 2 != 0;
            m_view = {here + simh::kWordSize, length};
            take(m_at, m_view);
            m_at += simh::FramedSize(length);
            ++taken;
        }
        if (taken != 0) {
            m_marksInRow = 0;
        }
        return taken;
    }

    // Which framings odd records were found in.
    [[nodiscard]] bool SawPadded() const { return m_sawPadded; }
    [[nodiscard]] bool SawUnpadded() const { return m_sawUnpadded; }

private:
    // The `count` bytes at `offset`, from the stretch of the source last
    // seen when they lie in it (most items do), else asked of the source.
    [[nodiscard]] const std::uint8_t* Peek(std::uint64_t offset, std::size_t count);
    [[nodiscard]] bool WordAt(std::uint64_t offset, std::uint32_t& value);
    // How many of the `most` bytes at `offset` the image has; a stream may
    // have moved what it shows to learn it.
    [[nodiscard]] std::uint64_t Left(std::uint64_t offset, std::uint64_t most)
    {
        const std::uint64_t left = m_source.Left(offset, most);
        m_seen = {};
        return left;
    }
    // A whole, good record at m_at in the stretch already in view.
    [[nodiscard]] bool TakeRecordInView(TapeItem& item);
    // The length of the whole, good record (in SimH's framing, its length
    // words alike) framed at `here`, of which `ahead` bytes are in view; 0
    // when there is none (a tape mark, a flag, a record not all in view).
    [[nodiscard]] static std::uint32_t WholeRecordAt(const std::uint8_t* here, std::size_t ahead)
    {
        const std::uint32_t length = ahead >= simh::kWordSize ? simh::DecodeWord(here) : 0;
        if (length - 1 >= simh::kLengthMask || simh::FramedSize(length) > ahead ||
            simh::DecodeWord(here + simh::kWordSize + simh::PaddedLength(length)) != length) {
            return 0;
        }
        return length;
    }
    // The record whose leading length word is `leading`, framed either way.
    [[nodiscard]] bool TakeRecord(TapeItem& item, std::uint32_t leading);
    // Reports `problem` at m_at; nothing after it can be framed.
    bool Damaged(TapeItem& item, std::string problem);
    // A tape mark or the end-of-medium marker was read.
    void NoteMarker(ItemKind kind)
    {
        if (kind == ItemKind::TapeMark) {
            ++m_marksInRow;
        } else if (kind == ItemKind::EndOfMedium) {
            m_sawEndOfMedium = true;
        }
    }
    // The next item in the TPC or the AWS framing.
    bool NextTpc(TapeItem& item);
    bool NextAws(TapeItem& item);
    // The data of a record of `length` bytes at `offset`, in view or read.
    bool TakeData(TapeItem& item, std::uint64_t offset, std::uint32_t length);
    // What is wrong with an AWS (or HET) block's flags where it stands, or nothing.
    [[nodiscard]] std::string AwsFlagsProblem(std::uint32_t flags, std::uint32_t length, bool first);
    // The HET record in view, decompressed (or a damaged item saying why).
    bool Unpack(TapeItem& item);

    const ByteSource& m_source;
    std::uint64_t m_at = 0;
    bool m_done = false;     // after a damaged item: nothing more is framed
    bool m_stopped = false;  // ... and it was one (not the end of the image)
    int m_marksInRow = 0;    // tape marks since the last record
    bool m_sawEndOfMedium = false;
    std::span<const std::uint8_t> m_seen;  // the source's bytes at m_seenOffset, as it last showed them
    std::uint64_t m_seenOffset = 0;
    std::vector<std::uint8_t> m_data;  // a record the source cannot show in place
    std::span<const std::uint8_t> m_view;
    bool m_sawPadded = false;
    bool m_sawUnpadded = false;
    Framing m_framing;
    std::uint32_t m_awsLast = 0;           // the data length of the AWS block before this one
    std::uint16_t m_hetMethod = 0;         // how the HET record in hand is compressed; 0: not
    std::vector<std::uint8_t> m_unpacked;  // a HET record decompressed
};

// Which framing the image's first items fit, tried in turn (SimH, AWS,
// HET, TPC: an uncompressed HET image is an AWS image) over up to a few hundred items: the first one read without
// damage, or read cleanly to the tape's logical end (bytes after it do not count). When none fits, SimH, with where
// each stopped fitting.
struct FramingTrial {
    Framing Tried = Framing::SimH;
    std::uint64_t StoppedAt = 0;  // the offset of the first item that did not fit
    std::string Problem;
};
struct DetectedFraming {
    Framing Found = Framing::SimH;
    bool Fits = true;
    std::vector<FramingTrial> Misfits;  // when none fits: each one tried
};
[[nodiscard]] DetectedFraming DetectFraming(const ByteSource& source);

// Where the image ends, once `reader` has read it through. A stream that
// no framing fits (`framingFits` false) is not read on to learn it (a pipe
// of noise need not end): its end is where the reading stopped. One that
// fitted is read to its end, to learn whether its compressed data is
// whole; nothing when `interrupted` stops that.
[[nodiscard]] std::optional<std::uint64_t> EndOfImage(const ByteSource& source, const TapeReader& reader,
                                                      bool framingFits, const std::function<bool()>& interrupted);

}  // namespace reelwright
