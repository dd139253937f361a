/*
 * Carries out the list, verify and extract commands on a tape image file. Each one opens the
 * image, gives the usage status if that fails, and leaves the reading to ExamineTape or
 * ExtractTape, which get a callback telling whether an end signal has come. Listing and verifying
 * print from the TapeReport that comes back, extracting from an ExtractResult. Label text and
 * messages pass through JsonText or Printable on their way out.
 */
#include "cli/examine_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/write_command.hpp"
#include "examine/extract.hpp"
#include "examine/guest_check.hpp"
#include "examine/tape_examine.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/signals.hpp"
#include "platform/text.hpp"

namespace reelwright::cli {

namespace {

std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // char may be signed: without the cast 0xE9 would be negative, and snprintf would print it
        // as eight hex digits, cut off by the buffer.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);  // label bytes, taken as Latin-1
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Label bytes as a terminal can show them: printable ASCII as it is, a
// backslash doubled, every other byte as \xHH, so no byte of a tape can
// move the cursor, retitle the window or break a line of the table.
std::string Printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            // The escape takes four characters and the closing zero, so it fits in eight.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

// How an extracted file was written, for its line.
const char* FormText(ExtractedForm form)
{
    switch (form) {
        case ExtractedForm::Text:
            return "text";
        case ExtractedForm::Binary:
            return "binary";
        case ExtractedForm::Records:
            return "records, each after its 2-byte length";
        case ExtractedForm::AsOnTape:
            return "as on the tape";
    }
    // Reached only by a value that has no case above.
    return "";
}

// Reads the image through, unless SIGINT, SIGTERM or SIGHUP come first.
TapeReport ExamineUnlessInterrupted(const ByteSource& source)
{
    // Called before the read starts, so that a signal arriving in the middle of it is seen by the
    // callback.
    CatchEndSignals();
    return ExamineTape(source, [] { return EndSignalReceived() != 0; });
}

// Call this only once a signal has come, as the exit status is made from it. Standard output is
// flushed first, so what was already printed comes before the message.
int Interrupted(const char* command)
{
    std::cout.flush();
    std::cerr << "reelwright-cli " << command << ": interrupted\n";
    return ExitStatusForSignal(EndSignalReceived());
}

// Opens the image, or says why it cannot be.
bool Open(const FileSource& source, const std::string& tape)
{
    if (source.Error() != 0) {
        std::cerr << "reelwright-cli: cannot read '" << tape << "': " << ErrorText(source.Error()) << '\n';
        return false;
    }
    return true;
}

// `format` must suit T, as a mismatch is undefined behaviour in snprintf; hence the casts to
// unsigned long long where %llu is used. Text beyond 31 characters is cut off.
template <typename T>
std::string Columns(const char* format, T value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A block or record length, "-" where the file has no HDR2 to give it.
std::string Length(const TapeFileInfo& file, std::uint32_t value)
{
    // Both arms fill the six columns that the table's heading gives a length.
    return file.HasHdr2 ? Columns("%6u", value) : std::string("     -");
}

// Adds spaces after the text, or before it when `right` is set: "7" at width 4 becomes "   7".
// Text longer than the width is kept whole, so a column may be overrun but no tape data is lost.
std::string Padded(std::string text, std::size_t width, bool right = false)
{
    if (text.size() < width) {
        text.insert(right ? text.begin() : text.end(), width - text.size(), ' ');
    }
    return text;
}

// A finding with File 0 is placed by its offset alone: "offset 80", against "offset 80, file 2".
std::string Where(const Finding& finding)
{
    std::string text = "offset " + std::to_string(finding.Offset);
    if (finding.File != 0) {
        text += ", file " + std::to_string(finding.File);
    }
    return text;
}

// Writes the report as one JSON object. What the tape lacks is null: the volume without a label,
// the lengths without an HDR2. Offsets and counts are bare numbers, but label fields such as the
// sequence and the EOF1 block count stay strings, as they need not hold digits.
void PrintJson(const TapeReport& report)
{
    std::cout << "{\n  \"volume\": ";
    if (report.HasVolumeLabel) {
        std::cout << "{\"id\": " << JsonText(report.VolumeId) << ", \"owner\": " << JsonText(report.Owner)
                  << ", \"labelStandard\": " << JsonText(report.LabelStandard) << "}";
    } else {
        std::cout << "null";
    }
    std::cout << ",\n  \"files\": [";
    // The separator goes before each entry but the first, since JSON allows no comma after the
    // last.
    for (std::size_t i = 0; i < report.Files.size(); ++i) {
        const TapeFileInfo& f = report.Files[i];
        std::cout << (i == 0 ? "\n" : ",\n") << "    {\"index\": " << f.Index << ", \"offset\": " << f.Offset
                  << ", \"sequence\": " << JsonText(f.Sequence) << ", \"identifier\": " << JsonText(f.Identifier)
                  << ", \"recordFormat\": " << JsonText(std::string(1, f.RecordFormat))
                  << ", \"carriageControl\": " << JsonText(std::string(1, f.CarriageControl))
                  << ", \"systemCode\": " << JsonText(f.SystemCode) << ", \"hdr3\": " << JsonText(f.Hdr3)
                  << ", \"blockLength\": " << (f.HasHdr2 ? std::to_string(f.BlockLength) : "null")
                  << ", \"recordLength\": " << (f.HasHdr2 ? std::to_string(f.RecordLength) : "null")
                  << ", \"created\": " << JsonText(f.Created) << ", \"expires\": " << JsonText(f.Expires)
                  << ", \"dataBlocks\": " << f.DataBlocks << ", \"eof1BlockCount\": " << JsonText(f.Eof1BlockCount)
                  << ", \"dataBytes\": " << f.DataBytes << ", \"complete\": " << (f.Complete ? "true" : "false") << "}";
    }
    // An empty list closes on the same line as [], a filled one on a line of its own.
    std::cout << (report.Files.empty() ? "]" : "\n  ]");
    // Each list begins with the comma that parts it from the member before, so this can only be
    // called after another member has been written.
    const auto findings = [](const char* name, const std::vector<Finding>& list) {
        std::cout << ",\n  \"" << name << "\": [";
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::cout << (i == 0 ? "" : ", ") << "{\"offset\": " << list[i].Offset << ", \"file\": " << list[i].File
                      << ", \"message\": " << JsonText(list[i].Message) << "}";
        }
        std::cout << "]";
    };
    findings("faults", report.Faults);
    findings("notes", report.Notes);
    std::cout << "\n}\n";
}

}  // namespace

// Faults do not change the exit status here: the table ends with their number and the JSON form
// carries the lists, but only verify fails because of them.
int RunList(const std::string& tape, bool json)
{
    const FileSource source(tape);
    if (!Open(source, tape)) {
        return kExitUsage;
    }
    const TapeReport report = ExamineUnlessInterrupted(source);
    if (report.Interrupted) {
        return Interrupted("list");
    }
    if (json) {
        PrintJson(report);
        return kExitOk;
    }
    if (report.HasVolumeLabel) {
        std::cout << "Volume " << Printable(report.VolumeId) << "  owner "
                  << (report.Owner.empty() ? "-" : Printable(report.Owner)) << "  label standard "
                  << (report.LabelStandard == " " ? "(blank)" : Printable(report.LabelStandard)) << '\n';
    } else {
        std::cout << "No volume label\n";
    }
    char line[256];
    // The index column is as wide as the largest index (at least four).
    const std::size_t indexWidth = std::max<std::size_t>(4, std::to_string(report.Files.size()).size());
    // The index heading is printed apart because its width varies: four columns up to 9999 files,
    // five for 12345.
    std::cout << Padded("#", indexWidth, true);
    // These widths must stay equal to those in the loop below, such as 17 for the identifier, or
    // the headings drift off their columns.
    std::snprintf(line, sizeof line, " %-4s %-17s %3s %2s %6s %6s %-10s %-10s %8s %-6s %12s\n", "seq", "identifier",
                  "fmt", "cc", "block", "record", "created", "expires", "blocks", "eof1", "bytes");
    std::cout << line;
    for (const TapeFileInfo& f : report.Files) {
        // Each text is escaped first; an escaped field may run past its column.
        std::cout << Padded(std::to_string(f.Index), indexWidth, true) << ' ' << Padded(Printable(f.Sequence), 4) << ' '
                  << Padded(Printable(f.Identifier), 17) << ' '
                  << Padded(Printable(std::string(1, f.RecordFormat)), 3, true) << ' '
                  << Padded(Printable(std::string(1, f.CarriageControl)), 2, true) << ' ' << Length(f, f.BlockLength)
                  << ' ' << Length(f, f.RecordLength) << ' ' << Padded(Printable(f.Created), 10) << ' '
                  << Padded(Printable(f.Expires), 10) << ' '
                  << Columns("%8llu", static_cast<unsigned long long>(f.DataBlocks)) << ' '
                  << Padded(Printable(f.Eof1BlockCount), 6) << ' '
                  << Columns("%12llu", static_cast<unsigned long long>(f.DataBytes)) << '\n';
        if (!f.Complete) {
            // A tape cut short (an interrupted run or copy) ends inside its last file.
            std::cout << std::string(indexWidth, ' ') << "      incomplete: the tape holds no trailer for this file\n";
        }
        // What the system that wrote it keeps in its own fields.
        if (!f.SystemCode.empty() || f.HasHdr3) {
            // The dash holds the place of an empty system code when the line is printed only for
            // its HDR3.
            std::cout << std::string(indexWidth, ' ') << "      system "
                      << (f.SystemCode.empty() ? "-" : Printable(f.SystemCode));
            if (f.HasHdr3) {
                std::cout << "  HDR3 " << Printable(f.Hdr3);
            }
            std::cout << '\n';
        }
    }
    if (report.FaultCount != 0) {
        std::cout << report.FaultCount << " fault(s): run 'reelwright-cli verify' for details\n";
    }
    return kExitOk;
}

// `guest` must be empty or a name FindProfile knows, as its result is used without a test. The
// guest's findings join the report before anything is printed, so its faults count towards the
// exit status like the tape's own; notes never do.
int RunVerify(const std::string& tape, const std::string& guest)
{
    const FileSource source(tape);
    if (!Open(source, tape)) {
        return kExitUsage;
    }
    TapeReport report = ExamineUnlessInterrupted(source);
    if (report.Interrupted) {
        return Interrupted("verify");
    }
    if (!guest.empty()) {
        // Each rule of the guest the tape breaks is a fault of the tape for it.
        const GuestProfile& profile = *FindProfile(guest);
        GuestFindings findings = CheckForGuest(report, profile);
        for (Finding& finding : findings.Faults) {
            finding.Message = std::string(profile.Name) + ": " + finding.Message;
            // The count rises for every fault, but the list grows only while the count is within
            // the limit. The first fault past 2 * kMaxFindings is thus counted and not kept, and
            // the "not shown" line below accounts for it.
            if (++report.FaultCount <= 2 * kMaxFindings) {
                report.Faults.push_back(std::move(finding));
            }
        }
        for (Finding& finding : findings.Notes) {
            finding.Message = std::string(profile.Name) + ": " + finding.Message;
            if (++report.NoteCount <= 2 * kMaxFindings) {
                report.Notes.push_back(std::move(finding));
            }
        }
    }
    for (const Finding& note : report.Notes) {
        std::cout << "note: " << Where(note) << ": " << Printable(note.Message) << '\n';
    }
    // The test also guards the subtraction, which is unsigned and would wrap round if the list
    // were the longer.
    if (report.NoteCount > report.Notes.size()) {
        std::cout << "note: " << report.NoteCount - report.Notes.size() << " more note(s) not shown\n";
    }
    for (const Finding& fault : report.Faults) {
        std::cout << "FAULT: " << Where(fault) << ": " << Printable(fault.Message) << '\n';
    }
    if (report.FaultCount > report.Faults.size()) {
        std::cout << "FAULT: " << report.FaultCount - report.Faults.size() << " more fault(s) not shown\n";
    }
    const std::string summary = std::to_string(report.Files.size()) + " file(s), " + std::to_string(report.Records) +
                                " record(s), " + std::to_string(report.TapeMarks) + " tape mark(s)";
    // Status 1 means the tape was read and has faults, 2 that it could not be opened.
    if (report.FaultCount != 0) {
        std::cout << report.FaultCount << " fault(s) in " << tape << " (" << summary << ")\n";
        return kExitFailure;
    }
    std::cout << "OK: volume " << (report.VolumeId.empty() ? "(no serial)" : Printable(report.VolumeId)) << ", "
              << summary << '\n';
    return kExitOk;
}

int RunExtract(const std::string& tape, const std::string& directory, const ExtractOptions& options)
{
    const FileSource source(tape);
    if (!Open(source, tape)) {
        return kExitUsage;
    }
    CatchEndSignals();
    // Copied because the caller's options are const and the signal callback has to be added.
    ExtractOptions asked = options;
    asked.Interrupted = [] { return EndSignalReceived() != 0; };
    const ExtractResult result = ExtractTape(source, directory, asked);
    const char separator = Separator(kNativePathStyle);
    for (const ExtractedFile& file : result.Written) {
        std::cout << ShownText(directory) << separator << Printable(file.Name) << " (" << FormText(file.Form) << ")\n";
    }
    // Flushed so the files written are listed ahead of the notes and problems, even when both
    // streams go to one terminal.
    std::cout.flush();
    for (const std::string& note : result.Notes) {
        std::cerr << "reelwright-cli extract: note: " << Printable(note) << '\n';
    }
    for (const std::string& problem : result.Problems) {
        std::cerr << "reelwright-cli extract: " << Printable(problem) << '\n';
    }
    // Looked at only after the lists are printed, so files finished before the signal are still
    // named.
    if (result.Interrupted) {
        std::cerr << "reelwright-cli extract: interrupted: the file in hand was not written\n";
        return ExitStatusForSignal(EndSignalReceived());
    }
    // OnlyFile is 0 when no single file was asked for. If a problem was reported, the reason has
    // been said already and the last return gives the failure.
    if (options.OnlyFile != 0 && result.Written.empty() && result.Problems.empty()) {
        std::cerr << "reelwright-cli extract: the tape has no file " << options.OnlyFile << '\n';
        return kExitFailure;
    }
    return result.Problems.empty() ? kExitOk : kExitFailure;
}

}  // namespace reelwright::cli
