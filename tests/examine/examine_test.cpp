#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "examine/extract.hpp"
#include "examine/guest_check.hpp"
#include "examine/image_stream.hpp"
#include "examine/tape_examine.hpp"
#include "examine/tape_reader.hpp"
#include "examine/verdict.hpp"
#include "app/run_control.hpp"
#include "support/expected_tape.hpp"
#include "support/app_fixture.hpp"

namespace reelwright {
namespace {

using namespace test;

TapeReport Examine(const Bytes& image)
{
    const MemorySource source(image.data(), image.size());
    return ExamineTape(source);
}

std::string Describe(const TapeReport& report)
{
    std::string text;
    for (const Finding& fault : report.Faults) {
        text += "  fault at " + std::to_string(fault.Offset) + ": " + fault.Message + "\n";
    }
    return text;
}

// ------------------------------------------------------------------ reader

TEST(TapeReader, ItemsWithTheirOffsets)
{
    const Bytes image = Record("abc") + Mark() + Le32(0xFFFFFFFE) + Record(Bytes(4, 7)) + Le32(0x80000002) +
                        Bytes {1, 2} + Le32(0x80000002) + Le32(0xFFFFFFFF);
    const MemorySource source(image.data(), image.size());
    TapeReader reader(source);
    TapeItem item;
    struct Expected {
        ItemKind kind;
        std::uint64_t offset;
        std::uint32_t length;
        bool error;
    };
    const Expected expected[] = {{ItemKind::Record, 0, 3, false},    {ItemKind::TapeMark, 12, 0, false},
                                 {ItemKind::EraseGap, 16, 0, false}, {ItemKind::Record, 20, 4, false},
                                 {ItemKind::Record, 32, 2, true},    {ItemKind::EndOfMedium, 42, 0, false}};
    for (const Expected& e : expected) {
        ASSERT_TRUE(reader.Next(item));
        EXPECT_EQ(item.Kind, e.kind) << e.offset;
        EXPECT_EQ(item.Offset, e.offset);
        EXPECT_EQ(item.Length, e.length);
        EXPECT_EQ(item.ErrorFlag, e.error);
    }
    EXPECT_FALSE(reader.Next(item));
    EXPECT_TRUE(reader.SawPadded());
    EXPECT_FALSE(reader.SawUnpadded());
}

TEST(TapeReader, UnpaddedOddRecordsAreRecognised)
{
    const Bytes image = Le32(3) + B("abc") + Le32(3) + Le32(5) + B("defgh") + Le32(5) + Mark();
    const MemorySource source(image.data(), image.size());
    TapeReader reader(source);
    TapeItem item;
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(AsText(reader.Data()), "abc");
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Offset, 11u);
    EXPECT_EQ(AsText(reader.Data()), "defgh");
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Kind, ItemKind::TapeMark);
    EXPECT_TRUE(reader.SawUnpadded());
}

TEST(TapeReader, DamageIsReportedAndNothingIsTrustedAfterIt)
{
    struct Case {
        Bytes image;
        std::uint64_t offset;
        const char* problem;
    };
    const Case cases[] = {
        {Record("ok") + Le32(0x01000010) + Bytes(24, 0), 10, "invalid length word"},
        {Record("ok") + Le32(100) + Bytes(10, 1), 10, "runs past the end"},
        {Record("ok") + Le32(4) + B("abcd") + Le32(5), 10, "length words differ"},
        {Record("ok") + Bytes {1, 2, 3}, 10, "stray byte"},
        {Le32(0x80000000) + Mark(), 0, "length 0"},
    };
    for (const Case& c : cases) {
        const MemorySource source(c.image.data(), c.image.size());
        TapeReader reader(source);
        TapeItem item;
        while (reader.Next(item) && item.Kind != ItemKind::Damaged) {
        }
        EXPECT_EQ(item.Kind, ItemKind::Damaged) << c.problem;
        EXPECT_EQ(item.Offset, c.offset) << c.problem;
        EXPECT_NE(item.Problem.find(c.problem), std::string::npos) << item.Problem;
        EXPECT_FALSE(reader.Next(item));
    }
}

TEST(TapeReader, MemoryFollowsTheRecordsPresentNotTheClaims)
{
    const Bytes image = Le32(0x00FFFFFF) + Bytes(16, 0);  // claims 16 MiB, holds 16 bytes
    const MemorySource source(image.data(), image.size());
    TapeReader reader(source);
    TapeItem item;
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Kind, ItemKind::Damaged);
    EXPECT_TRUE(reader.Data().empty());
}

TEST(FileSource, ReadsAcrossItsWindowLikeMemory)
{
    // Records of odd sizes over many read windows, first padded, then odd
    // ones without their pad byte (framed by the slower path).
    Bytes image;
    for (std::uint32_t n = 1; image.size() < (3u << 20) + 12345; n = n * 7 % 65521 + 1) {
        Bytes data(n);
        for (std::size_t i = 0; i < n; ++i) {
            data[i] = static_cast<std::uint8_t>(i + n);
        }
        image += image.size() < (3u << 19) || n % 2 == 0 ? Record(data) : Le32(n) + data + Le32(n);
    }
    image += Record(Bytes((2u << 20) + 3, 0x5A));  // larger than the window: read by itself
    image += Record("after");
    TempDir dir;
    const std::string path = dir / "big.tap";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const FileSource file(path);
    ASSERT_EQ(file.Error(), 0);
    const MemorySource memory(image.data(), image.size());
    TapeReader fromFile(file);
    TapeReader fromMemory(memory);
    TapeItem a;
    TapeItem b;
    std::size_t records = 0;
    while (fromMemory.Next(b)) {
        ASSERT_TRUE(fromFile.Next(a));
        ASSERT_EQ(a.Kind, b.Kind);
        ASSERT_EQ(a.Offset, b.Offset);
        ASSERT_EQ(Bytes(fromFile.Data().begin(), fromFile.Data().end()),
                  Bytes(fromMemory.Data().begin(), fromMemory.Data().end()))
            << "record at " << a.Offset;
        ++records;
    }
    EXPECT_FALSE(fromFile.Next(a));
    EXPECT_GT(records, 50u);
    EXPECT_TRUE(fromFile.SawPadded());
    EXPECT_TRUE(fromFile.SawUnpadded());
    EXPECT_EQ(FileSource(dir / "missing.tap").Error(), ENOENT);
}

// The windows read ahead are dropped when the reading goes back, and taken
// again from there on; a file cut while it is read ends in a record that
// cannot be read (what was read before the cut is the file as it was),
// never in a wait or in bytes that were never the file's.
TEST(FileSource, ReadsBackAndOnAgainAndAFileCutWhileReadEndsInDamage)
{
    Bytes image;
    std::vector<std::uint64_t> offsets;
    for (std::uint32_t n = 1; image.size() < (5u << 20); n = n * 13 % 40009 + 1) {
        offsets.push_back(image.size());
        image += Record(Bytes(n, static_cast<std::uint8_t>(n)));
    }
    TempDir dir;
    const std::string path = dir / "long.tap";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const FileSource file(path);
    ASSERT_EQ(file.Error(), 0);
    // Forward to the end, then back and forth over the whole image.
    TapeReader forward(file);
    TapeItem item;
    std::size_t records = 0;
    while (forward.Next(item)) {
        ASSERT_EQ(item.Kind, ItemKind::Record);
        ++records;
    }
    EXPECT_EQ(records, offsets.size());
    for (const std::size_t pick : {offsets.size() / 2, std::size_t {3}, offsets.size() - 1, std::size_t {0},
                                   offsets.size() / 3, offsets.size() / 3 + 1}) {
        SCOPED_TRACE(pick);
        const std::uint64_t at = offsets[pick];
        Bytes back(16);
        ASSERT_TRUE(file.ReadAt(at, back.data(), back.size()));
        EXPECT_EQ(back, Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                              image.begin() + static_cast<std::ptrdiff_t>(at) + 16));
    }
    TapeReader again(file);
    records = 0;
    while (again.Next(item)) {
        ASSERT_EQ(item.Kind, ItemKind::Record);
        ASSERT_EQ(item.Offset, offsets[records]);
        ASSERT_EQ(Bytes(again.Data().begin(), again.Data().end()),
                  Bytes(item.Length, static_cast<std::uint8_t>(item.Length)));
        ++records;
    }
    EXPECT_EQ(records, offsets.size());

    // Cut to 1 MiB once the reading has begun (windows are being read ahead).
    const FileSource cut(path);
    TapeReader reader(cut);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(reader.Next(item));
    }
    std::filesystem::resize_file(path, 1u << 20);
    bool damaged = false;
    while (reader.Next(item)) {
        if (item.Kind == ItemKind::Damaged) {
            damaged = true;
        } else {
            ASSERT_EQ(Bytes(reader.Data().begin(), reader.Data().end()),
                      Bytes(item.Length, static_cast<std::uint8_t>(item.Length)));
        }
    }
    EXPECT_TRUE(damaged);
}

