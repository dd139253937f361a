#pragma once

// One class per command of reelwright-cli: each adds itself and its options
// to the command line, and runs once they are parsed. main only dispatches.

#include <CLI/CLI.hpp>

#include <string>

#include "examine/verdict.hpp"

namespace reelwright::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class Command {
public:
    virtual ~Command() = default;
    // Adds the command and its options to `app`; returns the command's own part.
    virtual CLI::App* Register(CLI::App& app) = 0;
    // Runs the command with its options parsed: the exit status.
    [[nodiscard]] virtual int Run() = 0;
};

// A CLI11 check from a function that says what is wrong with a value (an
// empty text: nothing), named `name` in the help.
template <typename Problem>
CLI::Validator Check(Problem problem, const std::string& name)
{
    return {[problem](std::string& value) { return problem(value); }, "", name};
}

// Label bytes and names as a terminal can show them: printable ASCII as it
// is, a backslash doubled, every other byte as \xHH, so no byte of a tape
// can move the cursor, retitle the window or break a line of a table.
using reelwright::Printable;  // examine/verdict.hpp

}  // namespace reelwright::cli
