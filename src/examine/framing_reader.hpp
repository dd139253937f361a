#pragma once

// One reader per framing, behind one interface: each turns an image's bytes
// into items (records, tape marks, erase gaps, the end-of-medium marker and
// damage, each with its byte offset) as its framing lays them out. What
// every framing shares stands here: where the reading is, the stretch of
// the source in view, the record in hand, and the rule for the tape's end.
//
// The end rule is one for every framing: bytes after the tape's logical end
// (two tape marks in a row, or the end-of-medium marker) that no item of the
// framing can start at are left over (Trailing); an item that starts there
// and is cut off by the image's end is damage, wherever it stands.
//
// Memory is bounded by the largest record actually present in the image,
// never by what a length word or a chain of blocks claims, and never past
// kMaxJoinedRecord: a longer record is reported as a damaged item and passed
// over, and the reading goes on after it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "examine/byte_source.hpp"
#include "format/simh.hpp"

namespace reelwright {

// Trailing: bytes after the tape's logical end that fit no item: stale data
// from an older, longer tape, or padding. Nothing after them is read
// either, but the tape before them is whole.
enum class ItemKind { Record, TapeMark, EraseGap, HalfGap, EndOfMedium, Damaged, Trailing };

struct TapeItem {
    ItemKind Kind = ItemKind::Damaged;
    std::uint64_t Offset = 0;
    std::uint32_t Length = 0;  // data bytes of a record
    bool ErrorFlag = false;    // the record is marked bad (bit 31 of a SimH length word)
    std::string Problem;       // what is wrong with a damaged item
};

// The longest record kept: the longest a SimH length word can name.
inline constexpr std::uint64_t kMaxJoinedRecord = simh::kLengthMask;

// A whole, good record standing in the source's view.
struct RecordInView {
    std::uint64_t Offset = 0;
    std::span<const std::uint8_t> Data;
};

// What a detection probe saw of an image read in one framing.
struct ProbeSeen {
    int Items = 0;
    bool TapeMarks = false;
    bool Full = false;  // the probe ended on its bounds, not at the image's end or its logical end
};

class FramingReader {
public:
    explicit FramingReader(const ByteSource& source) : m_source(source) {}
    virtual ~FramingReader() = default;
    FramingReader(const FramingReader&) = delete;
    FramingReader& operator=(const FramingReader&) = delete;
    FramingReader(FramingReader&&) = delete;
    FramingReader& operator=(FramingReader&&) = delete;

    // The next item; false once the whole image has been read. After damage
    // that leaves the rest unframed, the rest of the image is not read.
    [[nodiscard]] virtual bool Next(TapeItem& item) = 0;

    // The whole, good records that follow in the stretch already in view,
    // up to out.size() of them, as Next would read them; stops at anything
    // else. How many were put in `out` (0 where the framing has no such
    // shortcut). Data() is then the last one's.
    [[nodiscard]] virtual std::size_t RecordsInView(std::span<RecordInView> out)
    {
        (void)out;
        return 0;
    }

    // Loose framings frame almost any bytes for a while (two-byte lengths,
    // a flag bit per byte): reading far is no sign of them, and detection
    // asks more of them (ProbeMisfit).
    [[nodiscard]] virtual bool Loose() const { return false; }
    // Why the items a detection probe read do not look like a tape in this
    // framing though each was framed, or nothing.
    [[nodiscard]] virtual std::string ProbeMisfit(const ProbeSeen& seen) const
    {
        (void)seen;
        return {};
    }
    // The framing the image showed itself to be in, once read (SimH's reader
    // tells E11's form by its odd records).
    [[nodiscard]] virtual Framing Shown() const = 0;

