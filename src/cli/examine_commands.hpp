#pragma once

// `reelwright-cli list`, `verify` and `extract`: looking into tape images,
// one command a file.

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "examine/extract.hpp"
#include "examine/image_stream.hpp"
#include "examine/tape_examine.hpp"

namespace reelwright::cli {

class ListCommand final : public Command {
public:
    CLI::App* Register(CLI::App& app) override;
    [[nodiscard]] int Run() override;

private:
    std::string m_tape;
    std::string m_framing;
    bool m_json = false;
};

class VerifyCommand final : public Command {
public:
    CLI::App* Register(CLI::App& app) override;
    [[nodiscard]] int Run() override;

private:
    std::string m_tape;
    std::string m_framing;
    std::string m_guest;
};

class ExtractCommand final : public Command {
public:
    CLI::App* Register(CLI::App& app) override;
    [[nodiscard]] int Run() override;

private:
    std::string m_tape;
    std::string m_framing;
    std::string m_directory;
    std::string m_text = "auto";
    bool m_force = false;
    ExtractOptions m_options;
};

// What the reading commands share: the image opened (or why it cannot be),
// read through unless a signal ends that, and the word said when one does.
// 0 when the tape can be read; else says why on stderr and gives the exit
// status.
[[nodiscard]] int UnreadableStatus(const OpenedImage& image, const std::string& tape);
[[nodiscard]] TapeReport ExamineUnlessInterrupted(const OpenedImage& image, const std::string& framing,
                                                  ExamineOptions options = {});
// What TAPE is, in every reading command's help.
inline constexpr const char* kTapeHelp =
    "Tape image: a file (SimH, E11, TPC, AWS or HET framing), compressed or not (gzip, bzip2, xz, zstd), a pipe, or - "
    "for standard input";
// --framing F on a reading command; an empty `framing` when not given.
void AddFramingOption(CLI::App& command, std::string& framing);
// The framing asked for, or none (to be told from the bytes).
[[nodiscard]] std::optional<Framing> AskedFraming(const std::string& framing);
[[nodiscard]] int Interrupted(const char* command);

}  // namespace reelwright::cli