// A source that shows no more bytes together than asked for: every record
// is then framed by itself, never in a run of the records in view.
class NarrowSource final : public ByteSource {
public:
    explicit NarrowSource(const Bytes& bytes) : m_memory(bytes.data(), bytes.size()) {}
    [[nodiscard]] std::uint64_t Left(std::uint64_t offset, std::uint64_t most) const override
    {
        return m_memory.Left(offset, most);
    }
    [[nodiscard]] std::optional<std::uint64_t> End(std::uint64_t from,
                                                   const std::function<bool()>& interrupted = {}) const override
    {
        return m_memory.End(from, interrupted);
    }
    [[nodiscard]] bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) const override
    {
        return m_memory.ReadAt(offset, destination, count);
    }
    [[nodiscard]] std::span<const std::uint8_t> ViewFrom(std::uint64_t offset, std::size_t least) const override
    {
        return m_memory.ViewFrom(offset, least).first(std::min(least, m_memory.ViewFrom(offset, least).size()));
    }

private:
    MemorySource m_memory;
};

// A file's data blocks are taken in runs while they stand in view; what
// the examination finds is the same as when each is read by itself: the
// counts, the lengths, and the faults at their offsets (a block longer
// than the block length, one that is no whole number of records, a
// record marked bad), with or without the questions asked on the way.
TEST(Verify, DataBlocksReadInARunAreJudgedAsOneByOne)
{
    Bytes blocks;
    std::vector<Bytes> data;
    for (int i = 0; i < 3000; ++i) {
        data.push_back(Bytes(i % 97 == 5 ? 90 : (i % 89 == 7 ? 45 : 80), static_cast<std::uint8_t>(i)));
    }
    data.push_back(Bytes(30, '^'));
    Bytes tape = Record(Vol1("RUNS", "")) + LabelledFile("A.DAT", 1, 80, 80, data) +
                 LabelledFile("B.DAT", 2, 80, 80, {Bytes(80, 1), Bytes(79, 2), Bytes(80, 3)});
    // A record marked bad among the data of the first file: block 1000,
    // after VOL1, HDR1, HDR2 and the tape mark, each block framed in its
    // length words (odd ones padded).
    std::size_t marked = 3 * (4 + 80 + 4) + 4;
    for (std::size_t i = 0; i < 1000; ++i) {
        marked += 8 + (data[i].size() + 1) / 2 * 2;
    }
    ASSERT_EQ(data[1000].size(), 80u);
    tape[marked + 3] |= 0x80;
    tape[marked + 4 + 80 + 3] |= 0x80;
    tape += Mark() + Mark();
    const MemorySource inView(tape.data(), tape.size());
    const NarrowSource oneByOne(tape);
    const TapeReport read = ExamineTape(oneByOne);
    ASSERT_GT(read.FaultCount, 3u);
    EXPECT_TRUE(std::any_of(read.Faults.begin(), read.Faults.end(), [&](const Finding& fault) {
        return fault.Offset == marked && fault.Message.find("marked bad") != std::string::npos;
    }));
    std::uint64_t asked = 0;
    for (const bool questions : {false, true}) {
        SCOPED_TRACE(questions);
        const TapeReport runs =
            questions ? ExamineTape(
                            inView, [] { return false; }, std::nullopt, [&asked](std::uint64_t) { ++asked; })
                      : ExamineTape(inView);
        EXPECT_EQ(runs.Records, read.Records);
        EXPECT_EQ(runs.TapeMarks, read.TapeMarks);
        EXPECT_EQ(runs.FaultCount, read.FaultCount);
        ASSERT_EQ(runs.Faults.size(), read.Faults.size());
        for (std::size_t i = 0; i < read.Faults.size(); ++i) {
            EXPECT_EQ(runs.Faults[i].Offset, read.Faults[i].Offset);
            EXPECT_EQ(runs.Faults[i].Message, read.Faults[i].Message);
        }
        EXPECT_EQ(runs.NoteCount, read.NoteCount);
        ASSERT_EQ(runs.Files.size(), read.Files.size());
        for (std::size_t i = 0; i < read.Files.size(); ++i) {
            EXPECT_EQ(runs.Files[i].DataBlocks, read.Files[i].DataBlocks);
            EXPECT_EQ(runs.Files[i].DataBytes, read.Files[i].DataBytes);
            EXPECT_EQ(runs.Files[i].SmallestBlock, read.Files[i].SmallestBlock);
            EXPECT_EQ(runs.Files[i].LargestBlock, read.Files[i].LargestBlock);
            EXPECT_EQ(runs.Files[i].LargestBlockOffset, read.Files[i].LargestBlockOffset);
            EXPECT_EQ(runs.Files[i].Complete, read.Files[i].Complete);
        }
    }
    EXPECT_GE(asked, (3000u + 20u) / 1024u);  // the progress is still told every 1024 items
}

// ---------------------------------------------------------------- framings

