// reelwright-cli: the command-line front end over the tape engine the
// window uses. Each command is a class of its own; main only dispatches.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

#include "cli/examine_commands.hpp"
#include "cli/write_command.hpp"
#include "platform/console.hpp"
#include "platform/signals.hpp"
#include "version.hpp"

namespace {

using namespace reelwright::cli;

// A first word that names no command is said to be one, rather than taken
// for a missing one.
bool KnownCommand(CLI::App& app, const std::vector<std::string>& arguments)
{
    // The first argument is the program's own name. With no second one, an empty one or an option
    // such as --help there is no word to judge, so the parser is left to deal with it.
    if (arguments.size() < 2 || arguments[1].empty() || arguments[1].front() == '-') {
        return true;
    }
    // Called with a filter, get_subcommands looks through the registered commands; without one it
    // gives those already parsed, and nothing has been parsed yet.
    const auto commands = app.get_subcommands([](CLI::App*) { return true; });
    if (std::any_of(commands.begin(), commands.end(), [&](CLI::App* c) { return c->check_name(arguments[1]); })) {
        return true;
    }
    std::fprintf(stderr,
                 "reelwright-cli: unknown command '%s': the commands are write, list, verify and extract\n"
                 "Run with --help for more information.\n",
                 arguments[1].c_str());
    return false;
}

int Main(int argc, char** argv)
{
    CLI::App app {"Builds SimH tape images (.tap) holding ANSI labelled tapes from disk files."};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("reelwright-cli ") + reelwright::kVersion);
    WriteCommand write;
    ListCommand list;
    VerifyCommand verify;
    ExtractCommand extract;
    const std::array<Command*, 4> commands = {&write, &list, &verify, &extract};
    std::array<CLI::App*, 4> parts {};
    // parts[i] stays the parser's side of commands[i]; the loop after parsing relies on the shared
    // index to run the command that was named.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        parts[i] = commands[i]->Register(app);
    }

    // The arguments as UTF-8, whatever the system handed over.
    std::vector<std::string> arguments = reelwright::Utf8Arguments(argc, argv);
    if (!KnownCommand(app, arguments)) {
        return kExitUsage;
    }
    // These point into the strings of arguments, which must neither change nor go away before
    // parse returns.
    std::vector<char*> pointers;
    pointers.reserve(arguments.size());
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& error) {
        // The library throws for --help and --version too. exit prints what is due and returns 0
        // for those; its other codes all become kExitUsage.
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (parts[i]->parsed()) {
            return commands[i]->Run();
        }
    }
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    reelwright::PrepareStandardStreams();
    reelwright::IgnoreFileSizeLimitSignal();
    // What a command throws ends here as one line on stderr and kExitFailure, instead of
    // terminating the process.
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "reelwright-cli: %s\n", error.what());
    } catch (...) {
        std::fputs("reelwright-cli: unexpected failure\n", stderr);
    }
    return kExitFailure;
}
