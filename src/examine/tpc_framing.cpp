// The TPC framing: a record is a 16-bit little-endian length and its bytes,
// padded to an even length, with no length after it; a length of 0 is a
// tape mark, 0xFFFF the end of the medium. Nothing checks a length, so the
// framing is loose: it frames a run of zeros as tape marks.

#include "examine/framing_reader.hpp"

namespace reelwright {

namespace {

class TpcReader final : public FramingReader {
public:
    using FramingReader::FramingReader;

    bool Next(TapeItem& item) override
    {
        if (m_sawEndOfMedium) {
            return AfterEndOfMedium(item);
        }
        if (m_done) {
            return false;
        }
        m_source.Passed(m_at);
        const std::uint64_t here = Left(m_at, simh::tpc::kWordSize);
        if (here == 0) {
            return Ended();
        }
        StartItem(item, m_at);
        const std::uint8_t* word = here == simh::tpc::kWordSize ? Peek(m_at, simh::tpc::kWordSize) : nullptr;
        if (word == nullptr) {
            return Damaged(item, std::to_string(here) + " stray byte(s) at the end of the image");
        }
        const std::uint32_t length = simh::DecodeHalf(word);
        if (length == simh::tpc::kTapeMark || length == simh::tpc::kEndOfMedium) {
            item.Kind = length == simh::tpc::kTapeMark ? ItemKind::TapeMark : ItemKind::EndOfMedium;
            m_at += simh::tpc::kWordSize;
            NoteMarker(item.Kind);
            return true;
        }
        const std::uint64_t left = Left(m_at + simh::tpc::kWordSize, simh::PaddedLength(length));
        if (length > left) {
            return Damaged(item, RunsPast(length, left), Misfit::Cut);
        }
        if (!TakeData(item, m_at + simh::tpc::kWordSize, length)) {
            return Damaged(item, "the image cannot be read here");
        }
        // The pad byte of an odd record may be missing at the very end.
        m_at += simh::tpc::kWordSize + std::min<std::uint64_t>(simh::PaddedLength(length), left);
        return true;
    }

    [[nodiscard]] bool Loose() const override { return true; }
    // Two-byte lengths frame almost any bytes for a while: a TPC image must
    // also show a tape mark, or end, within what was read.
    [[nodiscard]] std::string ProbeMisfit(const ProbeSeen& seen) const override
    {
        return !seen.TapeMarks && seen.Full ? "no tape mark among its first items" : std::string();
    }
    [[nodiscard]] Framing Shown() const override { return Framing::Tpc; }
};

}  // namespace

std::unique_ptr<FramingReader> MakeTpcReader(const ByteSource& source)
{
    return std::make_unique<TpcReader>(source);
}

}  // namespace reelwright
