#pragma once

// `reelwright-cli write`: the options of the command line become tape
// options, and the engine writes the tape, printing the window's log lines.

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
    std::optional<std::string> Guest;
    std::optional<std::string> Text;
    bool Quiet = false;
    std::vector<std::string> Sources;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// What is wrong with an option's value, or an empty text when it is accepted.
[[nodiscard]] std::string RecordLengthProblem(const std::string& text);
[[nodiscard]] std::string BlockSizeProblem(const std::string& text);
[[nodiscard]] std::string DateProblem(const std::string& text);
[[nodiscard]] std::string ExtensionProblem(const std::string& text);
[[nodiscard]] std::string GuestProblem(const std::string& text);
[[nodiscard]] std::string TextModeProblem(const std::string& text);
// A volume serial or owner longer than its field (blanks at the ends aside).
[[nodiscard]] std::string LabelTextProblem(const std::string& text, std::size_t width);

// Runs the command; returns the exit status.
[[nodiscard]] int RunWrite(const WriteOptions& options);

}  // namespace reelwright::cli
