// Compressed images through each decompressor this build has: whole ones
// read sound, every cut is a fault, zero padding after gzip data is passed
// over, and large dictionaries and windows are read or refused in words
// that say why (never "corrupt").

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef REELWRIGHT_TEST_BZIP2
#include <bzlib.h>
#endif
#ifdef REELWRIGHT_TEST_LZMA
#include <lzma.h>
#endif
#ifdef REELWRIGHT_TEST_ZSTD
#include <zstd.h>
#endif

#include "examine/extract.hpp"
#include "examine/image_stream.hpp"
#include "examine/tape_examine.hpp"
#include "support/expected_tape.hpp"
#include "support/gzip.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using namespace test;

// A tape of one file of three 512-byte blocks of text.
Bytes PlainTape()
{
    std::vector<Bytes> blocks;
    for (int b = 0; b < 3; ++b) {
        std::string text;
        while (text.size() < 512) {
            text += "block " + std::to_string(b) + " line " + std::to_string(text.size()) + "\n";
        }
        text.resize(512);
        blocks.push_back(B(text));
    }
    return Record(Vol1("PACKED", "")) + LabelledFile("A.TXT", 1, 512, 512, blocks) + Mark();
}

TapeReport ExamineStream(const Bytes& compressed)
{
    OpenedImage image = OpenStreamImage(std::make_unique<MemoryStream>(compressed, 4096));
    EXPECT_TRUE(image.Source != nullptr) << image.Problem;
    if (image.Source == nullptr) {
        return {};
    }
    return ExamineTape(*image.Source);
}

std::string Findings(const TapeReport& report)
{
    std::string text;
    for (const Finding& fault : report.Faults) {
        text += "fault: " + fault.Message + "\n";
    }
    for (const Finding& note : report.Notes) {
        text += "note: " + note.Message + "\n";
    }
    return text;
}

Bytes Bzip2(const Bytes& plain)
{
#ifdef REELWRIGHT_TEST_BZIP2
    Bytes out(plain.size() + plain.size() / 100 + 700);
    auto size = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                       const_cast<char*>(reinterpret_cast<const char*>(plain.data())),
                                       static_cast<unsigned>(plain.size()), 9, 0, 0),
              BZ_OK);
    out.resize(size);
    return out;
#else
    (void)plain;
    return {};
#endif
}

Bytes Xz(const Bytes& plain)
{
#ifdef REELWRIGHT_TEST_LZMA
    Bytes out(lzma_stream_buffer_bound(plain.size()));
    std::size_t size = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, plain.data(), plain.size(), out.data(), &size,
                                      out.size()),
              LZMA_OK);
    out.resize(size);
    return out;
#else
    (void)plain;
    return {};
#endif
}

Bytes Zstd(const Bytes& plain)
{
#ifdef REELWRIGHT_TEST_ZSTD
    Bytes out(ZSTD_compressBound(plain.size()));
    const std::size_t size = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3);
    EXPECT_EQ(ZSTD_isError(size), 0u);
    out.resize(size);
    return out;
#else
    (void)plain;
    return {};
#endif
}

struct Codec {
    const char* name;
    Compression compression;
    Bytes (*compress)(const Bytes&);
};

const Codec kCodecs[] = {
    {"gzip", Compression::Gzip, [](const Bytes& plain) { return Gzip(plain); }},
    {"bzip2", Compression::Bzip2, Bzip2},
    {"xz", Compression::Xz, Xz},
    {"zstd", Compression::Zstd, Zstd},
};

