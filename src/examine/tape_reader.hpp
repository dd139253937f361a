#pragma once

// Reads tape images item by item, in any framing this program reads: the
// framing's own reader (examine/framing_reader.hpp, one per framing) frames
// the items; this is what every reading of a tape has in common, and
// DetectFraming tells from the bytes which framing an image is in.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "examine/byte_source.hpp"
#include "examine/framing_reader.hpp"
#include "format/simh.hpp"

namespace reelwright {

class TapeReader {
public:
    explicit TapeReader(const ByteSource& source, Framing framing = Framing::SimH)
        : m_reader(MakeFramingReader(source, framing)), m_framing(framing)
    {
    }
    [[nodiscard]] Framing ReadsFraming() const { return m_framing; }

    // The next item; false once the whole image has been read. After a
    // damaged item that leaves the rest unframed, nothing more is read.
    [[nodiscard]] bool Next(TapeItem& item) { return m_reader->Next(item); }

    // Goes on reading at `offset`, where an item begins; `previous` is the
    // length of the record before it (0 after a tape mark), which an AWS
    // block names.
    void Seek(std::uint64_t offset, std::uint32_t previous = 0) { m_reader->Seek(offset, previous); }
    // Where the next item begins; once all is read, the image's size.
    [[nodiscard]] std::uint64_t At() const { return m_reader->At(); }
    // Forgets what the source last showed: another reader of the same
    // source has moved what it shows.
    void Forget() { m_reader->Forget(); }
    // The data of the record just read, valid until the next item is read.
    // It is seen where the source holds it, without a copy, when it can be.
    [[nodiscard]] std::span<const std::uint8_t> Data() const { return m_reader->Data(); }
    // Whether the reading stopped at bytes it could not frame (a damaged
    // or trailing item): the rest of the source was not read.
    [[nodiscard]] bool Stopped() const { return m_reader->Stopped(); }

    // The whole, good records that follow in the stretch already in view,
    // as Next would read them, into `out` (as many as it holds at most):
    // how many. Stops at anything else (a tape mark, the end of the
    // stretch); Data() is then the last one's.
    [[nodiscard]] std::size_t RecordsInView(std::span<RecordInView> out) { return m_reader->RecordsInView(out); }

    // Which forms odd records were found in (SimH's framing and E11's).
    [[nodiscard]] bool SawPadded() const { return m_reader->SawPadded(); }
    [[nodiscard]] bool SawUnpadded() const { return m_reader->SawUnpadded(); }

private:
    std::unique_ptr<FramingReader> m_reader;
    Framing m_framing;
};

// Which framing the image's first items fit, each framing's reader tried in
// turn over up to a few hundred items: the first one read without damage,
// or read cleanly to the tape's logical end (bytes after it do not count).
// When none fits, the one that read furthest before its first misfit is the
// image's framing, damaged there, provided it read a few items and is not a
// loose framing (which frames almost any bytes a long way); failing that,
// SimH, with where each stopped fitting.
struct FramingTrial {
    Framing Tried = Framing::SimH;
    std::uint64_t StoppedAt = 0;  // the offset of the first item that did not fit
    std::string Problem;
};
struct DetectedFraming {
    Framing Found = Framing::SimH;
    bool Fits = true;
    bool ReadFurthest = false;          // none fits: Found read furthest before its misfit
    std::vector<FramingTrial> Misfits;  // when none fits: each one tried
};
[[nodiscard]] DetectedFraming DetectFraming(const ByteSource& source);

// Where the image ends, once `reader` has read it through. A stream that
// no framing fits (`framingFits` false) is not read on to learn it (a pipe
// of noise need not end): its end is where the reading stopped. One that
// fitted is read to its end, to learn whether its compressed data is
// whole; nothing when `interrupted` stops that.
[[nodiscard]] std::optional<std::uint64_t> EndOfImage(const ByteSource& source, const TapeReader& reader,
                                                      bool framingFits, const std::function<bool()>& interrupted);

}  // namespace reelwright
