// `reelwright-cli extract`: the files of an image written into a directory
// as host files.

#include <charconv>
#include <iostream>

#include "cli/examine_commands.hpp"
#include "platform/paths.hpp"
#include "platform/signals.hpp"
#include "platform/text.hpp"

namespace reelwright::cli {

namespace {

#ifdef _WIN32
// A macro and not a constant, because the help text below joins it to the string literals on
// either side at compile time.
#define HOST_LINE_END "CR LF"
#else
#define HOST_LINE_END "LF"
#endif

// Accepts a value only if from_chars reads a number from 1 up and stops at its very end. "3"
// passes; "3x" stops early, "0" is too small, and an empty text or a number too large for int sets
// an error code. The empty string returned means no problem, as Check expects.
std::string FileNumberProblem(const std::string& value)
{
    int number = 0;
    const auto parsed = std::from_chars(value.data(), value.data() + value.size(), number);
    const bool whole = parsed.ec == std::errc {} && parsed.ptr == value.data() + value.size();
    return whole && number >= 1 ? std::string()
                                : std::string("a file number from 1 is wanted (1 = the first file on the tape)");
}

// Asks the same ParseExtractText that Run uses, so the option check and the run accept the same
// words.
std::string ExtractTextProblem(const std::string& value)
{
    return ParseExtractText(value) ? std::string() : std::string("auto, yes or keep is wanted");
}

// Files written go to standard output, notes and problems to standard error, so a script can take
// the list of files alone.
void Report(const ExtractResult& result, const std::string& directory)
{
    for (const ExtractedFile& file : result.Written) {
        std::cout << ExtractedLine(directory, file) << '\n';
    }
    std::cout.flush();
    for (const std::string& note : result.Notes) {
        std::cerr << "reelwright-cli extract: note: " << Printable(note) << '\n';
    }
    for (const std::string& problem : result.Problems) {
        std::cerr << "reelwright-cli extract: " << Printable(problem) << '\n';
    }
}

}  // namespace

// The options are bound to this object's members, which the parser fills in later: the object must
// outlive the parsing, and Run must come after it.
CLI::App* ExtractCommand::Register(CLI::App& app)
{
    CLI::App* extract = app.add_subcommand(
        "extract",
        "Write the files of a tape image into DIR as host files, under the names the tape gives them. Text comes "
        "home as host text (lines ending in " HOST_LINE_END
        "): variable-length (D) records with carriage return "
        "implied become lines, and a byte stream (format U, or no HDR2 as RT-11 writes) whose bytes read as text has "
        "its CR LF / CR line ends made the host's and the zeros or '^' that fill its last block dropped. "
        "Variable-length "
        "records without carriage control (D, 'M', such as RSX object files) are written each as a 2-byte "
        "little-endian length and its bytes, padded with a zero byte to an even length. Fixed-length (F) records are "
        "written in order without the fill of the last block (the bytes after its last whole record and whole "
        "trailing records made only of '^'); the zero fill of the last record stays. A binary stream comes back in "
        "whole blocks. A compressed or piped image is read once, forward: a stream file there is judged text or "
        "binary by its first 64 MiB.");
    extract->add_option("TAPE", m_tape, kTapeHelp)->required()->type_name("");
    extract->add_option("DIR", m_directory, "Directory to write into (created with its parents if missing)")
        ->required()
        ->type_name("");
    // The check refuses 0 from the user, which leaves that value free to mean that no single file
    // was asked for.
    extract->add_option("--file", m_options.OnlyFile, "Extract only file N (1 = the first on the tape)")
        ->type_name("N")
        ->check(Check(FileNumberProblem, "N"));
    extract->add_flag("--force", m_force, "Replace regular files that exist in DIR");
    extract
        ->add_option("--text", m_text,
                     "auto: text as host text, binary records with their lengths, the rest as it is; yes: every "
                     "variable-length file and every stream as text; keep: every file's data as it stands in its "
                     "blocks (D records with their length prefixes), only the fill of the last block dropped")
        ->default_str("auto")
        ->type_name("MODE")
        ->check(Check(ExtractTextProblem, "MODE"));
    extract->add_flag("--lower", m_options.Lower, "Write the names in lower case");
    AddFramingOption(*extract, m_framing);
    return extract;
}

int ExtractCommand::Run()
{
    const OpenedImage image = OpenImage(m_tape);
    // Must come before image.Source is dereferenced below, since an image that could not be opened
    // ends here.
    if (const int status = UnreadableStatus(image, m_tape); status != kExitOk) {
        return status;
    }
    CatchEndSignals();
    // Dereferenced without a test because ExtractTextProblem has refused any other word while the
    // options were parsed.
    m_options.Text = *ParseExtractText(m_text);
    m_options.Existing = m_force ? ExistingFile::Replace : ExistingFile::Refuse;
    m_options.ReadAs = AskedFraming(m_framing);
    m_options.Interrupted = [] { return EndSignalReceived() != 0; };
    const ExtractResult result = ExtractTape(*image.Source, m_directory, m_options);
    // Reported before the interruption is looked at, so files finished before the signal are still
    // listed.
    Report(result, m_directory);
    if (result.Interrupted) {
        std::cerr << "reelwright-cli extract: interrupted: the file in hand was not written\n";
        return ExitStatusForSignal(EndSignalReceived());
    }
    // Nothing written and nothing wrong means the number asked for is not on the tape, which would
    // otherwise pass as success.
    if (m_options.OnlyFile != 0 && result.Written.empty() && result.Problems.empty()) {
        std::cerr << "reelwright-cli extract: the tape has no file " << m_options.OnlyFile << '\n';
        return kExitFailure;
    }
    // Notes leave the status at success; a single problem makes it a failure, even if other files
    // were written.
    return result.Problems.empty() ? kExitOk : kExitFailure;
}

}  // namespace reelwright::cli
