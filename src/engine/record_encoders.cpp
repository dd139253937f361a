#include "engine/record_encoders.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "format/text_scan.hpp"

namespace reelwright {

namespace {

constexpr std::uint8_t kBlockFill = '^';
constexpr std::size_t kLengthPrefix = 4;  // format D: the record length in four digits

// "00" "01" ... "99", for the length prefixes of format D records.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs {};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// ------------------------------------------------- data read in place

// A binary file's whole blocks are read straight from the source into their
// slots in the image's buffer, as many as a read takes, and framed where
// they stand: no copy of ours between the file and the image. The last
// block of a file, which may take fill, goes through the block buffer.

// Room for the first blocks of `length` bytes in the image's buffer, when
// the bytes come from the file itself and the buffer holds such blocks.
bool PlaceFirst(DataSource& source, BlockSink& out, std::size_t length, VolumeWriter::BlockRoom& room)
{
    if (!source.ReadsAFile()) {
        return false;
    }
    room = out.Place(length, false);
    return room.Count >= 2;
}

// Fixed records. A block is written, with an event point, once a record
// after it has been read, as the block-at-a-time way does: an abort still
// ends the file after the record in hand, a read failure leaves the block
// in hand unwritten, and a block that ends what a read brought waits for
// the next read to tell whether the file goes on.
class FixedInPlace {
public:
    FixedInPlace(const EncodeSettings& settings, DataSource& source, BlockSink& out)
        : m_source(source),
          m_out(out),
          m_record(settings.RecordLength),
          m_blockData(settings.BlockSize / settings.RecordLength * settings.RecordLength)
    {
    }

    // Whether the image takes the blocks in place (else they go the usual way).
    [[nodiscard]] bool Start() { return PlaceFirst(m_source, m_out, m_blockData, m_room); }

    // Writes the file up to its last block: how many bytes of records that
    // block holds, waiting in the block buffer.
    [[nodiscard]] std::size_t Run()
    {
        for (bool first = true;; first = false) {
            if (m_source.Halted()) {
                (void)m_source.GoOn();  // tells whether the file was cut short
                return m_held ? TakeLast(m_blockData) : 0;
            }
            if (!first) {
                m_room = m_out.Place(m_blockData, m_held);
            }
            const std::size_t from = m_held ? 1 : 0;
            const std::size_t count = std::min(m_room.Count - from, kMostSlots);
            const InputFile::PartialRead read =
                m_source.ReadSlots({m_room.First + from * m_room.Stride, m_blockData, m_room.Stride, count});
            const bool ended = read.Outcome && read.Delivered < count * m_blockData;
            if (const std::optional<std::size_t> last =
                    WriteBlocks(from * m_blockData + read.Delivered, read.Outcome, ended)) {
                return *last;
            }
        }
    }

private:
    // The blocks placed, `bytes` of them read: those a record is known to
    // follow are written. The fill of the last block when the file ends
    // here, nothing when it goes on.
    std::optional<std::size_t> WriteBlocks(std::size_t bytes, const Status& outcome, bool ended)
    {
        m_held = false;
        std::size_t written = 0;
        while (bytes - written >= m_blockData) {
            const std::size_t after = bytes - written - m_blockData;
            if (outcome ? after == 0 : after < m_record) {
                break;  // no record after it yet
            }
            m_out.PutPlaced(m_blockData);
            m_out.Pause();
            written += m_blockData;
            if (m_source.Halted()) {
                return RecordInHand(after, ended);
            }
        }
        if (!outcome) {
            m_source.ReadFailure(outcome.Code());  // the block in hand is not written
            return 0;
        }
        if (!ended) {
            m_held = true;  // the room is full: its last block waits
            return std::nullopt;
        }
        return TakeLast(bytes - written);
    }

    // After an abort (or a full image) at an event point: the record read
    // after the block just written is the last block, and the file ends
    // whole only if nothing follows it.
    std::size_t RecordInHand(std::size_t after, bool ended)
    {
        if (after > m_record) {
            m_source.CutHere();
        } else if (!ended) {
            (void)m_source.GoOn();  // asks the file
        }
        return TakeLast(std::min(after, m_record));
    }