// A record and a tape mark in the TPC framing: a 2-byte length, the data
// padded to an even length; a length of 0.
Bytes Tpc(const Bytes& data)
{
    Bytes out = {static_cast<std::uint8_t>(data.size() & 0xFF), static_cast<std::uint8_t>(data.size() >> 8)};
    out += data;
    if (data.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}
const Bytes kTpcMark = {0, 0};

// An AWS block: its length, the length of the block before it, its flags.
Bytes AwsHeader(std::size_t length, std::size_t previous, std::uint16_t flags)
{
    return {static_cast<std::uint8_t>(length & 0xFF),   static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(previous & 0xFF), static_cast<std::uint8_t>(previous >> 8),
            static_cast<std::uint8_t>(flags & 0xFF),    static_cast<std::uint8_t>(flags >> 8)};
}

// One labelled file, of an odd and an even block, written out in a framing
// by `record` and `mark` from its items.
struct Items {
    std::vector<Bytes> List;  // records; an empty one is a tape mark
};
Items OneFileTape()
{
    const std::string hdr1 = LabelAt({{1, "HDR1"}, {5, "A.BIN"}, {28, "0001000100010001"}});
    std::string eof1 = hdr1;
    eof1.replace(0, 4, "EOF1");
    eof1.replace(54, 6, "000002");
    return {{B(Vol1("FRAMED", "")), B(hdr1), {}, B("odd block"), B("even block"), {}, B(eof1), {}, {}, {}}};
}

Bytes InSimH(const Items& items, bool padded)
{
    Bytes out;
    for (const Bytes& item : items.List) {
        if (item.empty()) {
            out += Mark();
            continue;
        }
        Bytes framed = Record(item);
        if (!padded && item.size() % 2 != 0) {
            framed.erase(framed.begin() + 4 + static_cast<std::ptrdiff_t>(item.size()));  // the pad byte
        }
        out += framed;
    }
    return out;
}

Bytes InTpc(const Items& items)
{
    Bytes out;
    for (const Bytes& item : items.List) {
        out += item.empty() ? kTpcMark : Tpc(item);
    }
    return out;
}

Bytes InAws(const Items& items)
{
    Bytes out;
    std::size_t previous = 0;
    for (const Bytes& item : items.List) {
        out += AwsHeader(item.size(), previous, item.empty() ? 0x40 : 0xA0) + item;
        previous = item.size();
    }
    return out;
}

// Seven-track frames: a record's first frame marked by bit 7, a tape mark
// the one frame 017 so marked.
Bytes InP7b(const Items& items)
{
    Bytes out;
    for (const Bytes& item : items.List) {
        if (item.empty()) {
            out.push_back(0x8F);
            continue;
        }
        out += item;
        out[out.size() - item.size()] |= 0x80;
    }
    return out;
}

TEST(Framings, EachIsToldFromItsBytesAndReadAlike)
{
    const test::TempDir dir;
    const Items items = OneFileTape();
    struct Case {
        const char* name;
        Bytes image;
        Framing framing;
    };
    const Case cases[] = {
        {"simh", InSimH(items, true), Framing::SimH}, {"e11", InSimH(items, false), Framing::E11},
        {"tpc", InTpc(items), Framing::Tpc},          {"aws", InAws(items), Framing::Aws},
        {"p7b", InP7b(items), Framing::P7b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemorySource source(c.image.data(), c.image.size());
        EXPECT_EQ(DetectFraming(source).Found, c.framing);
        const TapeReport report = ExamineTape(source);
        EXPECT_EQ(report.ReadAs, c.framing);
        EXPECT_EQ(report.FaultCount, 0u) << Describe(report);
        EXPECT_EQ(report.VolumeId, "FRAMED");
        ASSERT_EQ(report.Files.size(), 1u);
        EXPECT_EQ(report.Files[0].Identifier, "A.BIN");
        EXPECT_EQ(report.Files[0].DataBlocks, 2u);
        EXPECT_EQ(report.Files[0].DataBytes, 19u);
        EXPECT_EQ(report.Records, 5u);
        EXPECT_EQ(report.TapeMarks, 5u);
        EXPECT_TRUE(report.EndOfTape);
        // The same items, record for record, from every framing.
        TapeReader reader(source, c.framing);
        TapeItem item;
        std::vector<Bytes> seen;
        while (reader.Next(item)) {
            ASSERT_NE(item.Kind, ItemKind::Damaged) << item.Problem;
            seen.push_back(item.Kind == ItemKind::TapeMark ? Bytes {}
                                                           : Bytes(reader.Data().begin(), reader.Data().end()));
        }
        EXPECT_EQ(seen, items.List);
        // And its file comes home the same.
        const std::string into = dir / (std::string("framed-") + c.name);
        const ExtractResult extracted = ExtractTape(source, into, {});
        EXPECT_TRUE(extracted.Problems.empty());
        EXPECT_EQ(AsText(ReadAll(into + "/A.BIN")), "odd blockeven block");

        // Read forward once, as from a pipe, in pieces that cut length words
        // and records across reads: the same framing, report and file.
        for (const std::size_t piece : {std::size_t {1}, std::size_t {5}, std::size_t {4096}}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            const auto stream = [&] { return StreamSource(std::make_unique<MemoryStream>(c.image, piece)); };
            EXPECT_EQ(DetectFraming(stream()).Found, c.framing);
            const TapeReport streamed = ExamineTape(stream());
            EXPECT_EQ(streamed.ReadAs, c.framing);
            EXPECT_EQ(streamed.FaultCount, 0u) << Describe(streamed);
            EXPECT_EQ(streamed.Records, report.Records);
            EXPECT_EQ(streamed.TapeMarks, report.TapeMarks);
            const std::string streamedInto = into + "-stream-" + std::to_string(piece);
            const ExtractResult fromStream = ExtractTape(stream(), streamedInto, {});
            EXPECT_TRUE(fromStream.Problems.empty()) << (fromStream.Problems.empty() ? "" : fromStream.Problems[0]);
            EXPECT_EQ(AsText(ReadAll(streamedInto + "/A.BIN")), "odd blockeven block");
        }
    }
}

// A stream keeps what a reader holds to come back to, drops what all have
// passed, and says so when a reader asks for a dropped byte.
TEST(StreamSource, KeepsWhatIsHeldAndDropsWhatIsPassed)
{
    Bytes bytes(3'000'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    const StreamSource source(std::make_unique<MemoryStream>(bytes, 100'000));
    const auto at = [&](std::uint64_t offset, std::size_t count) {
        Bytes out(count);
        return source.ReadAt(offset, out.data(), count) ? out : Bytes {};
    };
    const auto expected = [&](std::size_t offset, std::size_t count) {
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
    };
    {
        const HeldSource held(source, 10);
        EXPECT_EQ(at(2'500'000, 1000), expected(2'500'000, 1000));
        source.Passed(2'000'000);
        EXPECT_EQ(at(10, 1000), expected(10, 1000));  // held: still there, far behind
    }
    source.Passed(2'000'000);
    EXPECT_EQ(at(2'100'000, 50), expected(2'100'000, 50));
    EXPECT_EQ(source.Failure(), "");
    EXPECT_TRUE(at(1'999'990, 5).empty());  // passed and not held: gone
    EXPECT_NE(source.Failure().find("offset 1999990"), std::string::npos) << source.Failure();
    // What is left is counted to the end, a record longer than what is there
    // is not all there, and the end is found without keeping the bytes.
    EXPECT_EQ(source.Left(2'999'000, 5000), 1000u);
    EXPECT_FALSE(source.ReadAt(2'999'000, Bytes(1001).data(), 1001));
    EXPECT_EQ(source.End(2'999'000), 3'000'000u);
    EXPECT_EQ(source.Left(3'000'000, 1), 0u);
}

// Only as much as a stream keeps is looked at ahead to judge a file text or
// binary, and a failed stream is never a sound tape.
TEST(StreamSource, AFailedStreamIsAFaultNeverAShorterTape)
{
    class Failing final : public ByteStream {
    public:
        explicit Failing(Bytes bytes) : m_bytes(std::move(bytes)) {}
        std::size_t Read(std::uint8_t* destination, std::size_t most) override
        {
            const std::size_t count = std::min(most, m_bytes.size() - m_at);
            std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at), count, destination);
            m_at += count;
            return count;
        }
        std::string Failure() const override { return m_at == m_bytes.size() ? "reading it failed: I/O error" : ""; }

    private:
        Bytes m_bytes;
        std::size_t m_at = 0;
    };
    // The whole tape, then a failure where its end would be read: not sound.
    const Bytes image = InSimH(OneFileTape(), true);
    const TapeReport report = ExamineTape(StreamSource(std::make_unique<Failing>(image)));
    ASSERT_EQ(report.FaultCount, 1u) << Describe(report);
    EXPECT_EQ(report.Faults[0].Message, "the image cannot be read to its end: reading it failed: I/O error");
    EXPECT_EQ(report.Faults[0].Offset, image.size());
    const test::TempDir dir;
    const ExtractResult extracted = ExtractTape(StreamSource(std::make_unique<Failing>(image)), dir / "out", {});
    ASSERT_EQ(extracted.Problems.size(), 1u);
    EXPECT_EQ(extracted.Problems[0], "the image cannot be read to its end: reading it failed: I/O error");
}

// Compression is told by the first bytes alone, whatever the name.
TEST(Compression, IsToldByItsMagicNumber)
{
    struct Case {
        Bytes first;
        Compression expected;
    };
    const Case cases[] = {
        {{0x1F, 0x8B, 0x08, 0x00}, Compression::Gzip},
        {{'B', 'Z', 'h', '9', '1', 'A'}, Compression::Bzip2},
        {{'B', 'Z', 'h', '0'}, Compression::None},  // no block size: not bzip2
        {{0xFD, '7', 'z', 'X', 'Z', 0x00}, Compression::Xz},
        {{0x28, 0xB5, 0x2F, 0xFD, 0x24}, Compression::Zstd},
        {{0x50, 0x00, 0x00, 0x00, 'V', 'O'}, Compression::None},  // a SimH record of 80 bytes
        {{0x1F}, Compression::None},
        {{}, Compression::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompressionOf(c.first), c.expected) << CompressionName(c.expected);
    }
}

TEST(Framings, AnAwsRecordOverSeveralBlocksIsOneRecord)
{
    // A record of 10 bytes in blocks of 4, 4 and 2: begun, carried on, ended.
    const Bytes image = AwsHeader(4, 0, 0x80) + B("0123") + AwsHeader(4, 4, 0x00) + B("4567") + AwsHeader(2, 4, 0x20) +
                        B("89") + AwsHeader(0, 2, 0x40) + AwsHeader(3, 0, 0xA0) + B("end");
    const MemorySource source(image.data(), image.size());
    TapeReader reader(source, Framing::Aws);
    TapeItem item;
    ASSERT_TRUE(reader.Next(item));
    ASSERT_EQ(item.Kind, ItemKind::Record) << item.Problem;
    EXPECT_EQ(Bytes(reader.Data().begin(), reader.Data().end()), B("0123456789"));
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Kind, ItemKind::TapeMark);
    EXPECT_EQ(item.Offset, 28u);
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(Bytes(reader.Data().begin(), reader.Data().end()), B("end"));
    EXPECT_FALSE(reader.Next(item));
}

TEST(Framings, AnImageOutOfItsFramingIsDamagedWhereItStopsFitting)
{
    const Items items = OneFileTape();
    // An AWS image whose second block says the first held 81 bytes.
    Bytes aws = InAws(items);
    aws[6 + 80 + 2] = 81;
    const MemorySource awsSource(aws.data(), aws.size());
    TapeReader reader(awsSource, Framing::Aws);
    TapeItem item;
    ASSERT_TRUE(reader.Next(item));
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Kind, ItemKind::Damaged);
    EXPECT_EQ(item.Offset, 86u);
    EXPECT_EQ(item.Problem, "the block says the one before it held 81 bytes, not 80");

    // A SimH image forced to be read as TPC: its first length word's high half is read as a tape mark.
    const Bytes simh = InSimH(items, true);
    const MemorySource simhSource(simh.data(), simh.size());
    EXPECT_NE(ExamineTape(simhSource, {}, Framing::Tpc).FaultCount, 0u);
    EXPECT_EQ(ExamineTape(simhSource, {}, Framing::SimH).FaultCount, 0u);

    // Bytes no framing fits: each framing tried is named with where it stopped.
    const Bytes junk = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 7, 0, 0, 0};
    const MemorySource junkSource(junk.data(), junk.size());
    const DetectedFraming detected = DetectFraming(junkSource);
    EXPECT_FALSE(detected.Fits);
    ASSERT_EQ(detected.Misfits.size(), 4u);
    const TapeReport report = ExamineTape(junkSource);
    EXPECT_EQ(report.ReadAs, Framing::SimH);
    // One fault says what it is, not the damage of one framing's reading.
    EXPECT_TRUE(report.FitsNoFraming);
    ASSERT_EQ(report.FaultCount, 1u) << Describe(report);
    EXPECT_EQ(report.Faults[0].Message.rfind("no framing this program reads fits the image", 0), 0u);
    EXPECT_NE(VolumeLine(report).find("framing none fits"), std::string::npos) << VolumeLine(report);
    std::vector<std::string> notes;
    for (const Finding& note : report.Notes) {
        notes.push_back(std::to_string(note.Offset) + " " + note.Message);
    }
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].rfind("0 read as simh, the image stops fitting here: record length words differ", 0), 0u)
        << notes[0];
    EXPECT_NE(notes[1].find("read as aws"), std::string::npos) << notes[1];
    EXPECT_NE(notes[2].find("read as tpc"), std::string::npos) << notes[2];
    EXPECT_NE(notes[3].find("read as p7b, the image stops fitting here: its first byte does not mark a record's first"),
              std::string::npos)
        << notes[3];
}

