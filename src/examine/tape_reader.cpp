#include "examine/tape_reader.hpp"

#include <algorithm>

namespace reelwright {

namespace {

// Enough items to pass the labels and the first blocks of a tape, in few
// enough bytes that a stream can keep them to be read again.
constexpr int kProbeItems = 512;
constexpr std::uint64_t kProbeBytes = std::uint64_t {8} << 20;
// A framing that read no further than this many items before its misfit
// is no sign of a tape.
constexpr int kLeastItemsRead = 3;

struct Probe {
    FramingTrial Trial;
    bool Fits = true;
    bool Loose = false;
    int Items = 0;
};

Probe ProbeFraming(const ByteSource& source, const FramingPlugIn& plugIn)
{
    const std::unique_ptr<FramingReader> reader = plugIn.Make(source);
    reader->SetBound(kProbeBytes);
    TapeItem item;
    ProbeSeen seen;
    Probe probe;
    probe.Trial.Tried = plugIn.Value;
    probe.Loose = reader->Loose();
    bool ended = false;
    while (seen.Items < kProbeItems && reader->At() < kProbeBytes) {
        if (!reader->Next(item)) {
            ended = true;
            break;
        }
        ++seen.Items;
        seen.TapeMarks = seen.TapeMarks || item.Kind == ItemKind::TapeMark;
        // Read cleanly to the tape's logical end: what follows is no tape.
        // Not for a loose framing, which frames a run of zeros as marks.
        if (item.Kind == ItemKind::Trailing && !reader->Loose()) {
            ended = true;
            break;
        }
        if (item.Kind == ItemKind::Damaged && !reader->Stopped()) {
            continue;  // a record passed over, its blocks framed whole: the framing fits
        }
        if (item.Kind == ItemKind::Damaged || item.Kind == ItemKind::Trailing) {
            probe.Trial.StoppedAt = item.Offset;
            probe.Trial.Problem = item.Problem;
            probe.Fits = false;
            probe.Items = seen.Items - 1;
            return probe;
        }
    }
    // A reading ended on the probe's bound inside an item is no end of the image.
    seen.Full = !ended || reader->At() >= kProbeBytes;
    probe.Items = seen.Items;
    if (std::string misfit = reader->ProbeMisfit(seen); !misfit.empty()) {
        probe.Trial.StoppedAt = item.Offset;
        probe.Trial.Problem = std::move(misfit);
        probe.Fits = false;
        return probe;
    }
    if (plugIn.Value == Framing::SimH) {
        probe.Trial.Tried = reader->Shown();
    }
    return probe;
}

}  // namespace

DetectedFraming DetectFraming(const ByteSource& source)
{
    const HeldSource held(source, 0);
    DetectedFraming detected;
    std::optional<Probe> furthest;
    for (const FramingPlugIn& plugIn : FramingPlugIns()) {
        if (!plugIn.Tried) {
            continue;
        }
        Probe probe = ProbeFraming(source, plugIn);
        if (probe.Fits) {
            detected.Found = probe.Trial.Tried;
            detected.Misfits.clear();
            return detected;
        }
        if (!probe.Loose && probe.Items >= kLeastItemsRead &&
            (!furthest || probe.Trial.StoppedAt > furthest->Trial.StoppedAt)) {
            furthest = probe;
        }
        // HET stops where AWS did, for the same cause, unless a compressed
        // block is what AWS stopped at: said once.
        const bool asAws = plugIn.Value == Framing::Het && !detected.Misfits.empty() &&
                           detected.Misfits.back().Tried == Framing::Aws &&
                           detected.Misfits.back().StoppedAt == probe.Trial.StoppedAt &&
                           detected.Misfits.back().Problem == probe.Trial.Problem;
        if (!asAws) {
            detected.Misfits.push_back(std::move(probe.Trial));
        }
    }
    detected.Fits = false;
    if (furthest) {
        detected.Found = furthest->Trial.Tried;
        detected.ReadFurthest = true;
    }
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
