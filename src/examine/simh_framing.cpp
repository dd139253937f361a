// SimH's framing, and E11's with it: a record is its 32-bit length word,
// its data, and the length word again; SimH pads an odd record with one
// byte, E11 does not, and each record is taken either way as its trailing
// length word shows. Markers (tape mark, erase gap, half gap, end of medium)
// are words of their own (format/simh.hpp).

#include "examine/framing_reader.hpp"

namespace reelwright {

namespace {

class SimhReader final : public FramingReader {
public:
    using FramingReader::FramingReader;

    bool Next(TapeItem& item) override;

    std::size_t RecordsInView(std::span<RecordInView> out) override
    {
        if (m_at < m_seenOffset || m_sawEndOfMedium) {
            return 0;
        }
        std::size_t taken = 0;
        const std::uint8_t* const seen = m_seen.data();
        const std::uint64_t seenEnd = m_seenOffset + m_seen.size();
        std::uint64_t at = m_at;
        std::uint32_t lengths = 0;  // or-ed: the lowest bit says whether any was odd
        while (taken < out.size() && at < seenEnd) {
            const std::uint8_t* here = seen + (at - m_seenOffset);
            const std::uint32_t length = WholeRecordAt(here, static_cast<std::size_t>(seenEnd - at));
            if (length == 0) {
                break;
            }
            lengths |= length;
            out[taken++] = {at, {here + simh::kWordSize, length}};
            at += simh::FramedSize(length);
        }
        if (taken != 0) {
            m_at = at;
            m_sawPadded = m_sawPadded || (lengths & 1u) != 0;
            m_view = out[taken - 1].Data;
            NoteRecord();
        }
        return taken;
    }

