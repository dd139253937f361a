// The AWS framing, and Hercules' HET with it: every block has a 6-byte
// header (this block's data length, the one before it, flags); a record
// begins in a block flagged as its first and ends in one flagged as its
// last, often the same; a block flagged as a tape mark carries no data
// (format/simh.hpp). A HET block's flags may also say how its record is
// compressed (examine/het_block.hpp).

#include "examine/framing_reader.hpp"
#include "examine/het_block.hpp"

namespace reelwright {

namespace {

class AwsReader final : public FramingReader {
public:
    AwsReader(const ByteSource& source, bool het) : FramingReader(source), m_het(het) {}

    bool Next(TapeItem& item) override;
    [[nodiscard]] Framing Shown() const override { return m_het ? Framing::Het : Framing::Aws; }

private:
    void Restart(std::uint32_t previous) override { m_last = previous; }
    struct Header {
        std::uint32_t Length = 0;  // of this block's data
        std::uint32_t Flags = 0;
    };
    // The header of the block at `at`, checked against the length of the
    // block before it (`last`) and its place in a record (`first` of its
    // blocks or not); false when it does not fit, `item` then damaged.
    bool ReadHeader(TapeItem& item, std::uint64_t at, std::uint32_t last, bool first, Header& header);
    // What is wrong with a block's flags where it stands, or nothing.
    [[nodiscard]] std::string FlagsProblem(std::uint32_t flags, std::uint32_t length, bool first);
    // The record of several blocks whose first block is at m_at.
    bool JoinBlocks(TapeItem& item);
    // The HET record in view, decompressed (or a damaged item saying why).
    bool Unpack(TapeItem& item);

