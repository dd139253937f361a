// reelwright-cli: the command-line front end over the same handlers the
// window uses.

#include <CLI/CLI.hpp>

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

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? kExitOk : kExitUsage;
    }
    return RunWrite(options);
}