// Where no framing reads an image cleanly, the one that reads furthest
// before its first misfit is its framing, and the damage is named where it
// stands: the files before it are listed and come home whole. A loose
// framing, which frames almost anything a long way, never wins so.
TEST(Framings, ADamagedImageIsReadInTheFramingThatReadsFurthest)
{
    const Items items = OneFileTape();
    struct Case {
        const char* name;
        Bytes image;
        Framing framing;
        std::uint64_t damagedAt;
    };
    // AWS: the seventh block (the EOF1 label, after VOL1, HDR1, a mark, two
    // blocks and a mark: 6 headers and 80+80+9+10 bytes) says the one before
    // it held 3 bytes, where a tape mark held none.
    Bytes aws = InAws(items);
    const std::size_t eof1At = 6 * 6 + 80 + 80 + 9 + 10;
    aws[eof1At + 2] = 3;
    // SimH: the EOF1 record's trailing length word is wrong.
    Bytes simh = InSimH(items, true);
    const std::size_t simhEof1At = 88 + 88 + 4 + 4 + 9 + 1 + 4 + 4 + 10 + 4 + 4;
    simh[simhEof1At + 4 + 80] = 79;
    const Case cases[] = {{"aws", aws, Framing::Aws, eof1At}, {"simh", simh, Framing::SimH, simhEof1At}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemorySource source(c.image.data(), c.image.size());
        const DetectedFraming detected = DetectFraming(source);
        EXPECT_FALSE(detected.Fits);
        EXPECT_TRUE(detected.ReadFurthest);
        EXPECT_EQ(detected.Found, c.framing);
        const TapeReport report = ExamineTape(source);
        EXPECT_EQ(report.ReadAs, c.framing);
        EXPECT_FALSE(report.FitsNoFraming);
        EXPECT_EQ(report.VolumeId, "FRAMED");
        ASSERT_FALSE(report.Faults.empty());
        EXPECT_EQ(report.Faults[0].Offset, c.damagedAt) << Describe(report);
        ASSERT_EQ(report.Files.size(), 1u);
        EXPECT_EQ(report.Files[0].DataBytes, 19u);

        const test::TempDir dir;
        const ExtractResult extracted = ExtractTape(source, dir / "out", {});
        EXPECT_FALSE(extracted.Problems.empty());
        EXPECT_EQ(AsText(ReadAll(dir / "out/A.BIN")), "odd blockeven block");
    }
}

// Bytes after a tape's logical end (an image written over a longer tape
// and not cut, stray bytes after a kit's last tape mark) are no damage: the
// framing that reads the tape cleanly to its end is the framing, the files
// are listed and come home whole, and what follows is one note.
TEST(Framings, BytesAfterTheLogicalEndNeverChangeTheFraming)
{
    const Items items = OneFileTape();
    const Bytes tape = InSimH(items, true);
    // What an older tape leaves behind: the middle of one of its records
    // (whose lengths no framing but TPC's fits), or two stray bytes.
    Bytes stale;
    for (int i = 0; i < 4000; ++i) {
        stale.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    struct Case {
        const char* what;
        Bytes after;
    };
    const Case cases[] = {{"an older tape's rest", stale}, {"two stray bytes", Bytes {0x41, 0x42}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes image = tape + c.after;
        const MemorySource source(image.data(), image.size());
        EXPECT_EQ(DetectFraming(source).Found, Framing::SimH);
        const TapeReport report = ExamineTape(source);
        EXPECT_EQ(report.ReadAs, Framing::SimH);
        EXPECT_EQ(report.FaultCount, 0u) << Describe(report);
        ASSERT_EQ(report.Files.size(), 1u);
        EXPECT_TRUE(report.EndOfTape);
        // The fixture's own notes (no HDR2, a blank file-set identifier) aside.
        std::vector<Finding> after;
        std::copy_if(report.Notes.begin(), report.Notes.end(), std::back_inserter(after), [](const Finding& note) {
            return note.Message.rfind("bytes after the end of the tape, not read as tape", 0) == 0;
        });
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].Offset, tape.size());

        // The same through a stream, in small pieces.
        const StreamSource stream(std::make_unique<MemoryStream>(image, 7));
        EXPECT_EQ(ExamineTape(stream).FaultCount, 0u);

        const test::TempDir dir;
        const ExtractResult extracted = ExtractTape(source, dir / "out", {});
        EXPECT_TRUE(extracted.Problems.empty()) << extracted.Problems[0];
        ASSERT_EQ(extracted.Written.size(), 1u);
        EXPECT_EQ(AsText(ReadAll(dir / "out/A.BIN")), "odd blockeven block");
        ASSERT_EQ(extracted.Notes.size(), 1u);
        EXPECT_NE(extracted.Notes[0].find("bytes after the end of the tape (offset " + std::to_string(tape.size())),
                  std::string::npos)
            << extracted.Notes[0];
    }
    // A tape cut inside its data is still damage, whatever follows.
    Bytes cut = tape;
    cut.resize(100);
    const MemorySource cutSource(cut.data(), cut.size());
    EXPECT_NE(ExamineTape(cutSource).FaultCount, 0u);
}

