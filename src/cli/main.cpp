// reelwright-cli: the command-line front end over the same handlers the
// window uses.

#include <CLI/CLI.hpp>

#include "cli/examine_commands.hpp"
#include "cli/write_command.hpp"

int main(int argc, char** argv)
{
    using namespace reelwright::cli;

    CLI::App app {"Builds SimH tape images (.tap) holding ANSI labelled tapes from disk files."};
    app.require_subcommand(1);

    WriteOptions options;
    CLI::App* write = app.add_subcommand("write", "Write files and directory trees to a new labelled tape image");
    write->add_option("--output", options.Output, "Tape image file to create (emptied if it exists)")
        ->required()
        ->type_name("FILE");
    write->add_option("--volser", options.VolSer, "Volume serial, up to 6 characters")->default_str("(blank)");
    write->add_option("--owner", options.Owner, "Owner, up to 10 characters")->default_str("(blank)");
    write->add_option("--lrecl", options.LRecl, "Record length in bytes, 1..65534")->default_str("512")->type_name("N");
    write->add_option("--blksize", options.BlkSize, "Block size in bytes, 18..65536")
        ->default_str("512")
        ->type_name("N");
    write
        ->add_option("--ext", options.Extensions,
                     "Extension to take, e.g. .TXT; repeat for more (at most 10); '*' takes every file")
        ->default_str("(every file)")
        ->type_name("EXT");
    write->add_option("--date", options.Date, "Label date (or SOURCE_DATE_EPOCH, seconds)")
        ->default_str("today")
        ->type_name("YYYY-MM-DD");
    write->add_flag("--quiet", options.Quiet, "Do not print the log lines");
    write->add_option("SOURCE", options.Sources, "Files and directories to write, in this order")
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

    std::string directory;
    int onlyFile = 0;
    bool force = false;
    CLI::App* extract = app.add_subcommand(
        "extract",
        "Write the files of a tape image into DIR, named after their file identifiers. The fill of a file's last "
        "block is dropped: the bytes after its last whole record and whole trailing records made only of '^' "
        "(so a last data record made only of '^' cannot be told from fill and is dropped too); the zero fill of "
        "the last record stays.");
    extract->add_option("TAPE", tape, "Tape image")->required()->type_name("");
    extract->add_option("DIR", directory, "Directory to write into (created if missing)")->required()->type_name("");
    extract->add_option("--file", onlyFile, "Extract only file N (1 = the first on the tape)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    extract->add_flag("--force", force, "Overwrite files that exist in DIR");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? kExitOk : kExitUsage;
    }
    if (list->parsed()) {
        return RunList(tape, json);
    }
    if (verify->parsed()) {
        return RunVerify(tape);
    }
    if (extract->parsed()) {
        return RunExtract(tape, directory, onlyFile, force);
    }
    return RunWrite(options);
}
