// Hercules emulated tapes (HET): AWS blocks whose flags mark a record
// compressed with zlib or bzip2, the record cut into blocks of a chunk
// size. Built here from the format's description: each block a 6-byte
// header (its length, the length of the block before it, two flag bytes:
// 0x80 a record begins, 0x40 a tape mark, 0x20 the record ends, 0x01
// zlib, 0x02 bzip2), the compression applied to the whole record first.

#include <gtest/gtest.h>

#ifdef REELWRIGHT_TEST_ZLIB
#include <zlib.h>
#endif
#ifdef REELWRIGHT_TEST_BZIP2
#include <bzlib.h>
#endif

#include "examine/extract.hpp"
#include "examine/image_stream.hpp"
#include "examine/tape_examine.hpp"
#include "examine/verdict.hpp"
#include "support/expected_tape.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using namespace test;

#if defined(REELWRIGHT_TEST_ZLIB) && defined(REELWRIGHT_TEST_BZIP2)

Bytes ZlibOf(const Bytes& plain)
{
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    Bytes packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 6), Z_OK);
    packed.resize(size);
    return packed;
}

Bytes Bzip2Of(const Bytes& plain)
{
    auto size = static_cast<unsigned int>(plain.size() + plain.size() / 100 + 600);
    Bytes packed(size);
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &size,
                                       const_cast<char*>(reinterpret_cast<const char*>(plain.data())),
                                       static_cast<unsigned int>(plain.size()), 9, 0, 0),
              BZ_OK);
    packed.resize(size);
    return packed;
}

// Writes blocks as Hercules does, keeping the length of the block before.
class HetImage {
public:
    // A record: `data` as it stands (method 0) or already compressed by
    // `method`, in blocks of `chunk` bytes at most.
    HetImage& Add(const Bytes& data, std::uint8_t method = 0, std::size_t chunk = 65535)
    {
        std::size_t at = 0;
        do {
            const std::size_t length = std::min(chunk, data.size() - at);
            std::uint8_t flags = method;
            if (at == 0) {
                flags |= 0x80;
            }
            if (at + length == data.size()) {
                flags |= 0x20;
            }
            Block(data.data() + at, length, flags);
            at += length;
        } while (at < data.size());
        return *this;
    }
    HetImage& Mark()
    {
        Block(nullptr, 0, 0x40);
        m_previous = 0;
        return *this;
    }
    [[nodiscard]] const Bytes& Image() const { return m_image; }

private:
    void Block(const std::uint8_t* data, std::size_t length, std::uint8_t flags)
    {
        m_image += Bytes {static_cast<std::uint8_t>(length & 0xFF),
                          static_cast<std::uint8_t>(length >> 8),
                          static_cast<std::uint8_t>(m_previous & 0xFF),
                          static_cast<std::uint8_t>(m_previous >> 8),
                          flags,
                          0};
        m_image.insert(m_image.end(), data, data + length);
        m_previous = length;
    }

    Bytes m_image;
    std::size_t m_previous = 0;
};

// Text of `lines` numbered lines.
Bytes Lines(int lines, const std::string& word)
{
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += word + " line " + std::to_string(i) + "\n";
    }
    return B(text);
}

// A labelled tape of one file, format U in 512-byte blocks at most: its
// labels stored as they are, its two data records compressed, the first
// with zlib in blocks of 100 bytes, the second with bzip2 in one block.
struct HetTape {
    Bytes Image;
    Bytes Data;  // the file's bytes, as they come home
};
HetTape OneFile(const Bytes& first, const Bytes& second)
{
    const std::string hdr1 = LabelAt({{1, "HDR1"}, {5, "DATA.TXT"}, {28, "0001000100010001"}});
    const std::string hdr2 = LabelAt({{1, "HDR2"}, {5, "U"}, {6, "32760"}, {11, "00000"}});
    std::string eof1 = hdr1;
    eof1.replace(0, 4, "EOF1");
    eof1.replace(54, 6, "000002");
    std::string eof2 = hdr2;
    eof2.replace(0, 4, "EOF2");
    HetImage het;
    het.Add(B(Vol1("HERC01", ""))).Add(B(hdr1)).Add(B(hdr2)).Mark();
    het.Add(ZlibOf(first), 0x01, 100).Add(Bzip2Of(second), 0x02).Mark();
    het.Add(B(eof1)).Add(B(eof2)).Mark().Mark();
    return {het.Image(), first + second};
}

