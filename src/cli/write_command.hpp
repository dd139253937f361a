#pragma once

// `reelwright-cli write`: the options of the command line become a run
// plan, checked by the engine's rules, and the engine writes the tape,
// printing the window's log lines.

#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"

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
    std::string Framing = "simh";
    std::optional<std::string> Uic;
    bool FramingGiven = false;  // --framing was given (not its default)
    bool Append = false;        // --append: files are added to the tape in Output
    bool Quiet = false;
    std::vector<std::string> Sources;
};

// A message of the write command on standard error.
void Complain(const std::string& message);
// A name from the command line or the disk, as the messages show it.
[[nodiscard]] std::string Quoted(const std::string& name);

// What is wrong with an option's value, or an empty text when it is accepted.
[[nodiscard]] std::string RecordLengthProblem(const std::string& text);
[[nodiscard]] std::string BlockSizeProblem(const std::string& text);
[[nodiscard]] std::string DateProblem(const std::string& text);
[[nodiscard]] std::string ExtensionProblem(const std::string& text);
[[nodiscard]] std::string GuestNameProblem(const std::string& text);
[[nodiscard]] std::string TextModeProblem(const std::string& text);
[[nodiscard]] std::string WriteFramingProblem(const std::string& text);
[[nodiscard]] std::string UicProblem(const std::string& text);
// A volume serial or owner longer than its field (blanks at the ends aside).
[[nodiscard]] std::string LabelTextProblem(const std::string& text, std::size_t width);

class WriteCommand final : public Command {
public:
    CLI::App* Register(CLI::App& app) override;
    [[nodiscard]] int Run() override;

    WriteOptions Options;

private:
    CLI::Option* m_framing = nullptr;
};

}  // namespace reelwright::cli
