/*
 * Turns a TapeReport into the text shown to the user: findings with their places, the volume line
 * and a one-line summary. JudgeForGuest and AddGuestFindings change the report by adding a guest's
 * findings; VerdictOf only reads it, so guest findings must be added first if they are to count in
 * the verdict. Messages, volume names and owners pass through Printable on the way out.
 */
#include "examine/verdict.hpp"

#include <cstdio>

#include "examine/guest_check.hpp"

namespace reelwright {

void JudgeForGuest(TapeReport& report, const GuestProfile& profile)
{
    AddGuestFindings(report, profile, CheckForGuest(report, profile));
}

void AddGuestFindings(TapeReport& report, const GuestProfile& profile, GuestFindings findings)
{
    // The count goes up for each finding, kept or dropped, so that VerdictOf can tell how many are
    // not shown. The cap is held against this count, which already includes the report's own
    // findings: at 2 * kMaxFindings - 1 the next finding is still listed, and the one after it is
    // only counted.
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

std::string FindingPlace(const Finding& finding)
{
    std::string text = "offset " + std::to_string(finding.Offset);
    // File 0 means that the finding belongs to no file, so the offset stands alone.
    if (finding.File != 0) {
        text += ", file " + std::to_string(finding.File);
    }
    return text;
}

std::string Printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // A plain char may be signed, and byte 0xC1 would then reach the comparison and the %X as
        // a negative number. Doubling the backslash below keeps a real byte 0x07, shown as \x07,
        // apart from those four characters on the tape, shown as \\x07.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

std::string VolumeLine(const TapeReport& report)
{
    std::string line;
    // Form alone settles the first three cases. HasVolumeLabel is asked only after them, so a
    // labelled tape without its volume label reads "No volume label".
    if (report.Form == TapeForm::Dos11) {
        line = "DOS-11 tape (no volume label)";
    } else if (report.Form == TapeForm::Unlabelled) {
        line = "Unlabelled tape (no volume label)";
    } else if (report.Form == TapeForm::Ibm) {
        line = "IBM volume " + Printable(report.VolumeId) + "  owner " +
               (report.Owner.empty() ? std::string("-") : Printable(report.Owner)) + "  (IBM standard labels)";
    } else if (report.HasVolumeLabel) {
        line = "Volume " + Printable(report.VolumeId) + "  owner " +
               (report.Owner.empty() ? std::string("-") : Printable(report.Owner)) + "  label standard " +
               (report.LabelStandard == " " ? std::string("(blank)") : Printable(report.LabelStandard));
    } else {
        line = "No volume label";
    }
    line += report.FitsNoFraming ? std::string("  framing none fits")
                                 : std::string("  framing ") + FramingName(report.ReadAs);
    if (!report.Compression.empty()) {
        line += "  compressed " + report.Compression;
    }
    return line;
}

namespace {

// What a finding made block after block adds to its first one's text.
std::string Repeats(const Finding& finding)
{
    return finding.Repeats == 0
               ? std::string()
               : " (and " + std::to_string(finding.Repeats) + " more like it in this file after this first one)";
}

}  // namespace

Verdict VerdictOf(const TapeReport& report, const std::string& tape)
{
    Verdict verdict;
    for (const Finding& note : report.Notes) {
        verdict.Findings.push_back("note: " + FindingPlace(note) + ": " + Printable(note.Message) + Repeats(note));
    }
    // The count passes the list's size once findings were dropped, and the test keeps the unsigned
    // difference from wrapping. With 205 counted and 200 listed, the line says 5 more.
    if (report.NoteCount > report.Notes.size()) {
        verdict.Findings.push_back("note: " + std::to_string(report.NoteCount - report.Notes.size()) +
                                   " more note(s) not shown");
    }
    for (const Finding& fault : report.Faults) {
        verdict.Findings.push_back("FAULT: " + FindingPlace(fault) + ": " + Printable(fault.Message) + Repeats(fault));
    }
    if (report.FaultCount > report.Faults.size()) {
        verdict.Findings.push_back("FAULT: " + std::to_string(report.FaultCount - report.Faults.size()) +
                                   " more fault(s) not shown");
    }
    const std::string summary = std::to_string(report.FileCount) + " file(s), " + std::to_string(report.Records) +
                                " record(s), " + std::to_string(report.TapeMarks) + " tape mark(s)";
    // Judged by the count, not the list. Notes have no say: a tape with many notes and no fault is
    // still OK.
    verdict.Sound = report.FaultCount == 0;
    std::string volume;
    switch (report.Form) {
        case TapeForm::Dos11:
            volume = "DOS-11 tape";
            break;
        case TapeForm::Unlabelled:
            volume = "unlabelled tape";
            break;
        case TapeForm::Ibm:
            volume =
                "IBM volume " + (report.VolumeId.empty() ? std::string("(no serial)") : Printable(report.VolumeId));
            break;
        case TapeForm::Labelled:
            volume = "volume " + (report.VolumeId.empty() ? std::string("(no serial)") : Printable(report.VolumeId));
            break;
    }
    verdict.Summary = verdict.Sound ? "OK: " + volume + ", " + summary
                                    : std::to_string(report.FaultCount) + " fault(s) in " + tape + " (" + summary + ")";
    return verdict;
}

}  // namespace reelwright
