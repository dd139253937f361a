// Seven-track P7B images: one byte a frame, bit 7 marking a record's first
// frame (cleared in the data, as SimH reads it), a record of nothing but
// the end-of-file character 017 a tape mark, the image's end the medium's.

#include <bit>

#include <gtest/gtest.h>

#include "examine/extract.hpp"
#include "examine/image_stream.hpp"
#include "examine/tape_examine.hpp"
#include "examine/tape_reader.hpp"
#include "support/expected_tape.hpp"
#include "support/gzip.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using namespace test;

struct Seen {
    ItemKind Kind;
    std::uint64_t Offset;
    Bytes Data;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> ItemsOf(const Bytes& image)
{
    const MemorySource source(image.data(), image.size());
    TapeReader reader(source, Framing::P7b);
    TapeItem item;
    std::vector<Seen> seen;
    while (reader.Next(item)) {
        seen.push_back({item.Kind, item.Offset, Bytes(reader.Data().begin(), reader.Data().end())});
    }
    return seen;
}

TEST(P7b, FramesRecordsAndTapeMarksAsSevenTrackFrames)
{
    // 0xB1 0x32 0x33: a record of three frames, its first one's mark cleared.
    // 0x8F: a tape mark. 0x8F 0x0F: a tape mark too (only 017 in it).
    // 0xCF: 017 with the parity bit is no end-of-file: a record of 0x4F.
    // 0xC1 0x41: a record; 0x8F: a mark, and the image's end.
    const Bytes image = {0xB1, 0x32, 0x33, 0x8F, 0x8F, 0x0F, 0xCF, 0xC1, 0x41, 0x8F};
    const std::vector<Seen> expected = {
        {ItemKind::Record, 0, {0x31, 0x32, 0x33}},
        {ItemKind::TapeMark, 3, {}},
        {ItemKind::TapeMark, 4, {}},
        {ItemKind::Record, 6, {0x4F}},
        {ItemKind::Record, 7, {0x41, 0x41}},
        {ItemKind::TapeMark, 9, {}},
    };
    EXPECT_EQ(ItemsOf(image), expected);

    // A first frame without the mark still opens a record, as SimH reads it.
    const std::vector<Seen> unmarked = {{ItemKind::Record, 0, {0x05, 0x06}}, {ItemKind::TapeMark, 2, {}}};
    EXPECT_EQ(ItemsOf({0x05, 0x06, 0x8F}), unmarked);
}

// Card images on a tape without labels: 80 frames a record, two files.
Bytes CardDeck(int cards, int files)
{
    Bytes image;
    for (int file = 0; file < files; ++file) {
        for (int card = 0; card < cards; ++card) {
            Bytes frames(80, static_cast<std::uint8_t>(0x20 + (card + file) % 40));
            frames[0] |= 0x80;
            image += frames;
        }
        image.push_back(0x8F);
    }
    image.push_back(0x8F);
    return image;
}

TEST(P7b, IsToldFromItsBytesListedAndExtractedAsRead)
{
    const Bytes image = CardDeck(30, 2);
    const MemorySource source(image.data(), image.size());
    const DetectedFraming detected = DetectFraming(source);
    EXPECT_TRUE(detected.Fits);
    EXPECT_EQ(detected.Found, Framing::P7b);
    const TapeReport report = ExamineTape(source);
    EXPECT_EQ(report.ReadAs, Framing::P7b);
    EXPECT_EQ(report.Form, TapeForm::Unlabelled);
    EXPECT_EQ(report.FaultCount, 0u) << (report.Faults.empty() ? "" : report.Faults[0].Message);
    EXPECT_EQ(report.Records, 60u);
    ASSERT_EQ(report.Files.size(), 2u);
    EXPECT_EQ(report.Files[1].DataBytes, 30u * 80);

    // Compressed and on a pipe, the same.
    const Bytes packed = Gzip(image);
    const OpenedImage opened = OpenStreamImage(std::make_unique<MemoryStream>(packed, 333));
    ASSERT_NE(opened.Source, nullptr);
    const TapeReport streamed = ExamineTape(*opened.Source);
    EXPECT_EQ(streamed.ReadAs, Framing::P7b);
    EXPECT_EQ(streamed.Records, 60u);

    // Each file comes home as its records were read: 80 frames a card,
    // the first one's mark cleared.
    const TempDir dir;
    ExtractOptions keep;
    keep.Text = ExtractText::Keep;
    const ExtractResult extracted = ExtractTape(source, dir / "out", keep);
    EXPECT_TRUE(extracted.Problems.empty()) << extracted.Problems.front();
    ASSERT_EQ(extracted.Written.size(), 2u);
    const Bytes second = ReadAll(dir / "out" + "/" + extracted.Written[1].Name);
    ASSERT_EQ(second.size(), 30u * 80);
    EXPECT_EQ(second[0], 0x21);
    EXPECT_EQ(second[80], 0x22);
}

// A first file longer than the detection reads shows no tape mark: its
// frames' parity tells the seven-track form (odd parity: binary cards).
TEST(P7b, ALongFirstFileIsToldByItsParity)
{
    const auto odd = [](std::uint8_t data) {
        const auto six = static_cast<std::uint8_t>(data & 0x3F);
        return static_cast<std::uint8_t>(six | (std::popcount(static_cast<unsigned>(six)) % 2 == 0 ? 0x40 : 0));
    };
    Bytes image;
    for (int card = 0; card < 600; ++card) {
        for (int column = 0; column < 80; ++column) {
            image.push_back(odd(static_cast<std::uint8_t>(card * 7 + column)));
        }
        image[image.size() - 80] |= 0x80;
    }
    image.push_back(0x8F);
    image.push_back(0x8F);
    const MemorySource source(image.data(), image.size());
    EXPECT_EQ(DetectFraming(source).Found, Framing::P7b);
    EXPECT_EQ(ExamineTape(source).Records, 600u);

    // The same frames with their parity bit cleared show no form: not taken.
    Bytes plain = image;
    for (std::uint8_t& frame : plain) {
        frame &= 0xBF;
    }
    plain[plain.size() - 1] = 0x8F;
    plain[plain.size() - 2] = 0x8F;
    const MemorySource plainSource(plain.data(), plain.size());
    EXPECT_NE(DetectFraming(plainSource).Found, Framing::P7b);
}

// Any bytes frame as P7B: noise, text and other framings are not taken for it.
TEST(P7b, IsNotTakenForBytesThatOnlyFrameAsIt)
{
    Bytes noise(100000);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    noise[0] |= 0x80;
    const Bytes text = B(std::string(3000, 'x') + "\n");
    for (const Bytes* image : std::initializer_list<const Bytes*> {&noise, &text}) {
        const MemorySource source(image->data(), image->size());
        const DetectedFraming detected = DetectFraming(source);
        EXPECT_FALSE(detected.Fits);
        EXPECT_NE(detected.Found, Framing::P7b);
    }
}

}  // namespace
}  // namespace reelwright
