#pragma once

// The end of the tape an image holds, read to add files after it: where
// they begin, and what they keep of the tape (its framing, its form and
// the guest its labels tell, its volume label and the names of its
// files). Or why no file can be added to it: a tape damaged or cut short
// (files added after it would bury the damage), compressed, empty, in a
// framing or a form this program does not write, or one whose end cannot
// be placed with certainty. The command line and the windows word their
// own options against it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "format/guest_profile.hpp"
#include "format/labels.hpp"
#include "format/simh.hpp"

namespace reelwright {

struct TapeEnd {
    std::string Refusal;     // why no file can be added; empty when files can be
    std::uint64_t At = 0;    // where the first file added begins
    std::uint64_t Size = 0;  // the image's size as it was read
    Framing ReadAs = Framing::SimH;
    // Whether the tape tells SimH's framing from E11's: only an odd-length
    // record does (with its pad byte or without). A tape of even records
    // alone reads alike in both, and files may be added in either.
    bool FramingTold = false;
    TapeForm Form = TapeForm::Labelled;
    const GuestProfile* Guest = nullptr;  // the guest its labels tell; null when they tell none
    std::string VolumeId;
    std::string Owner;
    Label Vol1 = BlankLabel();       // as the tape holds it (blank on a DOS-11 tape)
    std::vector<std::string> Names;  // of its files, in order (HDR1 with HDR4, or a DOS-11 header's)
};

// Reads the tape in the image `path`; `interrupted`, asked now and then,
// ends the reading (the refusal then says so).
[[nodiscard]] TapeEnd ReadTapeEnd(const std::string& path, const std::function<bool()>& interrupted);

// What a front end says when files cannot be added to the image it shows
// as `shown`, for the reason `why` (a refusal of ReadTapeEnd's, or one of
// its own).
[[nodiscard]] std::string CannotAddFiles(std::string_view shown, std::string_view why);

}  // namespace reelwright