TEST(Het, IsToldFromItsBytesAndItsRecordsAreDecompressed)
{
    const HetTape tape = OneFile(Lines(200, "first"), Lines(150, "second"));
    ASSERT_LT(tape.Image.size(), tape.Data.size());  // compressed indeed
    const MemorySource source(tape.Image.data(), tape.Image.size());
    EXPECT_EQ(DetectFraming(source).Found, Framing::Het);
    const TapeReport report = ExamineTape(source);
    EXPECT_EQ(report.ReadAs, Framing::Het);
    EXPECT_EQ(report.FaultCount, 0u) << (report.Faults.empty() ? "" : report.Faults[0].Message);
    EXPECT_EQ(report.VolumeId, "HERC01");
    ASSERT_EQ(report.Files.size(), 1u);
    EXPECT_EQ(report.Files[0].DataBlocks, 2u);
    EXPECT_EQ(report.Files[0].DataBytes, tape.Data.size());
    EXPECT_NE(VolumeLine(report).find("framing het"), std::string::npos) << VolumeLine(report);

    // Every byte home, from the image and from a stream read in small pieces.
    TempDir dir;
    ExtractOptions lf;
    lf.LineEnds = LineEnd::Lf;  // the text as it stands, on every host
    const ExtractResult extracted = ExtractTape(source, dir / "out", lf);
    EXPECT_TRUE(extracted.Problems.empty()) << extracted.Problems.front();
    EXPECT_EQ(AsText(ReadAll(dir / "out/DATA.TXT")), AsText(tape.Data));
    for (const std::size_t piece : {std::size_t {7}, std::size_t {4096}}) {
        const auto stream = [&] { return StreamSource(std::make_unique<MemoryStream>(tape.Image, piece)); };
        const TapeReport streamed = ExamineTape(stream());
        EXPECT_EQ(streamed.ReadAs, Framing::Het);
        EXPECT_EQ(streamed.FaultCount, 0u);
        const std::string into = dir / ("stream-" + std::to_string(piece));
        EXPECT_TRUE(ExtractTape(stream(), into, lf).Problems.empty());
        EXPECT_EQ(AsText(ReadAll(into + "/DATA.TXT")), AsText(tape.Data));
    }

    // Read as AWS, as asked, its first compressed block (a record's first
    // of several) does not fit.
    const TapeReport asAws = ExamineTape(source, {}, Framing::Aws);
    ASSERT_NE(asAws.FaultCount, 0u);
    EXPECT_NE(asAws.Faults[0].Message.find("block flags 0x81 out of place"), std::string::npos)
        << asAws.Faults[0].Message;
}

// A record that cannot be decompressed is one fault; the records after it
// are read as ever, and no record is ever larger than the buffer.
TEST(Het, ARecordThatCannotBeDecompressedIsOneFaultAndTheRestIsRead)
{
    Bytes corrupt = ZlibOf(Lines(100, "gone"));
    corrupt[corrupt.size() / 2] ^= 0xFF;
    const Bytes huge = ZlibOf(Bytes(3u << 20, 0));  // 3 MiB of zeros in a few KiB
    const std::string hdr1 = LabelAt({{1, "HDR1"}, {5, "B.DAT"}, {28, "0001000100010001"}});
    HetImage het;
    het.Add(B(Vol1("HERC02", ""))).Add(B(hdr1)).Mark();
    het.Add(ZlibOf(B("kept one\n")), 0x01).Add(corrupt, 0x01, 200).Add(huge, 0x01).Add(Bytes(9, 'z')).Mark();
    std::string eof1 = hdr1;
    eof1.replace(0, 4, "EOF1");
    eof1.replace(54, 6, "000004");
    het.Add(B(eof1)).Mark().Mark();
    const Bytes& image = het.Image();
    const MemorySource source(image.data(), image.size());
    EXPECT_EQ(DetectFraming(source).Found, Framing::Het);
    const TapeReport report = ExamineTape(source);
    ASSERT_EQ(report.FaultCount, 2u);
    EXPECT_NE(report.Faults[0].Message.find("cannot be read: its zlib data is corrupt"), std::string::npos)
        << report.Faults[0].Message;
    EXPECT_NE(report.Faults[1].Message.find("decompresses to more than 1048576 bytes"), std::string::npos)
        << report.Faults[1].Message;
    EXPECT_TRUE(report.EndOfTape);
    ASSERT_EQ(report.Files.size(), 1u);
    EXPECT_TRUE(report.Files[0].Complete);

    TempDir dir;
    ExtractOptions lf;
    lf.LineEnds = LineEnd::Lf;
    const ExtractResult extracted = ExtractTape(source, dir.Path(), lf);
    ASSERT_EQ(extracted.Problems.size(), 3u);
    EXPECT_NE(extracted.Problems[2].find("file 1: B.DAT: the record at offset "), std::string::npos)
        << extracted.Problems[2];
    EXPECT_NE(extracted.Problems[2].find("is missing from it"), std::string::npos) << extracted.Problems[2];
    ASSERT_EQ(extracted.Written.size(), 1u);
    EXPECT_EQ(AsText(ReadAll(dir / "B.DAT")), "kept one\nzzzzzzzzz");
}

