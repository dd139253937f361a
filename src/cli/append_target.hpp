#pragma once

// `write --append`: the tape an image already holds, read to learn where
// files are added and what they keep of it (its framing, its form and
// guest, its volume label and the names on it), or why none can be added.

#include <cstdint>
#include <optional>
#include <string>

#include "cli/write_command.hpp"
#include "engine/tape_engine.hpp"
#include "format/simh.hpp"

namespace reelwright::cli {

struct AppendTarget {
    std::uint64_t At = 0;    // where the first file added begins
    std::uint64_t Size = 0;  // the image's size as it was read
    Framing WriteFraming = Framing::SimH;
    std::string Guest;  // the guest the tape is laid out for
    std::string VolumeId;
    std::string Owner;
    TapeEngine::ExistingVolume Volume;
};

// Reads the tape in `options.Output` and checks the options against it.
// Nothing, with the reason said, when files cannot be added to it (a tape
// damaged or cut short, compressed, in a framing or form not written here,
// an option that would change the volume).
[[nodiscard]] std::optional<AppendTarget> ReadAppendTarget(const WriteOptions& options);

}  // namespace reelwright::cli
