// What every command shows of the tape and of the disk.

#include <cstdio>
#include <iostream>

#include "cli/examine_commands.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"

namespace reelwright::cli {

int UnreadableStatus(const OpenedImage& image, const std::string& tape)
{
    if (image.Source) {
        return kExitOk;
    }
    std::cerr << "reelwright-cli: cannot read '" << tape
              << "': " << (image.Error != 0 ? ErrorText(image.Error) : image.Problem) << '\n';
    // A tape that is not there is the caller's mistake; one that is there
    // but cannot be read is a failure to read it, never an empty tape.
    return image.Error != 0 ? kExitUsage : kExitFailure;
}

TapeReport ExamineUnlessInterrupted(const OpenedImage& image, const std::string& framing, ExamineOptions options)
{
    CatchEndSignals();
    options.Interrupted = [] { return EndSignalReceived() != 0; };
    options.ReadAs = AskedFraming(framing);
    if (image.Compressed != Compression::None) {
        options.Compression = CompressionName(image.Compressed);
    }
    return ExamineTape(*image.Source, options);
}

namespace {

std::string FramingProblem(const std::string& value)
{
    return ParseFraming(value) ? std::string() : std::string("simh, e11, tpc, aws, het or p7b is wanted");
}

}  // namespace

void AddFramingOption(CLI::App& command, std::string& framing)
{
    command
        .add_option("--framing", framing,
                    "Read the image in this framing (simh, e11, tpc, aws, het, p7b) instead of the one its bytes show")
        ->type_name("F")
        ->check(Check(FramingProblem, "F"));
}

std::optional<Framing> AskedFraming(const std::string& framing)
{
    return framing.empty() ? std::nullopt : ParseFraming(framing);
}

int Interrupted(const char* command)
{
    std::cout.flush();
    std::cerr << "reelwright-cli " << command << ": interrupted\n";
    return ExitStatusForSignal(EndSignalReceived());
}

}  // namespace reelwright::cli
