// The P7B framing of seven-track tape images: each byte is one frame (six
// data bits, the parity bit, and bit 7, which marks a record's first
// frame); a record runs to the next frame so marked or to the image's end.
// A record of nothing but the end-of-file character 017 (its parity bit
// clear) is a tape mark. The marking bit is not part of the data: it is
// cleared in the first frame, as SimH reads such an image. There are no
// gaps or markers; the image's end is the medium's.

#include "examine/framing_reader.hpp"

#include <algorithm>
#include <bit>

namespace reelwright {

namespace {

constexpr std::uint8_t kStartOfRecord = 0x80;
constexpr std::uint8_t kFrameBits = 0x7F;  // parity and data
constexpr std::uint8_t kEndOfFile = 017;

class P7bReader final : public FramingReader {
public:
    using FramingReader::FramingReader;

    bool Next(TapeItem& item) override;

    [[nodiscard]] bool Loose() const override { return true; }
    // Any bytes frame as P7B: an image is taken for one only when it opens
    // with a record's first frame, shows a tape mark (or ends) within what
    // was read or keeps one parity through each record's frames, and its
    // records are of a length tapes hold (noise gives records of two frames
    // on average).
    [[nodiscard]] std::string ProbeMisfit(const ProbeSeen& seen) const override
    {
        if (!m_openedWithRecord) {
            return "its first byte does not mark a record's first frame";
        }
        // A long first file shows no tape mark within what was read; its
        // frames then show the seven-track form by their parity, one for
        // every frame of a record (odd for binary, even for BCD).
        const bool parityHolds = m_records != 0 && m_parityAgrees * 10 >= m_records * 9;
        if (!seen.TapeMarks && seen.Full && !parityHolds) {
            return "no tape mark among its first items, and its frames' parity is no seven-track parity";
        }
        constexpr std::uint64_t kLeastAverage = 8;
        if (m_records != 0 && m_recordFrames < kLeastAverage * m_records) {
            return "its records are " + std::to_string(m_recordFrames / m_records) +
                   " frames long on average, too short for a tape";
        }
        return {};
    }
    [[nodiscard]] Framing Shown() const override { return Framing::P7b; }

private:
    bool m_openedWithRecord = true;  // the image's first byte marks a record's first frame
    std::uint64_t m_records = 0;     // data records read, and their frames
    std::uint64_t m_recordFrames = 0;
    std::uint64_t m_parityAgrees = 0;  // records whose frames are all of one parity
};

bool P7bReader::Next(TapeItem& item)
{
    if (m_done) {
        return false;
    }
    m_source.Passed(m_at);
    StartItem(item, m_at);
    std::uint64_t at = m_at;
    std::uint64_t frames = 0;
    bool allEndOfFile = true;
    m_data.clear();
    for (;;) {
        const std::span<const std::uint8_t> view = m_source.ViewFrom(at, 1);
        m_seen = {};
        if (view.empty()) {
            if (m_source.Left(at, 1) != 0) {
                return Damaged(item, "the image cannot be read here");
            }
            break;  // the image's end ends the record
        }
        if (at == 0 && frames == 0) {
            m_openedWithRecord = (view.front() & kStartOfRecord) != 0;
        }
        // The frames up to the next record's first one.
        const auto from = view.begin() + (frames == 0 ? 1 : 0);
        const auto next =
            std::find_if(from, view.end(), [](std::uint8_t frame) { return (frame & kStartOfRecord) != 0; });
        const auto count = static_cast<std::size_t>(next - view.begin());
        allEndOfFile = allEndOfFile && std::all_of(view.begin(), next, [](std::uint8_t frame) {
                           return (frame & kFrameBits) == kEndOfFile;
                       });
        if (frames + count <= kMaxJoinedRecord) {
            m_data.insert(m_data.end(), view.begin(), next);
        } else {
            std::vector<std::uint8_t>().swap(m_data);
        }
        frames += count;
        at += count;
        if (next != view.end()) {
            break;
        }
        m_source.Passed(at);  // copied, or passed over: a stream need not keep them
        if (PastBound(at)) {
            return false;
        }
    }
    if (frames == 0) {
        return Ended();
    }
    m_at = at;
    if (allEndOfFile) {
        item.Kind = ItemKind::TapeMark;
        NoteMarker(item.Kind);
        m_view = {};
        return true;
    }
    if (frames > kMaxJoinedRecord) {
        return PassedOver(item, "a record of " + std::to_string(frames) + " frames, longer than any tape record (" +
                                    std::to_string(kMaxJoinedRecord) + " bytes at most): passed over, not read");
    }
    ++m_records;
    m_recordFrames += frames;
    if (frames <= m_data.size()) {
        const auto parity = [](std::uint8_t frame) {
            return std::popcount(static_cast<unsigned>(frame & kFrameBits)) & 1;
        };
        const int first = parity(m_data.front());
        m_parityAgrees +=
            std::all_of(m_data.begin(), m_data.end(), [&](std::uint8_t frame) { return parity(frame) == first; }) ? 1
                                                                                                                  : 0;
    }
    m_data.front() &= kFrameBits;
    m_view = m_data;
    item.Kind = ItemKind::Record;
    item.Length = static_cast<std::uint32_t>(frames);
    NoteRecord();
    return true;
}

}  // namespace

std::unique_ptr<FramingReader> MakeP7bReader(const ByteSource& source)
{
    return std::make_unique<P7bReader>(source);
}

}  // namespace reelwright
