#include "examine/tape_reader.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "examine/het_block.hpp"
#include "format/simh.hpp"

namespace reelwright {

namespace {

std::string Hex(std::uint32_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

}  // namespace

FileSource::FileSource(const std::string& path) : m_error(m_file.Open(path).Code()) {}

std::span<const std::uint8_t> FileSource::ViewFrom(std::uint64_t offset, std::size_t least) const
{
    // 512 KiB: fewer reads than at 128 KiB, and measurably less time per
    // image of small records (1 GiB of 512-byte blocks: 34 -> 24 ms of CPU).
    constexpr std::size_t kWindow = std::size_t {1} << 19;
    const std::uint64_t size = Size();
    if (m_error != 0 || offset > size || least > size - offset || least > kWindow) {
        return {};
    }
    if (offset < m_windowOffset || offset + least > m_windowOffset + m_windowBytes) {
        // The window moves forward to start here, as the reader moves forward.
        if (m_window.empty()) {
            m_window.resize(kWindow);
        }
        m_windowOffset = offset;
        m_windowBytes = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size - offset));
        if (!m_file.ReadAt(offset, m_window.data(), m_windowBytes)) {
            m_windowBytes = 0;
            return {};
        }
    }
    const auto skipped = static_cast<std::size_t>(offset - m_windowOffset);
    return {m_window.data() + skipped, m_windowBytes - skipped};
}

bool FileSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    if (const std::uint8_t* bytes = View(offset, count)) {
        std::memcpy(destination, bytes, count);
        return true;
    }
    const std::uint64_t size = Size();
    if (m_error != 0 || offset > size || count > size - offset) {
        return false;
    }
    return m_file.ReadAt(offset, destination, count).Ok();
}

std::span<const std::uint8_t> MemorySource::ViewFrom(std::uint64_t offset, std::size_t least) const
{
    if (offset > m_size || least > m_size - offset) {
        return {};
    }
    return {m_data + offset, m_size - static_cast<std::size_t>(offset)};
}

bool MemorySource::ReadAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    if (offset > m_size || count > m_size - offset) {
        return false;
    }
    if (count == 0) {
        return true;  // nothing to copy, to or from a place that may be none
    }
    std::memcpy(destination, m_data + offset, count);
    return true;
}

const std::uint8_t* TapeReader::Peek(std::uint64_t offset, std::size_t count)
{
    if (offset >= m_seenOffset && offset - m_seenOffset <= m_seen.size() &&
        count <= m_seen.size() - (offset - m_seenOffset)) {
        return m_seen.data() + (offset - m_seenOffset);
    }
    m_seen = m_source.ViewFrom(offset, count);
    m_seenOffset = offset;
    return m_seen.size() >= count && m_seen.data() != nullptr ? m_seen.data() : nullptr;
}

bool TapeReader::TakeRecordInView(TapeItem& item)
{
    if (m_at < m_seenOffset || m_at - m_seenOffset >= m_seen.size()) {
        return false;
    }
    const std::size_t skipped = m_at - m_seenOffset;
    const std::size_t ahead = m_seen.size() - skipped;
    const std::uint8_t* here = m_seen.data() + skipped;
    const std::uint32_t length = WholeRecordAt(here, ahead);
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
    m_marksInRow = 0;
    return true;
}

bool TapeReader::Damaged(TapeItem& item, std::string problem)
{
    // After the logical end, bytes that are no tape are left over, not damage.
    item.Kind = m_marksInRow >= 2 || m_sawEndOfMedium ? ItemKind::Trailing : ItemKind::Damaged;
    m_stopped = true;
    item.Problem = std::move(problem);
    m_done = true;  // nothing after this can be framed
    Forget();       // nor taken from what is in view
    return true;
}

bool TapeReader::WordAt(std::uint64_t offset, std::uint32_t& value)
{
    const std::uint8_t* bytes = Peek(offset, simh::kWordSize);
    if (bytes == nullptr) {
        return false;
    }
    value = simh::DecodeWord(bytes);
    return true;
}