    // The first `bytes` of the first block placed and not written go to the
    // block buffer, a short last record completed with zeros.
    std::size_t TakeLast(std::size_t bytes)
    {
        std::uint8_t* const block = m_out.Block();
        std::memcpy(block, m_out.Placed(), bytes);
        const std::size_t fill = (bytes + m_record - 1) / m_record * m_record;
        std::memset(block + bytes, 0, fill - bytes);
        return fill;
    }

    DataSource& m_source;
    BlockSink& m_out;
    std::size_t m_record;
    std::size_t m_blockData;  // the records a block holds, without fill
    VolumeWriter::BlockRoom m_room;
    bool m_held = false;  // the first block placed is whole and waits
};

// A byte stream: every block is full but the last, written as soon as it is.
class StreamInPlace {
public:
    StreamInPlace(const EncodeSettings& settings, DataSource& source, BlockSink& out)
        : m_source(source), m_out(out), m_blockSize(settings.BlockSize)
    {
    }

    [[nodiscard]] bool Start() { return PlaceFirst(m_source, m_out, m_blockSize, m_room); }

    // Writes the file's full blocks: how many bytes of it are left for the
    // last block, waiting in the block buffer.
    [[nodiscard]] std::size_t Run()
    {
        for (bool first = true;; first = false) {
            if (m_source.Halted()) {
                m_source.CutHere();  // an abort leaves the rest unread
                return 0;
            }
            if (!first) {
                m_room = m_out.Place(m_blockSize, false);
            }
            const std::size_t count = std::min(m_room.Count, kMostSlots);
            const InputFile::PartialRead read = m_source.ReadSlots({m_room.First, m_blockSize, m_room.Stride, count});
            for (std::size_t i = 0; i < read.Delivered / m_blockSize; ++i) {
                m_out.PutPlaced(m_blockSize);
                m_out.Pause();
            }
            const std::size_t rest = read.Delivered % m_blockSize;
            if (!read.Outcome) {
                m_source.ReadFailure(read.Outcome.Code());  // the block in hand is not written
                return 0;
            }
            if (read.Delivered < count * m_blockSize) {  // the end of the file
                std::memcpy(m_out.Block(), m_out.Placed(), rest);
                return rest;
            }
        }
    }

private:
    DataSource& m_source;
    BlockSink& m_out;
    std::size_t m_blockSize;
    VolumeWriter::BlockRoom m_room;
};

// ------------------------------------------------------- fixed records

// Fixed records one at a time through the block buffer, for a source read
// whole elsewhere or blocks too large to place: the fill of the last block.
std::size_t FixedByRecords(const EncodeSettings& settings, DataSource& source, BlockSink& out)
{
    const std::size_t recordLength = settings.RecordLength;
    const std::size_t blockSize = settings.BlockSize;
    InputFile& file = source.File();
    std::uint8_t* const block = out.Block();
    std::size_t fill = 0;
    while (source.GoOn()) {
        // After its zero fill every record is exactly recordLength bytes, so
        // whether it fits the block is known before it is read: a record that
        // fits is read straight into its place in the block.
        const bool fits = fill + recordLength <= blockSize;
        // Whole records already read ahead that fit the block are taken in
        // one copy. Nothing can request an abort between them: the front
        // end's events run only when a block is written.
        const std::size_t wholeRecords =
            fits ? std::min((blockSize - fill) / recordLength, file.Available() / recordLength) : 0;
        if (wholeRecords > 1) {
            const std::size_t bytes = wholeRecords * recordLength;
            std::memcpy(block + fill, file.Peek(), bytes);
            source.Skip(bytes);
            fill += bytes;
            continue;
        }
        std::uint8_t* record = fits ? block + fill : out.Scratch();
        const std::optional<std::size_t> delivered = source.Read(record, recordLength);
        if (!delivered || *delivered == 0) {
            break;  // a read failure, or the file shrank under us: nothing more to take
        }
        std::memset(record + *delivered, 0, recordLength - *delivered);  // a short last record is completed with zeros
        if (!fits) {
            out.PutAndPause(fill);
            fill = 0;
            std::memcpy(block, record, recordLength);
        }
        fill += recordLength;
    }
    return fill;
}

Encoded EncodeFixed(const EncodeSettings& settings, DataSource& source, BlockSink& out)
{
    FixedInPlace inPlace(settings, source, out);
    std::size_t fill = inPlace.Start() ? inPlace.Run() : FixedByRecords(settings, source, out);

    // The last block, filled with '^' to the full block size in the
    // described layout, or as short as its records for a guest. After a read
    // failure the block in hand is incomplete and is not written.
    if (!source.ReadFailed() && fill > 0) {
        if (settings.PadLastBlock) {
            std::fill(out.Block() + fill, out.Block() + settings.BlockSize, kBlockFill);
            fill = settings.BlockSize;
        }
        out.Put(fill);
    }
    return {source.End(), {}};
}

// ---------------------------------------------------------- byte stream

// A byte stream chunk by chunk through the block buffer, for a source read
// whole elsewhere or blocks too large to place: the bytes left for the last block.
std::size_t StreamByChunks(const EncodeSettings& settings, DataSource& source, BlockSink& out)
{
    const std::size_t blockSize = settings.BlockSize;
    std::uint8_t* const block = out.Block();
    std::size_t fill = 0;
    for (std::span<const std::uint8_t> chunk; !(chunk = source.NextChunk()).empty();) {
        const std::uint8_t* p = chunk.data();
        std::size_t count = chunk.size();
        while (count > 0) {
            const std::size_t take = std::min(count, blockSize - fill);
            std::memcpy(block + fill, p, take);
            fill += take;
            p += take;
            count -= take;
            if (fill == blockSize) {
                out.PutAndPause(blockSize);
                fill = 0;
            }
        }
        source.Skip(chunk.size());
    }
    return fill;
}

Encoded EncodeStream(const EncodeSettings& settings, DataSource& source, BlockSink& out)
{
    StreamInPlace inPlace(settings, source, out);
    const std::size_t fill = inPlace.Start() ? inPlace.Run() : StreamByChunks(settings, source, out);

    // The last block is filled with zeros to the full block size. After a
    // read failure the block in hand is incomplete and is not written.
    if (!source.ReadFailed() && fill > 0) {
        std::fill(out.Block() + fill, out.Block() + settings.BlockSize, std::uint8_t {0});
        out.Put(settings.BlockSize);
    }
    return {source.End(), {}};
}

// ----------------------------------------------------------------- text

// The walk through a text both text encoders share: the chunks of the
// source, line ends (LF, CR LF or CR), the plain stretches copied straight
// into the block, every other byte judged as text. Where the bytes go is
// the target's: format D records, or a CR LF stream.
template <typename Target>
Encoded CopyText(DataSource& source, Target& target, bool sure)
{
    Encoded result;
    TextFacts& facts = result.Facts;
    bool afterCr = false;
    int pending = 0;  // continuation bytes a UTF-8 sequence still needs
    for (std::span<const std::uint8_t> chunk; !(chunk = source.NextChunk()).empty();) {
        const std::uint8_t* p = chunk.data();
        const std::uint8_t* const end = p + chunk.size();
        while (p < end) {
            if (afterCr) {
                afterCr = false;
                if (*p == '\n') {
                    ++p;  // the LF of a CR LF
                    continue;
                }
            }
            if (!target.Prepare(*p, facts)) {
                result.End = DataEnd::TooLong;
                return result;
            }
            const std::size_t most = std::min(static_cast<std::size_t>(end - p), target.Room());
            if (pending == 0 && most > 0) {
                const std::size_t plain = CopyPrintable(target.At(), p, most);
                target.Advance(plain);
                p += plain;
                if (plain == most) {
                    continue;
                }
            }
            const std::uint8_t byte = *p++;
            if (!TextByte(byte, pending, facts.NonAscii) && !sure) {
                result.End = DataEnd::NotText;
                return result;
            }
            if (IsLineEnd(byte)) {
                target.LineEnd(facts);
                afterCr = byte == '\r';
            } else {
                target.Put(byte);
            }
        }
        source.Skip(chunk.size());
    }

    result.End = source.End();
    if (source.ReadFailed()) {
        return result;  // the block in hand is incomplete and is not written
    }
    if (pending != 0 && !sure && !source.CutShort()) {
        result.End = DataEnd::NotText;  // the file ends inside a UTF-8 sequence
        return result;
    }
    target.Finish(facts);
    return result;
}

// Format D: one record per line, each led by its length in four digits
// (counting themselves); '^' fills a block after its last record.
class LineRecords {
public:
    LineRecords(const EncodeSettings& settings, BlockSink& out, bool sure)
        : m_out(out), m_block(out.Block()), m_blockSize(settings.BlockSize), m_longest(settings.Longest), m_sure(sure)
    {
    }

