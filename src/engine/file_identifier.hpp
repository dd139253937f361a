#pragma once

// The 17-character file identifier of HDR1, derived from a file's name.

#include <array>
#include <string_view>

#include "platform/paths.hpp"

namespace reelwright {

using FileIdentifier = std::array<char, 17>;

// The name part of `path` in capitals, at most 17 characters, inner blanks
// turned into '_', only the last dot kept, and ".A" supplied when the name
// has no extension that fits. Names are brought to label text first
// (printable ASCII, anything else '_', one per character).
[[nodiscard]] FileIdentifier MakeFileIdentifier(std::string_view path, PathStyle style = kNativePathStyle);

}  // namespace reelwright