// Each decompressor: the whole image reads sound; cut anywhere, it is a
// fault from verify and a problem from extract, never a shorter tape.
TEST(Compressed, EveryDecoderReadsTheWholeImageAndFaultsEveryCut)
{
    const Bytes plain = PlainTape();
    for (const Codec& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        if (!CompressionBuiltIn(codec.compression)) {
            continue;  // the Windows build reads gzip alone: refused in words of their own
        }
        const Bytes packed = codec.compress(plain);
        ASSERT_GT(packed.size(), 16u);
        ASSERT_EQ(CompressionOf(packed), codec.compression);
        const TapeReport whole = ExamineStream(packed);
        EXPECT_EQ(whole.FaultCount, 0u) << Findings(whole);
        ASSERT_EQ(whole.Files.size(), 1u);
        EXPECT_TRUE(whole.Files[0].Complete);

        for (const std::size_t cut : {packed.size() - 1, packed.size() - 4, packed.size() / 2, std::size_t {12}}) {
            SCOPED_TRACE("cut to " + std::to_string(cut));
            const Bytes shorter(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
            const TapeReport report = ExamineStream(shorter);
            EXPECT_GT(report.FaultCount, 0u) << Findings(report);
            EXPECT_NE(Findings(report).find("the image cannot be read to its end"), std::string::npos)
                << Findings(report);
            const TempDir dir;
            OpenedImage image = OpenStreamImage(std::make_unique<MemoryStream>(shorter));
            ASSERT_TRUE(image.Source != nullptr);
            const ExtractResult extracted = ExtractTape(*image.Source, dir / "out", {});
            EXPECT_FALSE(extracted.Problems.empty());
        }

        // Bytes changed in the middle: never a sound tape; the three whose
        // data carries a check say the data is corrupt.
        Bytes changed = packed;
        for (std::size_t i = packed.size() / 3; i < packed.size() / 3 + 4; ++i) {
            changed[i] ^= 0xFF;
        }
        const TapeReport report = ExamineStream(changed);
        EXPECT_GT(report.FaultCount, 0u) << Findings(report);
        if (codec.compression != Compression::Zstd) {  // zstd frames carry no check unless asked
            EXPECT_NE(Findings(report).find("data is corrupt"), std::string::npos) << Findings(report);
        }
    }
}

// Zeros after the last gzip member are padding (a tape or a block device
// pads a file so), passed over as gzip passes them, and said; anything
// else after the zeros is no padding.
TEST(Compressed, ZerosAfterGzipDataArePaddingWithANote)
{
    if (!CompressionBuiltIn(Compression::Gzip)) {
        GTEST_SKIP() << "no gzip in this build";
    }
    const Bytes plain = PlainTape();
    const Bytes padded = Gzip(plain) + Repeat(0, 10240);
    const TapeReport report = ExamineStream(padded);
    EXPECT_EQ(report.FaultCount, 0u) << Findings(report);
    ASSERT_EQ(report.Files.size(), 1u);
    EXPECT_NE(Findings(report).find("note: 10240 zero byte(s) after the gzip data, passed over as padding"),
              std::string::npos)
        << Findings(report);

    const TempDir dir;
    OpenedImage image = OpenStreamImage(std::make_unique<MemoryStream>(padded, 1000));
    ASSERT_TRUE(image.Source != nullptr);
    const ExtractResult extracted = ExtractTape(*image.Source, dir / "out", {});
    EXPECT_TRUE(extracted.Problems.empty()) << extracted.Problems[0];
    ASSERT_EQ(extracted.Written.size(), 1u);

    Bytes garbage = Gzip(plain) + Repeat(0, 100);
    garbage.push_back(0x41);
    const TapeReport bad = ExamineStream(garbage);
    EXPECT_NE(Findings(bad).find("neither gzip data nor zero padding"), std::string::npos) << Findings(bad);
}

#ifdef REELWRIGHT_TEST_ZSTD
// A zstd frame written by hand: a window of 2^windowLog bytes declared,
// the content size told (so a decoder needs no buffer larger than it), and
// the data in one raw block.
Bytes ZstdFrame(const Bytes& plain, int windowLog)
{
    Bytes out = {0x28, 0xB5, 0x2F, 0xFD};
    out.push_back(0x80);  // a 4-byte content size, no single segment, no checksum, no dictionary
    out.push_back(static_cast<std::uint8_t>((windowLog - 10) << 3));
    out += Le32(static_cast<std::uint32_t>(plain.size()));
    const std::uint32_t block = 1u | (static_cast<std::uint32_t>(plain.size()) << 3);  // the last block, raw
    out.push_back(static_cast<std::uint8_t>(block & 0xFF));
    out.push_back(static_cast<std::uint8_t>((block >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((block >> 16) & 0xFF));
    return out + plain;
}

// A window past zstd's default (--long=28 declares 256 MiB) is read; one
// past the limit (zstd --long=31, 2 GiB) is refused, saying how much it
// needs: memory stays bounded whatever a frame declares.
TEST(Compressed, ZstdReadsWindowsUpToTheLimitAndSaysWhatItRefuses)
{
    const Bytes plain = PlainTape();
    const TapeReport large = ExamineStream(ZstdFrame(plain, 28));
    EXPECT_EQ(large.FaultCount, 0u) << Findings(large);
    EXPECT_EQ(large.Files.size(), 1u);

    const TapeReport past = ExamineStream(ZstdFrame(plain, 31));
    const std::string findings = Findings(past);
    EXPECT_NE(findings.find("the zstd data needs 2048 MiB to decompress, more than the limit of 256 MiB: "
                            "decompress it first"),
              std::string::npos)
        << findings;
    EXPECT_EQ(findings.find("corrupt"), std::string::npos) << findings;
}
#endif

#ifdef REELWRIGHT_TEST_LZMA
// The xz image with its LZMA2 dictionary size changed to `props` (the
// filter's property byte) and the block header's CRC32 made good again.
Bytes XzWithDictionary(const Bytes& plain, std::uint8_t props)
{
    Bytes image = Xz(plain);
    // After the 12-byte stream header: the block header's size, its flags
    // (one filter; the compressed and the plain size, each a variable-length
    // number, when their bits say so), the LZMA2 filter (0x21) and its one
    // property byte.
    constexpr std::size_t kBlock = 12;
    const std::uint8_t flags = image[kBlock + 1];
    EXPECT_EQ(flags & 0x03, 0);  // one filter
    std::size_t at = kBlock + 2;
    for (const std::uint8_t sizeBit : {std::uint8_t {0x40}, std::uint8_t {0x80}}) {
        if ((flags & sizeBit) != 0) {
            while ((image[at] & 0x80) != 0) {
                ++at;
            }
            ++at;
        }
    }
    EXPECT_EQ(image[at], 0x21);
    EXPECT_EQ(image[at + 1], 0x01);
    image[at + 2] = props;
    const std::size_t headerSize = (std::size_t {image[kBlock]} + 1) * 4;
    const std::uint32_t crc = lzma_crc32(image.data() + kBlock, headerSize - 4, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        image[kBlock + headerSize - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    return image;
}

// A dictionary larger than any preset's (xz --lzma2=dict=128MiB) is read;
// one past the limit (512 MiB) is refused, saying how much it needs.
TEST(Compressed, XzReadsLargeDictionariesAndSaysWhatItRefuses)
{
    const Bytes plain = PlainTape();
    const TapeReport large = ExamineStream(XzWithDictionary(plain, 30));  // 128 MiB
    EXPECT_EQ(large.FaultCount, 0u) << Findings(large);
    EXPECT_EQ(large.Files.size(), 1u);

    const TapeReport past = ExamineStream(XzWithDictionary(plain, 34));  // 512 MiB
    const std::string findings = Findings(past);
    // liblzma's count: the dictionary and the decoder's own state.
    EXPECT_NE(findings.find("the xz data needs 51"), std::string::npos) << findings;
    EXPECT_NE(findings.find(" MiB to decompress, more than the limit of 256 MiB: decompress it first"),
              std::string::npos)
        << findings;
    EXPECT_EQ(findings.find("corrupt"), std::string::npos) << findings;
}
#endif

}  // namespace
}  // namespace reelwright
