#pragma once

// `reelwright-cli list`, `verify` and `extract`: looking into tape images.

#include <string>

#include "examine/extract.hpp"

namespace reelwright::cli {

[[nodiscard]] int RunList(const std::string& tape, bool json);
[[nodiscard]] int RunVerify(const std::string& tape, const std::string& guest);
[[nodiscard]] int RunExtract(const std::string& tape, const std::string& directory, const ExtractOptions& options);

}  // namespace reelwright::cli
