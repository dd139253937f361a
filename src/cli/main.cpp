// reelwright-cli: the command-line front end over the tape engine the
// window uses.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>

#include "cli/examine_commands.hpp"
#include "cli/write_command.hpp"
#include "platform/console.hpp"
#include "platform/signals.hpp"
#include "version.hpp"

namespace {

#ifdef _WIN32
#define HOST_LINE_END "CR LF"
#else
#define HOST_LINE_END "LF"
#endif

// A CLI11 check from one of ours: an empty text accepts the value.
CLI::Validator Check(std::string (*problem)(const std::string&), const std::string& name)
{
    return {[problem](std::string& value) { return problem(value); }, "", name};
}

int Main(int argc, char** argv)
{
    using namespace reelwright::cli;
    using reelwright::ExtractOptions;
    using reelwright::ParseExtractText;

    CLI::App app {"Builds SimH tape images (.tap) holding ANSI labelled tapes from disk files."};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("reelwright-cli ") + reelwright::kVersion);

    WriteOptions options;
    CLI::App* write = app.add_subcommand("write", "Write files and directory trees to a new labelled tape image");
    write->add_option("--output", options.Output, "Tape image file to create (replaced if it exists)")
        ->required()
        ->type_name("FILE");
    write->add_option("--volser", options.VolSer, "Volume serial, up to 6 characters")
        ->default_str("(blank)")
        ->check(CLI::Validator([](std::string& value) { return LabelTextProblem(value, 6); }, "", "VOLSER"));
    write->add_option("--owner", options.Owner, "Owner, up to 10 characters")
        ->default_str("(blank)")
        ->check(CLI::Validator([](std::string& value) { return LabelTextProblem(value, 10); }, "", "OWNER"));
    write
        ->add_option("--lrecl", options.LRecl,
                     "Record length in bytes, 1..65534; given alone above 512, the block size follows it")
        ->default_str("512")
        ->type_name("N")
        ->check(Check(RecordLengthProblem, "LRECL"));
    write->add_option("--blksize", options.BlkSize, "Block size in bytes, 18..65536 (as the guest allows)")
        ->default_str("512; vms and rsx 2048")
        ->type_name("N")
        ->check(Check(BlockSizeProblem, "BLKSIZE"));
    write
        ->add_option("--ext", options.Extensions,
                     "Extension a directory walk takes, e.g. TXT or .TXT; one per --ext, repeat for more; '*' takes "
                     "every file. Files named as SOURCE are written whatever their extension")
        ->default_str("(every file)")
        ->type_name("EXT")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(Check(ExtensionProblem, "EXT"));
    write
        ->add_option("--date", options.Date,
                     "Label date, 1900-01-01..2199-12-31 (or SOURCE_DATE_EPOCH, seconds since 1970 UTC)")
        ->default_str("today")
        ->type_name("YYYY-MM-DD")
        ->check(Check(DateProblem, "DATE"));
    write
        ->add_option("--guest", options.Guest,
                     "Lay the tape out for this guest: described (fixed records, as the window always wrote), vms, "
                     "rsx, rsts or rt11 (labels, names, block size and text files as that system keeps them)")
        ->default_str("described")
        ->type_name("NAME")
        ->check(Check(GuestProblem, "GUEST"));
    write
        ->add_option("--text", options.Text,
                     "With a guest: auto takes files that read as text (ASCII or UTF-8 lines) as the guest's text, "
                     "yes takes every file so, no none")
        ->default_str("auto")
        ->type_name("MODE")
        ->check(Check(TextModeProblem, "TEXT"));
    write->add_flag("--quiet", options.Quiet, "Do not print the log lines");
    write
        ->add_option("SOURCE", options.Sources,
                     "Files and directories to write, in this order; each names one file or directory, byte for "
                     "byte (no wildcards)")
        ->required()
        ->type_name("");