bool TapeReader::Next(TapeItem& item)
{
    if (m_framing > Framing::E11) {  // one test on the path of SimH's records
        return !m_done && (m_framing == Framing::Tpc ? NextTpc(item) : NextAws(item));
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
        m_done = true;
        return false;
    }
    item.Kind = ItemKind::Damaged;
    item.Offset = m_at;
    item.Length = 0;
    item.ErrorFlag = false;
    item.Problem.clear();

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

bool TapeReader::TakeRecord(TapeItem& item, std::uint32_t leading)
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
        m_marksInRow = 0;
        return true;
    }

    // The trailing word stands after the data, one byte further for an odd
    // record in the standard (padded) form.
    // The bytes after the leading word, as far as a padded record and its
    // trailing word need (fewer only where the image ends).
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
        return Damaged(item, "record of " + std::to_string(length) + " bytes runs past the end of the image (" +
                                 std::to_string(left) + " bytes left)");
    } else {
        std::uint32_t trailing = 0;
        (void)WordAt(m_at + simh::kWordSize + simh::PaddedLength(length), trailing);
        return Damaged(
            item, "record length words differ (" + std::to_string(length) + " before, " + Hex(trailing) + " after)");
    }

    // Checked against the bytes present above, so this never exceeds them.
    if (const std::uint8_t* direct = Peek(m_at + simh::kWordSize, length)) {
        m_view = {direct, length};
    } else {
        m_seen = {};  // a source may change what it shows while it reads
        m_data.resize(length);
        if (!m_source.ReadAt(m_at + simh::kWordSize, m_data.data(), length)) {
            return Damaged(item, "the image cannot be read here");
        }
        m_view = m_data;
    }
    item.Kind = ItemKind::Record;
    m_at += simh::kWordSize + framed + simh::kWordSize;
    m_marksInRow = 0;
    return true;
}

bool TapeReader::TakeData(TapeItem& item, std::uint64_t offset, std::uint32_t length)
{
    if (const std::uint8_t* direct = Peek(offset, length)) {
        m_view = {direct, length};
    } else {
        m_seen = {};  // a source may change what it shows while it reads
        m_data.resize(length);
        if (!m_source.ReadAt(offset, m_data.data(), length)) {
            return false;
        }
        m_view = m_data;
    }
    item.Kind = ItemKind::Record;
    item.Length = length;
    m_marksInRow = 0;
    return true;
}

namespace {

void StartItem(TapeItem& item, std::uint64_t offset)
{
    item.Kind = ItemKind::Damaged;
    item.Offset = offset;
    item.Length = 0;
    item.ErrorFlag = false;
    item.Problem.clear();
}

std::string RunsPast(std::uint64_t length, std::uint64_t left)
{
    return "record of " + std::to_string(length) + " bytes runs past the end of the image (" + std::to_string(left) +
           " bytes left)";
}

}  // namespace

bool TapeReader::NextTpc(TapeItem& item)
{
    m_source.Passed(m_at);
    const std::uint64_t here = Left(m_at, simh::tpc::kWordSize);
    if (here == 0) {
        m_done = true;
        return false;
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
        return Damaged(item, RunsPast(length, left));
    }
    if (!TakeData(item, m_at + simh::tpc::kWordSize, length)) {
        return Damaged(item, "the image cannot be read here");
    }
    // The pad byte of an odd record may be missing at the very end.
    m_at += simh::tpc::kWordSize + std::min<std::uint64_t>(simh::PaddedLength(length), left);
    return true;
}