// An AWS record of more blocks than any tape record holds is passed over,
// its bytes never kept; the items after it are read as ever.
TEST(Framings, AnAwsRecordPastAnySizeIsPassedOverNotKept)
{
    constexpr std::size_t kBlock = 65000;
    constexpr std::size_t kBlocks = 300;  // 19.5 MB: more than a record can be
    const Bytes payload(kBlock, 0x55);
    Bytes image;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        const std::uint16_t flags = i == 0 ? 0x80 : (i + 1 == kBlocks ? 0x20 : 0x00);
        image += AwsHeader(kBlock, i == 0 ? 0 : kBlock, flags) + payload;
    }
    image += AwsHeader(0, kBlock, 0x40) + AwsHeader(3, 0, 0xA0) + B("end");
    const MemorySource source(image.data(), image.size());
    TapeReader reader(source, Framing::Aws);
    TapeItem item;
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Kind, ItemKind::Damaged);
    EXPECT_EQ(item.Offset, 0u);
    EXPECT_NE(item.Problem.find("a record of 19500000 bytes in 300 blocks, longer than any tape record"),
              std::string::npos)
        << item.Problem;
    EXPECT_TRUE(reader.Data().empty());
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Kind, ItemKind::TapeMark);
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Kind, ItemKind::Record);
    EXPECT_EQ(Bytes(reader.Data().begin(), reader.Data().end()), B("end"));
    EXPECT_FALSE(reader.Next(item));
}

// A stream no framing fits is not read on to its end (noise on a pipe
// need not end), and reading a stream to its end stops when interrupted.
TEST(StreamSource, NoiseIsNotReadToItsEndAndAnInterruptionStopsTheReading)
{
    class Endless final : public ByteStream {
    public:
        std::size_t Read(std::uint8_t* destination, std::size_t most) override
        {
            for (std::size_t i = 0; i < most; ++i) {
                m_state = m_state * 1103515245u + 12345u;
                destination[i] = static_cast<std::uint8_t>(m_state >> 16);
            }
            m_read += most;
            return most;
        }
        std::string Failure() const override { return {}; }
        std::uint64_t m_read = 0;

    private:
        std::uint32_t m_state = 1;
    };
    auto noise = std::make_unique<Endless>();
    const Endless* counted = noise.get();
    const StreamSource source(std::move(noise));
    const TapeReport report = ExamineTape(source);
    EXPECT_GT(report.FaultCount, 0u);
    EXPECT_FALSE(report.Empty);                            // bytes that fit nothing, but bytes
    EXPECT_LT(counted->m_read, std::uint64_t {64} << 20);  // the framings' trials, no more
    const test::TempDir dir;
    const StreamSource again(std::make_unique<Endless>());
    const ExtractResult extracted = ExtractTape(again, dir / "noise", {});
    for (const std::string& problem : extracted.Problems) {
        EXPECT_EQ(problem.find("empty"), std::string::npos) << problem;
    }

    // A tape that fits, then noise for ever: read on only until interrupted.
    const Bytes tape = InSimH(OneFileTape(), true);
    class TapeThenNoise final : public ByteStream {
    public:
        explicit TapeThenNoise(Bytes tape) : m_tape(std::move(tape)) {}
        std::size_t Read(std::uint8_t* destination, std::size_t most) override
        {
            if (m_at < m_tape.size()) {
                const std::size_t count = std::min(most, m_tape.size() - m_at);
                std::copy_n(m_tape.begin() + static_cast<std::ptrdiff_t>(m_at), count, destination);
                m_at += count;
                return count;
            }
            return m_noise.Read(destination, most);
        }
        std::string Failure() const override { return {}; }

    private:
        Bytes m_tape;
        std::size_t m_at = 0;
        Endless m_noise;
    };
    const StreamSource endless(std::make_unique<TapeThenNoise>(tape));
    int asked = 0;
    const TapeReport interrupted = ExamineTape(endless, [&] { return ++asked > 50; });
    EXPECT_TRUE(interrupted.Interrupted);
}