    // Goes on reading at `offset`, where an item begins; `previous` is the
    // length of the record before it (0 after a tape mark), which an AWS
    // block names.
    void Seek(std::uint64_t offset, std::uint32_t previous)
    {
        m_at = offset;
        m_done = false;
        m_stopped = false;
        m_marksInRow = 0;
        m_sawEndOfMedium = false;
        Forget();
        Restart(previous);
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
    [[nodiscard]] std::span<const std::uint8_t> Data() const { return m_view; }
    // Whether the reading stopped at bytes it could not frame (a damaged
    // or trailing item): the rest of the source was not read.
    [[nodiscard]] bool Stopped() const { return m_done && m_stopped; }

    // Reads no item that would take the reading past `offset` (a detection
    // probe's bound): one that would, ends the reading there instead.
    void SetBound(std::uint64_t offset) { m_bound = offset; }

    // Which forms odd records were found in (SimH's framing and E11's).
    [[nodiscard]] bool SawPadded() const { return m_sawPadded; }
    [[nodiscard]] bool SawUnpadded() const { return m_sawUnpadded; }

protected:
    // Why an item could not be read: no item of the framing starts at these
    // bytes, or one does and the image ends inside it.
    enum class Misfit { Unframed, Cut };

    virtual void Restart(std::uint32_t previous) { (void)previous; }

    // An item begins at `offset`.
    static void StartItem(TapeItem& item, std::uint64_t offset)
    {
        item.Kind = ItemKind::Damaged;
        item.Offset = offset;
        item.Length = 0;
        item.ErrorFlag = false;
        item.Problem.clear();
    }
    // The `count` bytes at `offset`, from the stretch of the source last
    // seen when they lie in it (most items do), else asked of the source.
    [[nodiscard]] const std::uint8_t* Peek(std::uint64_t offset, std::size_t count);
    // How many of the `most` bytes at `offset` the image has; a stream may
    // have moved what it shows to learn it.
    [[nodiscard]] std::uint64_t Left(std::uint64_t offset, std::uint64_t most)
    {
        const std::uint64_t left = m_source.Left(offset, most);
        m_seen = {};
        return left;
    }
    // The image has no more items at m_at.
    bool Ended()
    {
        m_done = true;
        return false;
    }
    // Whether the reading, at `offset` inside an item, is past its bound:
    // it then ends there.
    [[nodiscard]] bool PastBound(std::uint64_t offset)
    {
        if (offset <= m_bound) {
            return false;
        }
        m_at = offset;
        m_done = true;
        Forget();
        return true;
    }
    // Reports `problem` at m_at; nothing after it is framed. After the
    // tape's logical end, bytes no item starts at are left over, not damage.
    bool Damaged(TapeItem& item, std::string problem, Misfit misfit = Misfit::Unframed);
    // A record passed over whole (too long to keep, or unreadable inside
    // framing that holds): damage, and the reading goes on after it.
    bool PassedOver(TapeItem& item, std::string problem)
    {
        item.Kind = ItemKind::Damaged;
        item.Length = 0;
        item.Problem = std::move(problem);
        m_view = {};
        m_marksInRow = 0;
        return true;
    }
    // Once the end-of-medium marker is read, nothing after it is on the
    // tape (SimH reads no further): the bytes after it, if any, are one
    // item left over. False once that is said.
    bool AfterEndOfMedium(TapeItem& item)
    {
        if (m_done || Left(m_at, 1) == 0) {
            return Ended();
        }
        StartItem(item, m_at);
        return Damaged(item, "bytes after the end-of-medium marker");
    }
    // A tape mark or the end-of-medium marker was read.
    void NoteMarker(ItemKind kind)
    {
        if (kind == ItemKind::TapeMark) {
            ++m_marksInRow;
        } else if (kind == ItemKind::EndOfMedium) {
            m_sawEndOfMedium = true;
        }
    }
    // A record was read.
    void NoteRecord() { m_marksInRow = 0; }
    // The data of a record of `length` bytes at `offset`, in view or read
    // into the reader's own buffer; false when the image cannot be read there.
    [[nodiscard]] bool TakeData(TapeItem& item, std::uint64_t offset, std::uint32_t length);

    [[nodiscard]] static std::string RunsPast(std::uint64_t length, std::uint64_t left)
    {
        return "record of " + std::to_string(length) + " bytes runs past the end of the image (" +
               std::to_string(left) + " bytes left)";
    }
    [[nodiscard]] static std::string Hex(std::uint32_t value);

    const ByteSource& m_source;
    std::uint64_t m_at = 0;
    bool m_done = false;     // nothing more is framed
    bool m_stopped = false;  // ... because of bytes that did not fit (not the end of the image)
    int m_marksInRow = 0;    // tape marks since the last record
    bool m_sawEndOfMedium = false;
    std::uint64_t m_bound = UINT64_MAX;
    std::span<const std::uint8_t> m_seen;  // the source's bytes at m_seenOffset, as it last showed them
    std::uint64_t m_seenOffset = 0;
    std::vector<std::uint8_t> m_data;  // a record the source cannot show in place
    std::span<const std::uint8_t> m_view;
    bool m_sawPadded = false;
    bool m_sawUnpadded = false;
};

// The framings' readers, one row each: detection tries those it tries in
// this order.
struct FramingPlugIn {
    Framing Value;
    bool Tried;  // by detection (E11 is not: SimH's reader tells it by its odd records)
    std::unique_ptr<FramingReader> (*Make)(const ByteSource& source);
};
[[nodiscard]] std::span<const FramingPlugIn> FramingPlugIns();
[[nodiscard]] std::unique_ptr<FramingReader> MakeFramingReader(const ByteSource& source, Framing framing);

// Each framing's reader, in a file of its own.
[[nodiscard]] std::unique_ptr<FramingReader> MakeSimhReader(const ByteSource& source);
[[nodiscard]] std::unique_ptr<FramingReader> MakeTpcReader(const ByteSource& source);
[[nodiscard]] std::unique_ptr<FramingReader> MakeAwsReader(const ByteSource& source);
[[nodiscard]] std::unique_ptr<FramingReader> MakeHetReader(const ByteSource& source);
[[nodiscard]] std::unique_ptr<FramingReader> MakeP7bReader(const ByteSource& source);

}  // namespace reelwright