std::string TapeReader::AwsFlagsProblem(std::uint32_t flags, std::uint32_t length, bool first)
{
    const bool mark = (flags & simh::aws::kTapeMark) != 0;
    // A HET block's flags may also say how its record is compressed.
    const std::uint32_t packing = m_framing == Framing::Het ? het::kCompressionMask : 0;
    const auto method = static_cast<std::uint16_t>(flags & packing);
    if (first) {
        m_hetMethod = method;
    } else if (method != m_hetMethod) {
        return "block flags " + Hex(flags) + " name another compression than the record's first block";
    }
    if ((flags & ~(std::uint32_t {simh::aws::kKnownFlags} | packing)) != 0 ||
        (mark && (flags != simh::aws::kTapeMark || length != 0 || !first)) ||
        (!mark && ((flags & simh::aws::kBeginRecord) != 0) != first)) {
        return "block flags " + Hex(flags) + " out of place";
    }
    return {};
}

bool TapeReader::NextAws(TapeItem& item)
{
    m_source.Passed(m_at);
    if (Left(m_at, 1) == 0) {
        m_done = true;
        return false;
    }
    StartItem(item, m_at);
    // A record may span several blocks: each header is checked against the
    // one before it, and the blocks' data joined.
    std::uint64_t at = m_at;
    std::uint32_t last = m_awsLast;
    bool first = true;
    std::uint64_t joined = 0;
    std::uint64_t blocks = 0;
    m_data.clear();
    for (;;) {
        const std::uint64_t here = Left(at, simh::aws::kHeaderSize);
        const std::uint8_t* header = here == simh::aws::kHeaderSize ? Peek(at, simh::aws::kHeaderSize) : nullptr;
        if (header == nullptr) {
            m_at = at;
            return Damaged(item, std::to_string(here) + " stray byte(s) at the end of the image");
        }
        const std::uint32_t length = simh::DecodeHalf(header);
        const std::uint32_t previous = simh::DecodeHalf(header + 2);
        const std::uint32_t flags = simh::DecodeHalf(header + 4);
        const std::uint64_t left = Left(at + simh::aws::kHeaderSize, length);
        m_at = at;
        if (previous != last) {
            return Damaged(item, "the block says the one before it held " + std::to_string(previous) + " bytes, not " +
                                     std::to_string(last));
        }
        if (const std::string problem = AwsFlagsProblem(flags, length, first); !problem.empty()) {
            return Damaged(item, problem);
        }
        if (flags == simh::aws::kTapeMark) {
            item.Kind = ItemKind::TapeMark;
            m_awsLast = 0;
            m_at = at + simh::aws::kHeaderSize;
            NoteMarker(item.Kind);
            return true;
        }
        if (length > left) {
            return Damaged(item, RunsPast(length, left));
        }
        if (first && (flags & simh::aws::kEndRecord) != 0) {  // the usual record: one block
            if (!TakeData(item, at + simh::aws::kHeaderSize, length)) {
                return Damaged(item, "the image cannot be read here");
            }
            m_awsLast = length;
            m_at = at + simh::aws::kHeaderSize + length;
            return m_hetMethod == 0 || Unpack(item);
        }
        // A record is kept only up to the longest a tape record can be; the
        // blocks of a longer one are walked through, their bytes not kept.
        joined += length;
        ++blocks;
        if (joined > kMaxJoinedRecord) {
            std::vector<std::uint8_t>().swap(m_data);
        } else {
            const std::size_t had = m_data.size();
            m_data.resize(had + length);
            if (length != 0 && !m_source.ReadAt(at + simh::aws::kHeaderSize, m_data.data() + had, length)) {
                return Damaged(item, "the image cannot be read here");
            }
        }
        m_seen = {};
        at += simh::aws::kHeaderSize + length;
        last = length;
        first = false;
        if ((flags & simh::aws::kEndRecord) != 0) {
            break;
        }
    }
    m_awsLast = last;
    m_at = at;
    m_marksInRow = 0;
    if (joined > kMaxJoinedRecord) {
        // Reported, and passed over: the items after it are read as ever.
        item.Kind = ItemKind::Damaged;
        item.Problem = "a record of " + std::to_string(joined) + " bytes in " + std::to_string(blocks) +
                       " blocks, longer than any tape record (" + std::to_string(kMaxJoinedRecord) +
                       " bytes at most): passed over, not read";
        m_view = {};
        return true;
    }
    item.Kind = ItemKind::Record;
    item.Length = static_cast<std::uint32_t>(m_data.size());
    m_view = m_data;
    return m_hetMethod == 0 || Unpack(item);
}