    [[nodiscard]] Framing Shown() const override
    {
        return m_sawUnpadded && !m_sawPadded ? Framing::E11 : Framing::SimH;
    }

private:
    // The length of the whole, good record (its length words alike) framed
    // at `here`, of which `ahead` bytes are in view; 0 when there is none (a
    // tape mark, a flag, a record not all in view).
    [[nodiscard]] static std::uint32_t WholeRecordAt(const std::uint8_t* here, std::size_t ahead)
    {
        const std::uint32_t length = ahead >= simh::kWordSize ? simh::DecodeWord(here) : 0;
        if (length - 1 >= simh::kLengthMask || simh::FramedSize(length) > ahead ||
            simh::DecodeWord(here + simh::kWordSize + simh::PaddedLength(length)) != length) {
            return 0;
        }
        return length;
    }
    // A whole, good record at m_at in the stretch already in view.
    bool TakeRecordInView(TapeItem& item)
    {
        if (m_at < m_seenOffset || m_at - m_seenOffset >= m_seen.size()) {
            return false;
        }
        const std::size_t skipped = m_at - m_seenOffset;
        const std::uint8_t* here = m_seen.data() + skipped;
        const std::uint32_t length = WholeRecordAt(here, m_seen.size() - skipped);
        if (length == 0) {
            return false;
        }
        item.Kind = ItemKind::Record;
        item.Offset = m_at;
        item.Length = length;
        item.ErrorFlag = false;
        item.Problem.clear();
        m_sawPadded = m_sawPadded || length % 2 != 0;
        m_view = {here + simh::kWordSize, length};
        m_at += simh::FramedSize(length);
        NoteRecord();
        return true;
    }
    [[nodiscard]] bool WordAt(std::uint64_t offset, std::uint32_t& value)
    {
        const std::uint8_t* bytes = Peek(offset, simh::kWordSize);
        if (bytes == nullptr) {
            return false;
        }
        value = simh::DecodeWord(bytes);
        return true;
    }
    // The record whose leading length word is `leading`, framed either way.
    bool TakeRecord(TapeItem& item, std::uint32_t leading);
};

bool SimhReader::Next(TapeItem& item)
{
    if (m_sawEndOfMedium) {
        return AfterEndOfMedium(item);
    }
    // Most items are whole, good records in the stretch already in view:
    // they are taken there, in few steps (never once the reading is done:
    // nothing is in view then).
    if (TakeRecordInView(item)) {
        return true;
    }
    if (m_done) {
        return false;
    }
    m_source.Passed(m_at);
    const std::uint64_t here = Left(m_at, simh::kWordSize);
    if (here == 0) {
        return Ended();
    }
    StartItem(item, m_at);
    if (here < simh::kWordSize) {
        return Damaged(item, std::to_string(here) + " stray byte(s) at the end of the image");
    }
    std::uint32_t leading = 0;
    if (!WordAt(m_at, leading)) {
        return Damaged(item, "the image cannot be read here");
    }
    struct Marker {
        std::uint32_t Word;
        ItemKind Kind;
        std::uint64_t Step;
    };
    static constexpr Marker kMarkers[] = {
        {simh::kTapeMark, ItemKind::TapeMark, simh::kWordSize},
        {simh::kEndOfMedium, ItemKind::EndOfMedium, simh::kWordSize},
        {simh::kEraseGap, ItemKind::EraseGap, simh::kWordSize},
        {simh::kHalfGap, ItemKind::HalfGap, simh::kHalfGapStep},
    };
    for (const Marker& marker : kMarkers) {
        if (leading == marker.Word) {
            item.Kind = marker.Kind;
            m_at += marker.Step;
            NoteMarker(marker.Kind);
            return true;
        }
    }
    if ((leading & simh::kReservedBits) != 0) {
        return Damaged(item, "invalid length word " + Hex(leading));
    }
    const std::uint32_t length = leading & simh::kLengthMask;
    if (length == 0) {
        return Damaged(item, "record of length 0 marked bad (" + Hex(leading) + ")");
    }
    item.Length = length;
    item.ErrorFlag = (leading & simh::kErrorFlag) != 0;
    return TakeRecord(item, leading);
}

bool SimhReader::TakeRecord(TapeItem& item, std::uint32_t leading)
{
    const std::uint32_t length = item.Length;
    const bool odd = length % 2 != 0;

    // The usual case first: the whole record, padded, in view at once.
    if (const std::uint8_t* whole = Peek(m_at, simh::FramedSize(length));
        whole != nullptr && simh::DecodeWord(whole + simh::kWordSize + simh::PaddedLength(length)) == leading) {
        m_sawPadded = m_sawPadded || odd;
        m_view = {whole + simh::kWordSize, length};
        item.Kind = ItemKind::Record;
        m_at += simh::FramedSize(length);
        NoteRecord();
        return true;
    }

    // The trailing word stands after the data, one byte further for an odd
    // record in the standard (padded) form. The bytes after the leading
    // word, as far as a padded record and its trailing word need (fewer
    // only where the image ends).
    const std::uint64_t left =
        Left(m_at + simh::kWordSize, std::uint64_t {simh::PaddedLength(length)} + simh::kWordSize);
    const auto trailerMatches = [&](std::uint64_t dataBytes) {
        std::uint32_t trailing = 0;
        return dataBytes + simh::kWordSize <= left && WordAt(m_at + simh::kWordSize + dataBytes, trailing) &&
               trailing == leading;
    };
    std::uint64_t framed = 0;
    if (trailerMatches(simh::PaddedLength(length))) {
        framed = simh::PaddedLength(length);
        m_sawPadded = m_sawPadded || odd;
    } else if (odd && trailerMatches(length)) {
        framed = length;
        m_sawUnpadded = true;
    } else if (static_cast<std::uint64_t>(length) + simh::kWordSize > left) {
        return Damaged(item, RunsPast(length, left), Misfit::Cut);
    } else {
        std::uint32_t trailing = 0;
        (void)WordAt(m_at + simh::kWordSize + simh::PaddedLength(length), trailing);
        return Damaged(
            item, "record length words differ (" + std::to_string(length) + " before, " + Hex(trailing) + " after)");
    }

    // Checked against the bytes present above, so this never exceeds them.
    if (!TakeData(item, m_at + simh::kWordSize, length)) {
        return Damaged(item, "the image cannot be read here");
    }
    m_at += simh::kWordSize + framed + simh::kWordSize;
    return true;
}

}  // namespace

std::unique_ptr<FramingReader> MakeSimhReader(const ByteSource& source)
{
    return std::make_unique<SimhReader>(source);
}

}  // namespace reelwright