    // Before a byte: a record open for it, and room in its block.
    bool Prepare(std::uint8_t next, TextFacts& facts)
    {
        if (!m_open) {
            StartRecord();
        }
        if (m_recordBytes == m_longest && !IsLineEnd(next)) {
            // A line longer than a record carries: under auto the file
            // is kept as binary, else the line goes on in the next record.
            // (A line of exactly that length, ended here, fits.)
            if (!m_sure) {
                return false;
            }
            EndRecord(facts);
            ++facts.Splits;
            StartRecord();
        }
        if (m_fill == m_blockSize && m_recordStart > 0) {
            // The record goes on in a new block, begun with what it holds so far.
            const std::size_t held = m_fill - m_recordStart;
            std::memcpy(m_out.Scratch(), m_block + m_recordStart, held);
            EndBlock(m_recordStart);
            std::memcpy(m_block, m_out.Scratch(), held);
            m_recordStart = 0;
            m_fill = held;
        }
        return true;
    }
    // A record as long as a record can be (it fills its block) takes nothing
    // more but its line end.
    [[nodiscard]] std::size_t Room() const { return std::min(m_longest - m_recordBytes, m_blockSize - m_fill); }
    [[nodiscard]] std::uint8_t* At() { return m_block + m_fill; }
    void Advance(std::size_t count)
    {
        m_fill += count;
        m_recordBytes += count;
    }
    void Put(std::uint8_t byte)
    {
        m_block[m_fill++] = byte;
        ++m_recordBytes;
    }
    void LineEnd(TextFacts& facts) { EndRecord(facts); }
    void Finish(TextFacts& facts)
    {
        if (m_open) {
            EndRecord(facts);  // a last line without its line end
        }
        if (m_fill > 0) {
            EndBlock(m_fill);
        }
    }

private:
    // A block ends padded with '^' from `end` on.
    void EndBlock(std::size_t end)
    {
        std::fill(m_block + end, m_block + m_blockSize, kBlockFill);
        m_out.PutAndPause(m_blockSize);
        m_fill = 0;
    }
    void StartRecord()
    {
        if (m_fill + kLengthPrefix > m_blockSize) {
            EndBlock(m_fill);
        }
        m_recordStart = m_fill;
        m_fill += kLengthPrefix;
        m_recordBytes = 0;
        m_open = true;
    }
    void EndRecord(TextFacts& facts)
    {
        // The length, prefix included, in four digits (at most 9999), two at a time.
        const std::size_t length = m_recordBytes + kLengthPrefix;
        std::memcpy(m_block + m_recordStart, kDigitPairs.data() + 2 * (length / 100), 2);
        std::memcpy(m_block + m_recordStart + 2, kDigitPairs.data() + 2 * (length % 100), 2);
        facts.Longest = std::max<std::uint64_t>(facts.Longest, m_recordBytes);
        m_open = false;
    }

