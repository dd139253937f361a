#pragma once

// `reelwright-cli write`: fills an in-memory window as a user would and
// presses Start on a closed output, then ends and closes the tape.

#include <optional>
#include <string>
#include <vector>

namespace reelwright::cli {

struct WriteOptions {
    std::string Output;
    std::string VolSer;
    std::string Owner;
    std::optional<std::string> LRecl;
    std::optional<std::string> BlkSize;
    std::vector<std::string> Extensions;
    std::optional<std::string> Date;
    bool Quiet = false;
    std::vector<std::string> Sources;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs the command; returns the exit status.
[[nodiscard]] int RunWrite(const WriteOptions& options);

}  // namespace reelwright::cli