// A kit with one block whose framing is broken in its middle (its header
// names another length before it) is no image of no framing: HET reads it
// furthest, so it is read as HET, its data set home whole and the damage
// named where it stands.
TEST(Het, AKitDamagedInItsMiddleIsReadAsHetAsFarAsItGoes)
{
    const HetTape tape = OneFile(Lines(200, "first"), Lines(150, "second"));
    Bytes image = tape.Image;
    // A second data set's HDR1 after the first's closing mark, its header
    // saying the block before it held 7 bytes (a tape mark held none).
    const std::size_t damagedAt = image.size() - 6;  // the last of the closing tape marks
    image.resize(damagedAt);
    image += Bytes {80, 0, 7, 0, 0xA0, 0} + Bytes(80, 'x');
    const MemorySource source(image.data(), image.size());
    const DetectedFraming detected = DetectFraming(source);
    EXPECT_FALSE(detected.Fits);
    EXPECT_TRUE(detected.ReadFurthest);
    EXPECT_EQ(detected.Found, Framing::Het);
    const TapeReport report = ExamineTape(source);
    EXPECT_EQ(report.ReadAs, Framing::Het);
    EXPECT_EQ(report.VolumeId, "HERC01");
    ASSERT_NE(report.FaultCount, 0u);
    EXPECT_EQ(report.Faults[0].Offset, damagedAt);
    EXPECT_EQ(report.Faults[0].Message, "the block says the one before it held 7 bytes, not 0");

    TempDir dir;
    ExtractOptions lf;
    lf.LineEnds = LineEnd::Lf;
    const ExtractResult extracted = ExtractTape(source, dir / "out", lf);
    EXPECT_FALSE(extracted.Problems.empty());
    EXPECT_EQ(AsText(ReadAll(dir / "out/DATA.TXT")), AsText(tape.Data));
}

TEST(Het, BlocksOfOneRecordNameOneCompression)
{
    // A record begun with zlib and ended with bzip2's flag.
    const Bytes packed = ZlibOf(Lines(50, "mixed"));
    HetImage het;
    het.Add(B(Vol1("HERC03", "")));
    Bytes image = het.Image();
    const std::size_t half = packed.size() / 2;
    image += Bytes {static_cast<std::uint8_t>(half), static_cast<std::uint8_t>(half >> 8), 80, 0, 0x81, 0};
    image.insert(image.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(half));
    const std::size_t rest = packed.size() - half;
    image += Bytes {static_cast<std::uint8_t>(rest),
                    static_cast<std::uint8_t>(rest >> 8),
                    static_cast<std::uint8_t>(half & 0xFF),
                    static_cast<std::uint8_t>(half >> 8),
                    0x22,
                    0};
    image.insert(image.end(), packed.begin() + static_cast<std::ptrdiff_t>(half), packed.end());
    const MemorySource source(image.data(), image.size());
    TapeReader reader(source, Framing::Het);
    TapeItem item;
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Kind, ItemKind::Record);
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Kind, ItemKind::Damaged);
    EXPECT_EQ(item.Problem, "block flags 0x22 name another compression than the record's first block");
}

#endif

}  // namespace
}  // namespace reelwright
