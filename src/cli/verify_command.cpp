// `reelwright-cli verify`: the framing and labelled structure of an image,
// and with --guest the rules of a guest too; each fault with its offset.

#include <iostream>
#include <optional>

#include "cli/examine_commands.hpp"
#include "cli/write_command.hpp"
#include "examine/guest_check.hpp"
#include "examine/verdict.hpp"

namespace reelwright::cli {

CLI::App* VerifyCommand::Register(CLI::App& app)
{
    CLI::App* verify = app.add_subcommand(
        "verify", "Check a tape image's framing and labelled structure; exit 0 when it is sound, 1 otherwise");
    verify->add_option("TAPE", m_tape, kTapeHelp)->required()->type_name("");
    verify
        ->add_option("--guest", m_guest,
                     "Also judge the tape by this guest's rules (vms, rsx, rsts, rt11): block sizes, record formats "
                     "and lengths, names, labels, label dates")
        ->type_name("NAME")
        ->check(Check(GuestNameProblem, "GUEST"));
    AddFramingOption(*verify, m_framing);
    return verify;
}

int VerifyCommand::Run()
{
    const OpenedImage image = OpenImage(m_tape);
    if (const int status = UnreadableStatus(image, m_tape); status != kExitOk) {
        return status;
    }
    // verify keeps no file's row: it counts them, and a guest's rules
    // judge each as it comes.
    ExamineOptions options;
    options.KeepFiles = 0;
    const GuestProfile* profile = m_guest.empty() ? nullptr : FindProfile(m_guest);
    std::optional<GuestCheck> guest;
    if (profile != nullptr) {
        guest.emplace(*profile);
        options.OnFile = [&guest](const TapeReport& read, const TapeFileInfo& file) { guest->File(read, file); };
    }
    TapeReport report = ExamineUnlessInterrupted(image, m_framing, std::move(options));
    if (report.Interrupted) {
        return Interrupted("verify");
    }
    if (guest) {
        AddGuestFindings(report, *profile, std::move(*guest).Finish(report));
    }
    const Verdict verdict = VerdictOf(report, m_tape);
    for (const std::string& line : verdict.Findings) {
        std::cout << line << '\n';
    }
    std::cout << verdict.Summary << '\n';
    if (!verdict.Sound) {
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace reelwright::cli