// A framing given is the framing read: odd records in the other form of
// the SimH format are a fault that names the framing that fits; left to
// the bytes, either form reads clean.
TEST(Framings, AFramingGivenIsTheFramingRead)
{
    const Items items = OneFileTape();
    struct Case {
        const char* what;
        Bytes image;
        Framing given;
        const char* hint;  // in the fault; nullptr: none
    };
    const Case cases[] = {
        {"padded, read as E11", InSimH(items, true), Framing::E11, "--framing simh"},
        {"unpadded, read as SimH", InSimH(items, false), Framing::SimH, "--framing e11"},
        {"padded, read as SimH", InSimH(items, true), Framing::SimH, nullptr},
        {"unpadded, read as E11", InSimH(items, false), Framing::E11, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MemorySource source(c.image.data(), c.image.size());
        const TapeReport report = ExamineTape(source, {}, c.given);
        EXPECT_EQ(report.ReadAs, c.given);
        if (c.hint == nullptr) {
            EXPECT_EQ(report.FaultCount, 0u) << Describe(report);
            continue;
        }
        ASSERT_EQ(report.FaultCount, 1u) << Describe(report);
        EXPECT_NE(report.Faults[0].Message.find(c.hint), std::string::npos) << report.Faults[0].Message;
        EXPECT_EQ(ExamineTape(source).FaultCount, 0u);  // detected, it fits
    }
}

// A first record that is a VOL1 label and more (a Prime tape's label and
// boot code): the label is read as the volume's, with a note.
TEST(Verify, AFirstRecordLongerThanAVolumeLabelIsReadAsOne)
{
    Items items = OneFileTape();
    Bytes first = items.List[0];
    ASSERT_EQ(first.size(), 80u);
    first.resize(80 + 5060, 0x42);
    items.List[0] = first;
    const TapeReport report = Examine(InSimH(items, true));
    EXPECT_TRUE(report.HasVolumeLabel);
    EXPECT_EQ(report.VolumeId, "FRAMED");
    EXPECT_EQ(report.FaultCount, 0u) << Describe(report);
    const auto note = std::find_if(report.Notes.begin(), report.Notes.end(), [](const Finding& n) {
        return n.Message.find("the first record is 5140 bytes: a VOL1 label, then 5060 bytes more") !=
               std::string::npos;
    });
    EXPECT_NE(note, report.Notes.end());
    ASSERT_EQ(report.Files.size(), 1u);
}

// A tape whose writer goes its own way within the labels (a Prime save
// tape: its boot code after the VOL1 label in one first record, its own
// bytes in HDR2's system-use columns, and blocks of any length under a
// fixed record length) is read in proportion: the label standard from the
// VOL1's column 80, the system's columns a note, and the blocks that are
// not whole records one finding with its count, not one a block.
TEST(Verify, FindingsAreInProportionOnATapeThatGoesItsOwnWay)
{
    std::string vol1 = Vol1("PRIME1", "");
    vol1[79] = '4';
    Bytes first = B(vol1);
    first.resize(5140, 0x55);
    const std::string hdr1 = LabelAt({{1, "HDR1"}, {5, "MAGSAV"}, {28, "0001000100010001"}});
    std::string hdr2 = LabelAt({{1, "HDR2"}, {5, "F"}, {6, "12288"}, {11, "12288"}});
    for (std::size_t column = 16; column <= 50; ++column) {
        hdr2[column - 1] = static_cast<char>(0x80 + column);
    }
    std::string eof1 = hdr1;
    eof1.replace(0, 4, "EOF1");
    eof1.replace(54, 6, "000248");
    std::string eof2 = hdr2;
    eof2.replace(0, 4, "EOF2");
    Items items {{first, B(hdr1), B(hdr2), {}}};
    for (std::size_t block = 0; block < 248; ++block) {
        items.List.push_back(Bytes(10268 + block * 8, static_cast<std::uint8_t>(block)));
    }
    items.List.insert(items.List.end(), {{}, B(eof1), B(eof2), {}, {}});
    const Bytes image = InSimH(items, true);
    const TapeReport report = Examine(image);
    EXPECT_EQ(report.LabelStandard, "4");
    EXPECT_NE(VolumeLine(report).find("label standard 4"), std::string::npos) << VolumeLine(report);
    ASSERT_EQ(report.FaultCount, 1u) << Describe(report);
    EXPECT_EQ(report.Faults[0].Message, "block of 10268 bytes is not a whole number of records of 12288");
    EXPECT_EQ(report.Faults[0].Repeats, 247u);
    const Verdict verdict = VerdictOf(report, "prime.tap");
    EXPECT_NE(std::find(verdict.Findings.begin(), verdict.Findings.end(),
                        "FAULT: offset " + std::to_string(report.Faults[0].Offset) +
                            ", file 1: block of 10268 bytes is not a whole number of records of 12288 (and 247 more "
                            "like it in this file after this first one)"),
              verdict.Findings.end());
    const auto systemUse = std::count_if(report.Notes.begin(), report.Notes.end(), [](const Finding& note) {
        return note.Message.find("in the columns 16-50 that belong to the system that wrote it") != std::string::npos;
    });
    EXPECT_EQ(systemUse, 1);

    // A byte outside the system's columns is still a fault.
    std::string badHdr2 = hdr2;
    badHdr2[59] = '\x01';
    items.List[2] = B(badHdr2);
    badHdr2.replace(0, 4, "EOF2");
    items.List[items.List.size() - 3] = B(badHdr2);
    const TapeReport bad = Examine(InSimH(items, true));
    ASSERT_EQ(bad.FaultCount, 3u) << Describe(bad);
    EXPECT_EQ(bad.Faults[0].Message, "label HDR2 holds a byte no label may hold (column 60)");
    EXPECT_EQ(bad.Faults[2].Message, "label EOF2 holds a byte no label may hold (column 60)");
}

// Bytes that are there but from which no file comes home are never a
// success of extract, as they are never sound to verify: an image a killed
// rewrite left (the end-of-medium word before the old tape's bytes), bytes
// no framing reads, a volume label alone.
TEST(Extract, NothingHomeFromAnImageThatIsNotEmptyIsAFailure)
{
    const Bytes tape = InSimH(OneFileTape(), true);
    Bytes noise(5000);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    struct Case {
        const char* what;
        Bytes image;
    };
    const Case cases[] = {
        {"a rewrite killed after its first word", Bytes {0xFF, 0xFF, 0xFF, 0xFF} + tape},
        {"bytes no framing reads", noise},
        {"a volume label alone", Record(Vol1("ALONE", ""))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(Examine(c.image).FaultCount, 0u);
        const test::TempDir dir;
        const ExtractResult result = ExtractTape(MemorySource(c.image.data(), c.image.size()), dir.Path(), {});
        EXPECT_TRUE(result.Written.empty());
        ASSERT_FALSE(result.Problems.empty());
    }
    // A tape with a file is no such case.
    const test::TempDir dir;
    EXPECT_TRUE(ExtractTape(MemorySource(tape.data(), tape.size()), dir.Path(), {}).Problems.empty());
}

// An empty image is said to be empty, by list and verify as by extract.
TEST(Verify, AnEmptyImageIsSaidToBeEmpty)
{
    const Bytes none;
    const MemorySource source(none.data(), 0);
    const TapeReport report = ExamineTape(source);
    EXPECT_TRUE(report.Empty);
    ASSERT_EQ(report.FaultCount, 1u);
    EXPECT_EQ(report.Faults[0].Message, "the image is empty: it holds no tape");
    const StreamSource stream(std::make_unique<MemoryStream>(none));
    EXPECT_TRUE(ExamineTape(stream).Empty);
}

// ------------------------------------------------------------------ verify

// A sound tape from the engine: VOL1, two files at LRecl 80 / BlkSize 200
// (the second with a '^'-filled last block), the end of tape.
class VerifyTest : public SessionTest {
protected:
    VerifyTest()
    {
        const std::string image = dir / "good.tap";
        SetDestination(image);
        window.SetText(Field::TapeVolSer, "GOOD");
        SetLengths(80, 200);
        InitializeTapeClick(session);
        engine.WriteFile(dir.Write("one.txt", std::string(400, '1')));
        engine.WriteFile(dir.Write("two.txt", std::string(250, '2')));
        engine.CloseOutput();
        good = ReadAll(image);
        items = SplitTape(good);
    }

    // The offset of the n-th item of the good tape.
    std::size_t At(std::size_t n) const { return items.at(n).Offset; }

    Bytes good;
    std::vector<SplitItem> items;
};

// Each file's row is handed on as soon as it is whole, in order, the same
// row the report would keep; a reading that keeps none holds no row, counts
// them all, and a guest's rules judged row by row find what they find on
// the rows kept. So does a cut or damaged tape.
TEST_F(VerifyTest, RowsComeAsEachFileIsWholeAndNoneNeedBeKept)
{
    Bytes cut = good;
    cut.resize(At(items.size() - 3));  // inside the second file's trailer
    Bytes damaged = good;
    damaged[At(7) + 2] = 0x7F;  // a length word of the second file no framing reads
    for (const Bytes* image : std::initializer_list<const Bytes*> {&good, &cut, &damaged}) {
        const MemorySource source(image->data(), image->size());
        const TapeReport kept = ExamineTape(source);
        std::vector<TapeFileInfo> handed;
        GuestCheck vms(*FindProfile("vms"));
        ExamineOptions options;
        options.KeepFiles = 0;
        options.OnFile = [&](const TapeReport& report, const TapeFileInfo& file) {
            EXPECT_EQ(file.Index, static_cast<int>(handed.size()) + 1);
            handed.push_back(file);
            vms.File(report, file);
        };
        const TapeReport streamed = ExamineTape(source, options);
        EXPECT_TRUE(streamed.Files.empty());
        EXPECT_EQ(streamed.FileCount, kept.Files.size());
        ASSERT_EQ(handed.size(), kept.Files.size());
        for (std::size_t i = 0; i < handed.size(); ++i) {
            EXPECT_EQ(handed[i].Index, kept.Files[i].Index);
            EXPECT_EQ(handed[i].Identifier, kept.Files[i].Identifier);
            EXPECT_EQ(handed[i].DataBlocks, kept.Files[i].DataBlocks);
            EXPECT_EQ(handed[i].DataBytes, kept.Files[i].DataBytes);
            EXPECT_EQ(handed[i].Complete, kept.Files[i].Complete);
        }
        EXPECT_EQ(streamed.FaultCount, kept.FaultCount);
        EXPECT_EQ(VerdictOf(streamed, "t").Summary, VerdictOf(kept, "t").Summary);
        const GuestFindings asKept = CheckForGuest(kept, *FindProfile("vms"));
        const GuestFindings asCame = std::move(vms).Finish(streamed);
        ASSERT_EQ(asCame.Faults.size(), asKept.Faults.size());
        for (std::size_t i = 0; i < asKept.Faults.size(); ++i) {
            EXPECT_EQ(asCame.Faults[i].Message, asKept.Faults[i].Message);
        }
    }
}

TEST_F(VerifyTest, SoundTapeHasNoFaults)
{
    const TapeReport report = Examine(good);
    EXPECT_TRUE(report.Faults.empty()) << Describe(report);
    EXPECT_TRUE(report.EndOfTape);
    EXPECT_EQ(report.VolumeId, "GOOD");
    ASSERT_EQ(report.Files.size(), 2u);
    const TapeFileInfo& two = report.Files[1];
    EXPECT_EQ(two.Identifier, "TWO.TXT");
    EXPECT_EQ(two.Sequence, "0002");
    EXPECT_EQ(two.RecordFormat, 'F');
    EXPECT_EQ(two.BlockLength, 200u);
    EXPECT_EQ(two.RecordLength, 80u);
    EXPECT_EQ(two.Created, "2024-01-05");
    EXPECT_EQ(two.Expires, "2024-02-04");
    EXPECT_EQ(two.DataBlocks, 2u);
    EXPECT_EQ(two.Eof1BlockCount, "000002");
    EXPECT_EQ(two.DataBytes, 360u);
    EXPECT_TRUE(two.Complete);
}

// A tape cut at each record boundary: verify names the cut (the end of
// file inside a trailer as well as inside the data), list counts it as a
// fault, and extract brings home what there is and says what is missing.
TEST_F(VerifyTest, ATapeCutAtEveryRecordBoundaryIsNeverSound)
{
    // Items of the good tape: 0 VOL1 | 1 HDR1 2 HDR2 3 TM 4 5 6 blocks 7 TM 8 EOF1 9 EOF2 10 TM |
    // 11 HDR1 12 HDR2 13 TM 14 15 blocks 16 TM 17 EOF1 18 EOF2 19 TM | 20 TM 21 TM
    ASSERT_EQ(items.size(), 22u);
    const std::string noEnd = "the tape ends without its end-of-tape marks";
    for (std::size_t last = 0; last < items.size(); ++last) {
        const std::size_t cut = last + 1 < items.size() ? At(last + 1) : good.size();
        SCOPED_TRACE("cut after item " + std::to_string(last) + " at offset " + std::to_string(cut));
        const Bytes image(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        const TapeReport report = Examine(image);
        const int file = last >= 1 && last <= 9 ? 1 : last >= 11 && last <= 18 ? 2 : 0;
        std::string wanted;
        if (file != 0) {
            wanted = "the tape ends inside file " + std::to_string(file) + " (its trailer is missing)";
        } else if (last == 0 || last == 10 || last == 19) {
            wanted = noEnd;
        }
        if (wanted.empty()) {
            EXPECT_EQ(report.FaultCount, 0u) << Describe(report);
            continue;
        }
        ASSERT_EQ(report.Faults.size(), 1u) << Describe(report);
        EXPECT_EQ(report.Faults[0].Message, wanted);
        EXPECT_EQ(report.Faults[0].Offset, cut);
        EXPECT_EQ(report.Faults[0].File, file != 0 ? file : last == 10 ? 1 : last == 19 ? 2 : 0);

        // What extract makes of the same cut.
        const MemorySource source(image.data(), image.size());
        const std::string into = dir / ("back-" + std::to_string(last));
        const ExtractResult extracted = ExtractTape(source, into, {});
        std::string problems;
        for (const std::string& problem : extracted.Problems) {
            problems += problem + "\n";
        }
        const std::size_t firstData = file == 1 ? 3 : 13;
        const std::size_t dataEnd = file == 1 ? 7 : 16;
        const std::string name = file == 1 ? "ONE.TXT" : "TWO.TXT";
        if (last == 0) {
            // The volume label alone: nothing came home, which is never a success.
            EXPECT_EQ(problems, "no file came home: the image holds no file (verify says what it holds)\n");
        } else if (file == 0 || last >= dataEnd + 1) {
            // Every data record is home, in a whole file; the tape is judged
            // as verify judges it.
            EXPECT_EQ(problems, wanted.empty() ? std::string()
                                               : "the tape is not sound: 1 fault(s), as verify finds them; the first "
                                                 "at offset " +
                                                     std::to_string(cut) + ": " + wanted + "\n");
        } else if (last < firstData) {
            EXPECT_EQ(problems, "the tape ends in the header labels of file " + std::to_string(file) +
                                    ": none of its data is on the tape\n");
        } else {
            EXPECT_EQ(problems, "the tape ends inside file " + std::to_string(file) + ": only " +
                                    std::to_string(std::min(last, dataEnd - 1) - firstData) + " block(s), kept as " +
                                    name + "\n");
        }
    }
}

TEST_F(VerifyTest, PlantedFaultsAreFoundAtTheirOffsets)
{
    // Items of the good tape: 0 VOL1 | 1 HDR1 2 HDR2 3 TM 4 5 6 blocks 7 TM 8 EOF1 9 EOF2 10 TM |
    // 11 HDR1 12 HDR2 13 TM 14 15 blocks 16 TM 17 EOF1 18 EOF2 19 TM | 20 TM 21 TM
    ASSERT_EQ(items.size(), 22u);
    struct Case {
        const char* name;
        std::function<Bytes(Bytes)> plant;
        std::size_t offset;
        const char* message;
    };
    const Case cases[] = {
        {"changed length word",
         [&](Bytes b) {
             b[At(4)] = 199;
             return b;
         },
         At(4), "length words differ"},
        {"truncated last record",
         [&](Bytes b) {
             b.resize(At(18) + 50);
             return b;
         },
         At(18), "runs past the end"},
        {"missing tape mark after the headers",
         [&](Bytes b) {
             b.erase(b.begin() + static_cast<std::ptrdiff_t>(At(3)),
                     b.begin() + static_cast<std::ptrdiff_t>(At(3) + 4));
             return b;
         },
         At(4) - 4, "among the header labels"},
        {"EOF1 block count off by one",
         [&](Bytes b) {
             b[At(17) + 4 + 59] = '3';
             return b;
         },
         At(17), "EOF1 counts 000003 blocks, the file has 2"},
        {"block longer than the block length",
         [&](Bytes b) {
             for (const std::size_t label : {At(12), At(18)}) {  // HDR2 and EOF2 of file 2: block length 160
                 std::copy_n("00160", 5, b.begin() + static_cast<std::ptrdiff_t>(label + 4 + 5));
             }
             return b;
         },
         At(15), "longer than the block length 160"},
        {"blocks that are not whole records",
         [&](Bytes b) {
             for (const std::size_t label : {At(12), At(18)}) {  // HDR2 and EOF2 of file 2: records of 70
                 std::copy_n("00070", 5, b.begin() + static_cast<std::ptrdiff_t>(label + 4 + 10));
             }
             return b;
         },
         At(14), "block of 160 bytes is not a whole number of records of 70"},
        {"record after the end of tape", [&](Bytes b) { return b + Record("JUNK"); }, good.size(),
         "data after the end of the tape"},
        {"no VOL1", [&](Bytes b) { return Bytes(b.begin() + 88, b.end()); }, 0, "does not begin with VOL1"},
        {"no end of tape",
         [&](Bytes b) {
             b.resize(b.size() - 8);
             return b;
         },
         good.size() - 8, "without its end-of-tape marks"},
        {"VOL1 column 80 blank",
         [&](Bytes b) {
             b[4 + 79] = ' ';
             return b;
         },
         0, "VOL1 column 80 (label-standard version) is blank"},
        {"record format F with record length 0",
         [&](Bytes b) {
             for (const std::size_t label : {At(2), At(9)}) {  // HDR2 and EOF2 of file 1
                 std::copy_n("00000", 5, b.begin() + static_cast<std::ptrdiff_t>(label + 4 + 10));
             }
             return b;
         },
         At(4), "record length 0"},
    };
    for (const Case& c : cases) {
        const TapeReport report = Examine(c.plant(good));
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(report.Faults.empty());
        const auto match = std::find_if(report.Faults.begin(), report.Faults.end(), [&](const Finding& f) {
            return f.Offset == c.offset && f.Message.find(c.message) != std::string::npos;
        });
        EXPECT_NE(match, report.Faults.end()) << "wanted at " << c.offset << ": " << c.message << "\n"
                                              << Describe(report);
    }
}

TEST_F(VerifyTest, HalfGapsAreReadOver)
{
    // A half gap (0xFFFEFFFF) and the rest of an erase gap two bytes on,
    // between the first file and the second: reading goes on after them.
    const auto at = static_cast<std::ptrdiff_t>(At(11));
    const Bytes gapped = Bytes(good.begin(), good.begin() + at) + Bytes {0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF} +
                         Bytes(good.begin() + at, good.end());
    const TapeReport report = Examine(gapped);
    EXPECT_TRUE(report.Faults.empty()) << Describe(report);
    EXPECT_EQ(report.Files.size(), 2u);
    EXPECT_TRUE(report.EndOfTape);
    ASSERT_EQ(report.Notes.size(), 2u);
    EXPECT_EQ(report.Notes[0].Offset, At(11));
    EXPECT_EQ(report.Notes[0].Message, "half erase gap");
    EXPECT_EQ(report.Notes[1].Offset, At(11) + 2);
    EXPECT_EQ(report.Notes[1].Message, "erase gap");
}

TEST_F(VerifyTest, LabelBytesOutsidePrintableAsciiAreFaults)
{
    for (const std::uint8_t byte :
         {std::uint8_t {'\t'}, std::uint8_t {'\n'}, std::uint8_t {0xE9}, std::uint8_t {0x7F}}) {
        Bytes tape = good;
        tape[At(11) + 4 + 6] = byte;  // inside the identifier of file 2's HDR1
        const TapeReport report = Examine(tape);
        SCOPED_TRACE(static_cast<int>(byte));
        const auto match = std::find_if(report.Faults.begin(), report.Faults.end(), [&](const Finding& f) {
            return f.Offset == At(11) && f.Message == "label HDR1 holds a byte no label may hold (column 7)";
        });
        EXPECT_NE(match, report.Faults.end()) << Describe(report);
    }
}

TEST_F(VerifyTest, DuplicateIdentifiersOnAVolumeAreNoted)
{
    Bytes tape = good;
    for (const std::size_t label : {At(11), At(17)}) {  // file 2's HDR1 and EOF1 take file 1's name
        std::copy_n("ONE.TXT", 7, tape.begin() + static_cast<std::ptrdiff_t>(label + 4 + 4));
    }
    const TapeReport report = Examine(tape);
    EXPECT_TRUE(report.Faults.empty()) << Describe(report);
    ASSERT_EQ(report.Notes.size(), 1u);
    EXPECT_EQ(report.Notes[0].Offset, At(11));
    EXPECT_EQ(report.Notes[0].Message,
              "file identifier ONE.TXT is that of file 1 too: a guest copying by name keeps only one of them");
}

// The file-set identifier names the set's first volume; one that differs
// from the serial is worth a note, never a fault. RT-11 writes RT11A there
// whatever the serial (INIT/VOLUMEID), and the note says so.
TEST_F(VerifyTest, AFileSetIdentifierOtherThanTheSerialIsANote)
{
    Bytes tape = good;
    const auto labelOfFileOne = [&](std::string_view id) {
        for (std::size_t n = 0; n < items.size(); ++n) {
            if (At(n) + 8 <= good.size() &&
                std::equal(id.begin(), id.end(), good.begin() + static_cast<std::ptrdiff_t>(At(n) + 4))) {
                return At(n);
            }
        }
        return std::size_t {0};
    };
    for (const std::size_t label : {labelOfFileOne("HDR1"), labelOfFileOne("EOF1")}) {
        ASSERT_NE(label, 0u);
        std::copy_n("OTHER ", 6, tape.begin() + static_cast<std::ptrdiff_t>(label + 4 + 21));  // columns 22-27
    }
    TapeReport report = Examine(tape);
    EXPECT_TRUE(report.Faults.empty()) << Describe(report);
    ASSERT_EQ(report.Notes.size(), 1u) << Describe(report);
    EXPECT_EQ(report.Notes[0].Offset, At(1));
    EXPECT_EQ(report.Notes[0].Message, "file-set identifier OTHER is not the volume serial GOOD");

    // A tape RT-11 wrote, its volume initialised with another serial.
    Bytes rt11 = ReadAll(std::string(REELWRIGHT_TEST_DATA) + "/guest-tapes/rt11-written.tap");
    ASSERT_GT(rt11.size(), 100u);
    std::copy_n("MYTAPE", 6, rt11.begin() + 8);  // VOL1 columns 5-10, after the length word
    report = Examine(rt11);
    EXPECT_TRUE(report.Faults.empty()) << Describe(report);
    std::size_t setNotes = 0;
    for (const Finding& note : report.Notes) {
        if (note.Message.starts_with("file-set")) {
            EXPECT_EQ(note.Message, "file-set identifier RT11A is not the volume serial MYTAPE, as RT-11 writes it");
            ++setNotes;
        }
    }
    EXPECT_EQ(setNotes, 5u);
}

TEST(Verify, FindingsKeptAreBoundedWhateverTheDamage)
{
    // Ten thousand records, each a data record where a label was expected.
    Bytes tape = Record(Vol1("MANY", ""));
    for (int i = 0; i < 10000; ++i) {
        tape += Record("junk");
    }
    const TapeReport report = Examine(tape);
    EXPECT_EQ(report.Faults.size(), kMaxFindings);
    EXPECT_GT(report.FaultCount, 10000u);
}

TEST_F(VerifyTest, VolumeStartedOverAfterAFileIsANote)
{
    // What an abort leaves: a completed file, then a new VOL1 where the tape stood.
    const Bytes restarted = Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(At(11))) +
                            Record(Vol1("AGAIN", "")) + Mark() + Mark();
    const TapeReport report = Examine(restarted);
    EXPECT_TRUE(report.Faults.empty()) << Describe(report);
    ASSERT_EQ(report.Notes.size(), 1u);
    EXPECT_EQ(report.Notes[0].Offset, At(11));
    EXPECT_EQ(report.VolumeId, "AGAIN");
    EXPECT_NE(report.Notes[0].Message.find("may have been cut short"), std::string::npos);
}

TEST(Verify, TapesFromOtherToolsAreListedWithoutFaults)
{
    // HDR3/HDR4 labels, record format D, odd block lengths padded. The
    // first block holds four records (3 x 512 + 511 = 2047 bytes).
    std::string variableBlock;
    for (int i = 0; i < 3; ++i) {
        variableBlock += "0512" + std::string(508, 'x');
    }
    variableBlock += "0511" + std::string(507, 'x');
    const std::string hdr1 = LabelAt({{1, "HDR1"},
                                      {5, "LOGIN.COM"},
                                      {22, "TAPE01"},
                                      {28, "0001000100010001"},
                                      {42, " 99123 99123"},
                                      {55, "000000DECVAXVMS"}});
    const std::string hdr2 = LabelAt({{1, "HDR2D0204800512"}, {16, "M"}});
    Bytes tape = Record(Vol1("TAPE01", "D%C")) + Record(hdr1) + Record(hdr2) + Record(LabelAt({{1, "HDR3"}})) +
                 Record(LabelAt({{1, "HDR4"}})) + Mark() + Record(variableBlock) + Record("0011yyyyyyy") + Mark();
    std::string eof1 = hdr1;
    eof1.replace(0, 4, "EOF1");
    eof1.replace(54, 6, "000002");
    std::string eof2 = hdr2;
    eof2.replace(0, 4, "EOF2");
    tape += Record(eof1) + Record(eof2) + Record(LabelAt({{1, "EOF3"}})) + Record(LabelAt({{1, "EOF4"}})) + Mark() +
            Mark() + Mark();
    const TapeReport report = Examine(tape);
    EXPECT_TRUE(report.Faults.empty()) << Describe(report);
    ASSERT_EQ(report.Files.size(), 1u);
    EXPECT_EQ(report.Files[0].RecordFormat, 'D');
    EXPECT_EQ(report.Files[0].Created, "1999-05-03");
    EXPECT_EQ(report.Files[0].SystemCode, "DECVAXVMS");
    EXPECT_TRUE(report.Files[0].HasHdr3);
}

TEST(Verify, FormatDRecordsAreCheckedAgainstTheirBlockAndRecordLength)
{
    struct Case {
        const char* Name;
        std::string Block;
        std::string Fault;  // empty: none
    };
    const Case cases[] = {
        {"records and fill", "0008abcd0004^^^^", ""},
        {"no length prefix", "abcdefgh", "does not begin with a 4-digit length"},
        {"record past the block", "0020abcd", "does not fit its block"},
        {"prefix shorter than itself", "0003abc", "does not fit its block"},
        {"longer than the record length", "0030" + std::string(26, 'z'), "longer than the record length 24"},
        {"bytes after the fill", "0005a^^x", "bytes after '^' fill"},
    };
    for (const Case& c : cases) {
        const std::string hdr1 = LabelAt({{1, "HDR1"}, {5, "T.TXT"}, {28, "0001000100010000"}, {55, "000001"}});
        const std::string hdr2 = LabelAt({{1, "HDR2D0204800024"}});
        std::string eof1 = hdr1;
        eof1.replace(0, 4, "EOF1");
        std::string eof2 = hdr2;
        eof2.replace(0, 4, "EOF2");
        std::string hdr1Zero = hdr1;
        hdr1Zero.replace(54, 6, "000000");
        const Bytes tape = Record(Vol1("V", "")) + Record(hdr1Zero) + Record(hdr2) + Mark() + Record(c.Block) + Mark() +
                           Record(eof1) + Record(eof2) + Mark() + Mark() + Mark();
        const TapeReport report = Examine(tape);
        if (c.Fault.empty()) {
            EXPECT_TRUE(report.Faults.empty()) << c.Name << "\n" << Describe(report);
        } else {
            ASSERT_EQ(report.Faults.size(), 1u) << c.Name << "\n" << Describe(report);
            EXPECT_NE(report.Faults[0].Message.find(c.Fault), std::string::npos)
                << c.Name << ": " << report.Faults[0].Message;
        }
    }
}

TEST(Verify, NoiseDoesNotCrash)
{
    Bytes noise(4096);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    const TapeReport report = Examine(noise);
    EXPECT_FALSE(report.Faults.empty());
    EXPECT_TRUE(Examine({}).Faults.size() == 1u);  // an empty image lacks its VOL1
}

TEST(LabelDateText, Table)
{
    EXPECT_EQ(LabelDateText("024005"), "2024-01-05");
    EXPECT_EQ(LabelDateText("024366"), "2024-12-31");
    EXPECT_EQ(LabelDateText(" 99001"), "1999-01-01");
    EXPECT_EQ(LabelDateText("023366"), "023366");  // no 366th day in 2023
    EXPECT_EQ(LabelDateText("000000"), "000000");
    EXPECT_EQ(LabelDateText("      "), "      ");
}

}  // namespace
}  // namespace reelwright