    bool m_het;
    std::uint32_t m_last = 0;              // the data length of the block before this one
    std::uint16_t m_method = 0;            // how the HET record in hand is compressed; 0: not
    std::vector<std::uint8_t> m_unpacked;  // a HET record decompressed
};

std::string AwsReader::FlagsProblem(std::uint32_t flags, std::uint32_t length, bool first)
{
    const bool mark = (flags & simh::aws::kTapeMark) != 0;
    const std::uint32_t packing = m_het ? het::kCompressionMask : 0;
    const auto method = static_cast<std::uint16_t>(flags & packing);
    if (first) {
        m_method = method;
    } else if (method != m_method) {
        return "block flags " + Hex(flags) + " name another compression than the record's first block";
    }
    if ((flags & ~(std::uint32_t {simh::aws::kKnownFlags} | packing)) != 0 ||
        (mark && (flags != simh::aws::kTapeMark || length != 0 || !first)) ||
        (!mark && ((flags & simh::aws::kBeginRecord) != 0) != first)) {
        return "block flags " + Hex(flags) + " out of place";
    }
    return {};
}

bool AwsReader::ReadHeader(TapeItem& item, std::uint64_t at, std::uint32_t last, bool first, Header& header)
{
    const std::uint64_t here = Left(at, simh::aws::kHeaderSize);
    const std::uint8_t* bytes = here == simh::aws::kHeaderSize ? Peek(at, simh::aws::kHeaderSize) : nullptr;
    if (bytes == nullptr) {
        // Inside a record of several blocks, the image ends inside it.
        Damaged(item, std::to_string(here) + " stray byte(s) at the end of the image",
                first ? Misfit::Unframed : Misfit::Cut);
        return false;
    }
    header.Length = simh::DecodeHalf(bytes);
    header.Flags = simh::DecodeHalf(bytes + 4);
    if (const std::uint32_t previous = simh::DecodeHalf(bytes + 2); previous != last) {
        Damaged(item, "the block says the one before it held " + std::to_string(previous) + " bytes, not " +
                          std::to_string(last));
        return false;
    }
    if (const std::string problem = FlagsProblem(header.Flags, header.Length, first); !problem.empty()) {
        Damaged(item, problem);
        return false;
    }
    return true;
}

bool AwsReader::Next(TapeItem& item)
{
    if (m_done) {
        return false;
    }
    m_source.Passed(m_at);
    if (Left(m_at, 1) == 0) {
        return Ended();
    }
    StartItem(item, m_at);
    Header header;
    if (!ReadHeader(item, m_at, m_last, true, header)) {
        return true;  // damaged there
    }
    const std::uint32_t length = header.Length;
    const std::uint32_t flags = header.Flags;
    if (flags == simh::aws::kTapeMark) {
        item.Kind = ItemKind::TapeMark;
        m_last = 0;
        m_at += simh::aws::kHeaderSize;
        NoteMarker(item.Kind);
        return true;
    }
    if ((flags & simh::aws::kEndRecord) == 0) {
        return JoinBlocks(item);
    }
    // The usual record: one block.
    const std::uint64_t left = Left(m_at + simh::aws::kHeaderSize, length);
    if (length > left) {
        return Damaged(item, RunsPast(length, left), Misfit::Cut);
    }
    if (!TakeData(item, m_at + simh::aws::kHeaderSize, length)) {
        return Damaged(item, "the image cannot be read here");
    }
    m_last = length;
    m_at += simh::aws::kHeaderSize + length;
    return m_method == 0 || Unpack(item);
}

bool AwsReader::JoinBlocks(TapeItem& item)
{
    // Each header is checked against the one before it, and the blocks'
    // data joined. A record is kept only up to the longest a tape record
    // can be; the blocks of a longer one are walked through, their bytes
    // neither kept nor held in a stream's memory.
    std::uint64_t at = m_at;
    std::uint32_t last = m_last;
    bool first = true;
    std::uint64_t joined = 0;
    std::uint64_t blocks = 0;
    m_data.clear();
    for (;;) {
        m_at = at;
        Header header;
        if (!ReadHeader(item, at, last, first, header)) {
            return true;  // damaged there
        }
        const std::uint32_t length = header.Length;
        const std::uint32_t flags = header.Flags;
        const std::uint64_t left = Left(at + simh::aws::kHeaderSize, length);
        if (length > left) {
            return Damaged(item, RunsPast(length, left), Misfit::Cut);
        }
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
        // The blocks read are copied, or passed over: a stream need not keep them.
        m_source.Passed(at);
        last = length;
        first = false;
        if ((flags & simh::aws::kEndRecord) != 0) {
            break;
        }
        if (PastBound(at)) {
            return false;
        }
    }
    m_last = last;
    m_at = at;
    if (joined > kMaxJoinedRecord) {
        return PassedOver(item, "a record of " + std::to_string(joined) + " bytes in " + std::to_string(blocks) +
                                    " blocks, longer than any tape record (" + std::to_string(kMaxJoinedRecord) +
                                    " bytes at most): passed over, not read");
    }
    NoteRecord();
    item.Kind = ItemKind::Record;
    item.Length = static_cast<std::uint32_t>(m_data.size());
    m_view = m_data;
    return m_method == 0 || Unpack(item);
}

bool AwsReader::Unpack(TapeItem& item)
{
    const std::size_t packed = m_view.size();
    std::size_t made = 0;
    if (std::string why = InflateHetRecord(m_method, m_view, m_unpacked, made); !why.empty()) {
        // Its blocks are framed whole: the items after it are read as ever.
        return PassedOver(item, "a compressed record of " + std::to_string(packed) + " bytes cannot be read: " + why);
    }
    m_view = {m_unpacked.data(), made};
    item.Length = static_cast<std::uint32_t>(made);
    return true;
}

}  // namespace

std::unique_ptr<FramingReader> MakeAwsReader(const ByteSource& source)
{
    return std::make_unique<AwsReader>(source, false);
}

std::unique_ptr<FramingReader> MakeHetReader(const ByteSource& source)
{
    return std::make_unique<AwsReader>(source, true);
}

}  // namespace reelwright
