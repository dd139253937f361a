#pragma once

// Record encoders: the data of one source file laid out in the blocks of one
// kind of file (fixed-length records, format D lines, a byte stream, a CR LF
// text stream). Each is one entry of a table behind the same small
// interface; the file writer picks one by the file's layout and does not
// know which it drives.
//
// The binary encoders read a file's whole blocks straight into their places
// in the image's buffer and frame them there (VolumeWriter::PlaceBlocks), so
// the bytes are copied twice, by the system, as by a plain copy of the
// file: from the file into the buffer and from the buffer into the image.
// The text encoders look at every byte anyway and copy in the same pass.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/events.hpp"
#include "engine/volume_writer.hpp"
#include "format/guest_profile.hpp"
#include "platform/files.hpp"

namespace reelwright {

// How the data of a file ended.
enum class DataEnd {
    Whole,       // every byte of the source is in the blocks
    ReadFailed,  // a read of the source failed (reported); the block in hand is not written
    CutShort,    // an abort ended it early
    NotText,     // a text encoder met a byte that is no text: write the file again as binary
    TooLong,     // a line longer than a record carries: write the file again as binary
};

// What the lines of a text were like.
struct TextFacts {
    std::uint64_t Longest = 0;   // the longest line, in bytes
    std::uint64_t NonAscii = 0;  // bytes of UTF-8 sequences
    std::uint64_t Splits = 0;    // lines broken to fit the records
};

struct Encoded {
    DataEnd End = DataEnd::Whole;
    TextFacts Facts;
};

// Where an encoder's bytes come from: the source file, read ahead in
// chunks, as long as the run wants them (no abort) and the image takes them.
class DataSource {
public:
    DataSource(InputFile& file, const RunToken& token, VolumeWriter& volume)
        : m_file(file), m_token(token), m_volume(volume)
    {
    }

    // Whether to go on taking records one at a time: not at the end, no
    // abort (which cuts the file short), and an image that takes them.
    [[nodiscard]] bool GoOn();
    // The bytes read ahead (more are read when none are): empty at the
    // file's end, after an abort, once the image takes no more, or after a
    // read failure (reported).
    [[nodiscard]] std::span<const std::uint8_t> NextChunk();
    void Skip(std::size_t count) { m_file.Skip(count); }
    // Up to `count` bytes into `destination`: how many (0 at the end), or
    // nothing after a read failure (reported).
    [[nodiscard]] std::optional<std::size_t> Read(std::uint8_t* destination, std::size_t count);
    [[nodiscard]] InputFile& File() { return m_file; }
    // Whether reading must stop for the run: an abort, or an image that
    // takes no more. It tells nothing of the file's end (GoOn does).
    [[nodiscard]] bool Halted() const { return m_token.AbortRequested || m_volume.ImageFailure() != 0; }
    // An abort has ended the file before its end.
    void CutHere() { m_cutShort = true; }
    // Whether the bytes come from the file itself, and can be read
    // straight into their slots with ReadSlots.
    [[nodiscard]] bool ReadsAFile() const { return m_file.ReadsAFile(); }
    [[nodiscard]] InputFile::PartialRead ReadSlots(const ByteSlots& places) { return m_file.ReadSlots(places); }
    // A read failed: reported, and the file does not end whole.
    void ReadFailure(int code);

    [[nodiscard]] bool ReadFailed() const { return m_readFailed; }
    [[nodiscard]] bool CutShort() const { return m_cutShort; }
    // How the data ended, as far as the source tells.
    [[nodiscard]] DataEnd End() const
    {
        return m_readFailed ? DataEnd::ReadFailed : m_cutShort ? DataEnd::CutShort : DataEnd::Whole;
    }

private:
    InputFile& m_file;
    const RunToken& m_token;
    VolumeWriter& m_volume;
    bool m_readFailed = false;
    bool m_cutShort = false;
};

// Where an encoder's blocks go: one block buffer (with room behind it for
// a copy that stores whole words) and a scratch record, both allocated once.
class BlockSink {
public:
    static constexpr std::size_t kSlack = 16;

    BlockSink(VolumeWriter& volume, Progress& progress, std::span<std::uint8_t> block, std::span<std::uint8_t> record)
        : m_volume(volume), m_progress(progress), m_block(block), m_record(record)
    {
    }
    [[nodiscard]] std::uint8_t* Block() { return m_block.data(); }
    [[nodiscard]] std::uint8_t* Scratch() { return m_record.data(); }
    // Writes the first `length` bytes of the block as one data block of the file.
    void Put(std::size_t length)
    {
        m_volume.WriteRecord(m_block.data(), static_cast<std::uint32_t>(length));
        ++m_progress.FileBlocks;
    }
    // As Put, then an event point: the front end may let its events through.
    void PutAndPause(std::size_t length)
    {
        Put(length);
        m_volume.EventPoint();
    }

    // Blocks whose data is put straight into the image (VolumeWriter::PlaceBlocks).
    [[nodiscard]] VolumeWriter::BlockRoom Place(std::size_t length, bool keepFirst)
    {
        return m_volume.PlaceBlocks(static_cast<std::uint32_t>(length), keepFirst);
    }
    // Writes the first block placed as one data block of the file.
    void PutPlaced(std::size_t length)
    {
        m_volume.WritePlaced(static_cast<std::uint32_t>(length));
        ++m_progress.FileBlocks;
    }
    void Pause() { m_volume.EventPoint(); }
    [[nodiscard]] const std::uint8_t* Placed() { return m_volume.PlacedData(); }

private:
    VolumeWriter& m_volume;
    Progress& m_progress;
    std::span<std::uint8_t> m_block;
    std::span<std::uint8_t> m_record;
};

// The lengths and choices one file is encoded with.
struct EncodeSettings {
    std::size_t RecordLength = 0;  // fixed records
    std::size_t BlockSize = 0;
    std::size_t Longest = 0;    // format D: the longest line a record carries
    bool PadLastBlock = false;  // fixed records: the last block filled with '^' to its full size
    bool Sure = false;          // text: every byte is taken as text (no going back to binary)
};

struct RecordEncoder {
    const char* Name;
    Encoded (*Encode)(const EncodeSettings& settings, DataSource& source, BlockSink& out);
};

// The encoder of a layout, for a text file or a binary one.
[[nodiscard]] const RecordEncoder& EncoderFor(Layout layout, bool text);

}  // namespace reelwright