bool TapeReader::Unpack(TapeItem& item)
{
    const std::size_t packed = m_view.size();
    std::size_t made = 0;
    if (std::string why = InflateHetRecord(m_hetMethod, m_view, m_unpacked, made); !why.empty()) {
        // Its blocks are framed whole: the items after it are read as ever.
        item.Kind = ItemKind::Damaged;
        item.Length = 0;
        item.Problem = "a compressed record of " + std::to_string(packed) + " bytes cannot be read: " + why;
        m_view = {};
        return true;
    }
    m_view = {m_unpacked.data(), made};
    item.Length = static_cast<std::uint32_t>(made);
    return true;
}

DetectedFraming DetectFraming(const ByteSource& source)
{
    // Enough items to pass the labels and the first blocks of a tape, in
    // few enough bytes that a stream can keep them to be read again.
    constexpr int kProbeItems = 512;
    constexpr std::uint64_t kProbeBytes = std::uint64_t {8} << 20;
    const HeldSource held(source, 0);
    DetectedFraming detected;
    for (const Framing tried : {Framing::SimH, Framing::Aws, Framing::Het, Framing::Tpc}) {
        TapeReader reader(source, tried);
        TapeItem item;
        int items = 0;
        bool marks = false;
        bool fits = true;
        while (items < kProbeItems && reader.At() < kProbeBytes && reader.Next(item)) {
            ++items;
            marks = marks || item.Kind == ItemKind::TapeMark;
            // Read cleanly to the tape's logical end: what follows is no
            // tape. Not for TPC, whose lengths have nothing to check them:
            // it frames a run of zeros as tape marks.
            if (item.Kind == ItemKind::Trailing && tried != Framing::Tpc) {
                break;
            }
            if (item.Kind == ItemKind::Damaged && !reader.Stopped()) {
                continue;  // a record passed over, its blocks framed whole: the framing fits
            }
            if (item.Kind == ItemKind::Damaged || item.Kind == ItemKind::Trailing) {
                // HET stops where AWS did, for the same cause, unless a
                // compressed block is what AWS stopped at: said once.
                const bool asAws = tried == Framing::Het && !detected.Misfits.empty() &&
                                   detected.Misfits.back().Tried == Framing::Aws &&
                                   detected.Misfits.back().StoppedAt == item.Offset &&
                                   detected.Misfits.back().Problem == item.Problem;
                if (!asAws) {
                    detected.Misfits.push_back({tried, item.Offset, item.Problem});
                }
                fits = false;
                break;
            }
        }
        // Two-byte lengths frame almost any bytes for a while: a TPC image
        // must also show a tape mark, or end, within what was read.
        if (fits && tried == Framing::Tpc && !marks && (items == kProbeItems || reader.At() >= kProbeBytes)) {
            detected.Misfits.push_back({tried, item.Offset, "no tape mark among its first items"});
            fits = false;
        }
        if (fits) {
            detected.Found =
                tried == Framing::SimH && reader.SawUnpadded() && !reader.SawPadded() ? Framing::E11 : tried;
            detected.Misfits.clear();
            return detected;
        }
    }
    detected.Found = Framing::SimH;
    detected.Fits = false;
    return detected;
}

std::optional<std::uint64_t> EndOfImage(const ByteSource& source, const TapeReader& reader, bool framingFits,
                                        const std::function<bool()>& interrupted)
{
    const bool stream = source.LookAhead() != UINT64_MAX;
    if (stream && reader.Stopped() && !framingFits) {
        return reader.At();
    }
    return source.End(reader.At(), interrupted);
}

}  // namespace reelwright
