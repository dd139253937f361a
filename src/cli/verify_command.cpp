// `reelwright-cli verify`: the framing and labelled structure of an image,
// and with --guest the rules of a guest too; each fault with its offset.

#include <iostream>

#include "cli/examine_commands.hpp"
#include "cli/write_command.hpp"
#include "examine/guest_check.hpp"

namespace reelwright::cli {

namespace {

std::string Where(const Finding& finding)
{
    std::string text = "offset " + std::to_string(finding.Offset);
    if (finding.File != 0) {
        text += ", file " + std::to_string(finding.File);
    }
    return text;
}

// Each rule of the guest the tape breaks is a fault of the tape for it.
void JudgeForGuest(TapeReport& report, const GuestProfile& profile)
{
    GuestFindings findings = CheckForGuest(report, profile);
    const auto add = [&profile](std::vector<Finding>& from, std::vector<Finding>& to, std::uint64_t& count) {
        for (Finding& finding : from) {
            finding.Message = std::string(profile.Name) + ": " + finding.Message;
            if (++count <= 2 * kMaxFindings) {
                to.push_back(std::move(finding));
            }
        }
    };
    add(findings.Faults, report.Faults, report.FaultCount);
    add(findings.Notes, report.Notes, report.NoteCount);
}

void PrintFindings(const TapeReport& report)
{
    for (const Finding& note : report.Notes) {
        std::cout << "note: " << Where(note) << ": " << Printable(note.Message) << '\n';
    }
    if (report.NoteCount > report.Notes.size()) {
        std::cout << "note: " << report.NoteCount - report.Notes.size() << " more note(s) not shown\n";
    }
    for (const Finding& fault : report.Faults) {
        std::cout << "FAULT: " << Where(fault) << ": " << Printable(fault.Message) << '\n';
    }
    if (report.FaultCount > report.Faults.size()) {
        std::cout << "FAULT: " << report.FaultCount - report.Faults.size() << " more fault(s) not shown\n";
    }
}

}  // namespace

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
    TapeReport report = ExamineUnlessInterrupted(image, m_framing);
    if (report.Interrupted) {
        return Interrupted("verify");
    }
    if (!m_guest.empty()) {
        JudgeForGuest(report, *FindProfile(m_guest));
    }
    PrintFindings(report);
    const std::string summary = std::to_string(report.Files.size()) + " file(s), " + std::to_string(report.Records) +
                                " record(s), " + std::to_string(report.TapeMarks) + " tape mark(s)";
    if (report.FaultCount != 0) {
        std::cout << report.FaultCount << " fault(s) in " << m_tape << " (" << summary << ")\n";
        return kExitFailure;
    }
    std::cout << "OK: volume " << (report.VolumeId.empty() ? "(no serial)" : Printable(report.VolumeId)) << ", "
              << summary << '\n';
    return kExitOk;
}

}  // namespace reelwright::cli