    std::string tape;
    bool json = false;
    CLI::App* list = app.add_subcommand("list", "Show the volume label and the files of a tape image");
    list->add_option("TAPE", tape, "Tape image")->required()->type_name("");
    list->add_flag("--json", json, "Print the listing as JSON");

    CLI::App* verify = app.add_subcommand(
        "verify", "Check a tape image's framing and labelled structure; exit 0 when it is sound, 1 otherwise");
    verify->add_option("TAPE", tape, "Tape image")->required()->type_name("");
    std::string verifyGuest;
    verify
        ->add_option("--guest", verifyGuest,
                     "Also judge the tape by this guest's rules (vms, rsx, rsts, rt11): block sizes, record formats "
                     "and lengths, names, labels, label dates")
        ->type_name("NAME")
        ->check(Check(GuestProblem, "GUEST"));

    std::string directory;
    ExtractOptions extractOptions;
    std::string extractText = "auto";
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
        "whole blocks.");
    extract->add_option("TAPE", tape, "Tape image")->required()->type_name("");
    extract->add_option("DIR", directory, "Directory to write into (created with its parents if missing)")
        ->required()
        ->type_name("");
    extract->add_option("--file", extractOptions.OnlyFile, "Extract only file N (1 = the first on the tape)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& value) {
                int number = 0;
                const auto parsed = std::from_chars(value.data(), value.data() + value.size(), number);
                return parsed.ec == std::errc {} && parsed.ptr == value.data() + value.size() && number >= 1
                           ? std::string()
                           : std::string("a file number from 1 is wanted (1 = the first file on the tape)");
            },
            "", "N"));
    extract->add_flag("--force", extractOptions.Force, "Replace regular files that exist in DIR");
    extract
        ->add_option("--text", extractText,
                     "auto: text as host text, binary records with their lengths, the rest as it is; yes: every "
                     "variable-length file and every stream as text; keep: every file's data as it stands in its "
                     "blocks (D records with their length prefixes), only the fill of the last block dropped")
        ->default_str("auto")
        ->type_name("MODE")
        ->check(CLI::Validator(
            [](std::string& value) {
                return ParseExtractText(value) ? std::string() : std::string("auto, yes or keep is wanted");
            },
            "", "MODE"));
    extract->add_flag("--lower", extractOptions.Lower, "Write the names in lower case");

    // The arguments as UTF-8, whatever the system handed over.
    std::vector<std::string> arguments = reelwright::Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    pointers.reserve(arguments.size());
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    // A first word that names no command is said to be one, rather than
    // taken for a missing one.
    const auto known = [&app](const std::string& name) {
        const auto commands = app.get_subcommands([](CLI::App*) { return true; });
        return std::any_of(commands.begin(), commands.end(),
                           [&](CLI::App* command) { return command->check_name(name); });
    };
    if (arguments.size() > 1 && !arguments[1].empty() && arguments[1].front() != '-' && !known(arguments[1])) {
        std::fprintf(stderr,
                     "reelwright-cli: unknown command '%s': the commands are write, list, verify and extract\n"
                     "Run with --help for more information.\n",
                     arguments[1].c_str());
        return kExitUsage;
    }
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? kExitOk : kExitUsage;
    }
    if (list->parsed()) {
        return RunList(tape, json);
    }
    if (verify->parsed()) {
        return RunVerify(tape, verifyGuest);
    }
    if (extract->parsed()) {
        extractOptions.Text = *ParseExtractText(extractText);
        return RunExtract(tape, directory, extractOptions);
    }
    return RunWrite(options);
}

}  // namespace

int main(int argc, char** argv)
{
    reelwright::PrepareStandardStreams();
    reelwright::IgnoreFileSizeLimitSignal();
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "reelwright-cli: %s\n", error.what());
    } catch (...) {
        std::fputs("reelwright-cli: unexpected failure\n", stderr);
    }
    return reelwright::cli::kExitFailure;
}