    BlockSink& m_out;
    std::uint8_t* m_block;
    std::size_t m_blockSize;
    std::size_t m_longest;
    std::size_t m_fill = 0;
    std::size_t m_recordStart = 0;  // where the open record's length prefix stands
    std::size_t m_recordBytes = 0;
    bool m_sure;
    bool m_open = false;
};

// A stream of text in which every line end (LF, CR LF or CR) is CR LF, cut
// into blocks; the last is filled with zeros.
class CrLfStream {
public:
    CrLfStream(const EncodeSettings& settings, BlockSink& out)
        : m_out(out), m_block(out.Block()), m_blockSize(settings.BlockSize)
    {
    }
    bool Prepare(std::uint8_t /*next*/, TextFacts& /*facts*/) { return true; }
    [[nodiscard]] std::size_t Room() const { return m_blockSize - m_fill; }
    [[nodiscard]] std::uint8_t* At() { return m_block + m_fill; }
    void Advance(std::size_t count)
    {
        m_fill += count;
        if (m_fill == m_blockSize) {
            BlockFull();
        }
    }
    void Put(std::uint8_t byte)
    {
        m_block[m_fill++] = byte;
        if (m_fill == m_blockSize) {
            BlockFull();
        }
    }
    void LineEnd(TextFacts& /*facts*/)
    {
        if (m_blockSize - m_fill >= 2) {
            m_block[m_fill] = '\r';
            m_block[m_fill + 1] = '\n';
            Advance(2);
        } else {
            Put('\r');
            Put('\n');
        }
    }
    void Finish(TextFacts& /*facts*/)
    {
        if (m_fill > 0) {
            std::fill(m_block + m_fill, m_block + m_blockSize, std::uint8_t {0});
            m_out.Put(m_blockSize);
        }
    }

private:
    void BlockFull()
    {
        m_out.PutAndPause(m_blockSize);
        m_fill = 0;
    }

    BlockSink& m_out;
    std::uint8_t* m_block;
    std::size_t m_blockSize;
    std::size_t m_fill = 0;
};

Encoded EncodeLines(const EncodeSettings& settings, DataSource& source, BlockSink& out)
{
    LineRecords target(settings, out, settings.Sure);
    return CopyText(source, target, settings.Sure);
}

Encoded EncodeTextStream(const EncodeSettings& settings, DataSource& source, BlockSink& out)
{
    CrLfStream target(settings, out);
    return CopyText(source, target, settings.Sure);
}

// The table: a layout's encoder, for binary data and for text.
constexpr RecordEncoder kFixed {"fixed records", EncodeFixed};
constexpr RecordEncoder kLines {"format D lines", EncodeLines};
constexpr RecordEncoder kStream {"byte stream", EncodeStream};
constexpr RecordEncoder kTextStream {"CR LF text stream", EncodeTextStream};

}  // namespace

// ------------------------------------------------------------- the source

bool DataSource::GoOn()
{
    if (m_file.AtEnd()) {
        return false;
    }
    if (m_token.AbortRequested) {
        m_cutShort = true;
        return false;
    }
    return m_volume.ImageFailure() == 0;  // the image takes no more: reading the rest would be for nothing
}

std::span<const std::uint8_t> DataSource::NextChunk()
{
    if (m_token.AbortRequested) {
        m_cutShort = true;
        return {};
    }
    if (m_volume.ImageFailure() != 0) {
        return {};  // the image takes no more: reading the rest would be for nothing
    }
    if (const Status filled = m_file.Fill(); !filled) {
        ReadFailure(filled.Code());
        return {};
    }
    return {m_file.Peek(), m_file.Available()};
}

std::optional<std::size_t> DataSource::Read(std::uint8_t* destination, std::size_t count)
{
    const InputFile::PartialRead read = m_file.Read(destination, count);
    if (!read.Outcome) {
        // What was read before the failure makes no whole record: not written.
        ReadFailure(read.Outcome.Code());
        return std::nullopt;
    }
    return read.Delivered;
}

void DataSource::ReadFailure(int code)
{
    m_volume.Fail(Step::ReadSource, code);
    m_readFailed = true;
}

const RecordEncoder& EncoderFor(Layout layout, bool text)
{
    switch (layout) {
        case Layout::Fixed:
            return kFixed;
        case Layout::Variable:
            return kLines;
        case Layout::Stream:
            return text ? kTextStream : kStream;
    }
    return kFixed;
}

}  // namespace reelwright
