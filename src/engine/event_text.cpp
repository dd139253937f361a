/*
 * Turns engine events into finished log text. FormatEvent visits the same variant three times:
 * IsFailure takes the flag from the event's type, Wording builds the first line, and SecondLine
 * adds the system's error text for the two unreadable-source kinds. StepText, Number and Code
 * supply pieces of those lines, while ProfileLine stands apart and describes the guest from its
 * profile. The code keeps no state between calls, so the lines depend only on what is passed in.
 */
#include "engine/event_text.hpp"

#include <type_traits>

#include "platform/files.hpp"
#include "platform/text.hpp"

namespace reelwright {

// Each text starts with a blank because the IoFailure line puts it straight behind the code, with
// no separator of its own: code text "28" and Step::BlockData give " IO error 28 Writing Bloc
// Data".
const char* StepText(Step step)
{
    switch (step) {
        case Step::OpenOutput:
            return " Opening outfile";
        case Step::WriteOutput:
            return " Writing outfile";
        case Step::BlockPrelude:
            return " Writing Block Prelude";
        case Step::BlockData:
            return " Writing Bloc Data";
        case Step::BlockPostscript:
            return " Writing PostScript";
        case Step::TapeMark:
            return " writing tapemark";
        case Step::TruncateOutput:
            return " Truncating outfile";
        case Step::PublishOutput:
            return " Replacing outfile";
        case Step::ReadSource:
            return " Reading infile";
        case Step::CloseSource:
            return " Closing Infile";
    }
    // Reached only by a value that is none of the cases above. The empty text leaves the IO error
    // line ending after its code, and the caller never gets a null pointer to append.
    return "";
}

std::string ProfileLine(const GuestProfile& profile, TextMode text)
{
    std::string line = "Guest " + std::string(profile.Name) + " (" + std::string(profile.Title) + ")";
    // The text mode is named only for a profile that converts text; for the others the line ends
    // at the closing bracket and the `text` argument has no effect.
    if (profile.ConvertsText) {
        line += ", text " + std::string(TextModeName(text));
    }
    return line;
}

namespace {

// Counts and file numbers are unsigned 64-bit, and Decimal is handed a signed value here, so a
// number keeps its value only below 2^63.
std::string Number(std::uint64_t value)
{
    return Decimal(static_cast<std::int64_t>(value));
}

// The number shown is what ReportedCode makes of the stored code, whereas ErrorText is given the
// stored code itself. Lines that print a code number go through here.
std::string Code(int code)
{
    return Decimal(ReportedCode(code));
}

// One line per event kind, as the window's log shows it. Names come from
// the disk: shown escaped, so none can play the terminal or the log a trick
// (a line break in a name would forge a line). No kind may be left out.
struct Wording {
    // The overloads take the concrete event types, not shared bases such as AboutFile. A new kind
    // derived from a base therefore can't slip into another kind's wording: std::visit fails to
    // compile until it has its own overload.
    std::string operator()(const events::VolumeInitialized&) const { return "Tape initialized"; }
    std::string operator()(const events::FileStarted& e) const { return "Processing " + ShownText(e.Path); }
    std::string operator()(const events::FileWritten& e) const
    {
        return " File " + ShownText(e.Path) + " Written to tape as file " + Number(e.FileNumber);
    }
    std::string operator()(const events::FileCutShort& e) const
    {
        // With Blocks 12 and FileNumber 3 this ends "only its first 12 data block(s) are on the
        // tape, as file 3". The file keeps its number because its trailer was written, unlike a
        // dropped file, whose event carries none.
        return " File " + ShownText(e.Path) + " cut short - only its first " + Number(e.Blocks) +
               " data block(s) are on the tape, as file " + Number(e.FileNumber);
    }
    std::string operator()(const events::FileDropped& e) const
    {
        return " File " + ShownText(e.Path) + " not written: the run was interrupted while it was read";
    }
    std::string operator()(const events::FileIncomplete& e) const
    {
        return " File " + ShownText(e.Path) + " not written whole: its bytes did not all reach the tape image (file " +
               Number(e.FileNumber) + ")";
    }
    std::string operator()(const events::SourceChanged& e) const
    {
        // The file number means different tapes in the two wordings: here the copy is only on the
        // new tape that still waits, so the line must also say that the image keeps its former
        // contents.
        if (!e.OnImage) {
            return " File " + ShownText(e.Path) + " changed while it was read - its copy (file " +
                   Number(e.FileNumber) +
                   " of the new tape) is not to be trusted, and the image keeps what it held until a file is "
                   "written whole";
        }
        return " File " + ShownText(e.Path) + " changed while it was read - the copy on the tape (file " +
               Number(e.FileNumber) + ") is not to be trusted";
    }
    std::string operator()(const events::ImageFull& e) const
    {
        // A path is present only when the waiting temporary file took no more bytes. An empty one
        // means the image itself was being written, so the promise that it is untouched must not
        // be made.
        if (!e.Path.empty()) {
            return " The temporary file " + ShownText(e.Path) + ", where the new tape waits, takes no more bytes (" +
                   ErrorText(e.Code) + ") - the run ends here, and the tape image is not touched";
        }
        return " The tape image takes no more bytes (" + ErrorText(e.Code) + ") - the run ends here";
    }
    std::string operator()(const events::FileNumberOverflow& e) const
    {
        return " Warning: from file " + Number(e.Number) +
               " on, HDR1 holds only the last four digits of the file number";
    }
    std::string operator()(const events::BlockCountOverflow& e) const
    {
        return " Warning: file " + Number(e.FileNumber) + " has " + Number(e.Blocks) +
               " data blocks; EOF1 holds only the last six digits of the count";
    }
    std::string operator()(const events::IdentifierClash& e) const
    {
        return " Warning: file " + Number(e.FileNumber) + " (" + ShownText(e.Path) + ") gets the identifier " +
               ShownText(Trim(e.Identifier)) + " of file " + Number(e.EarlierFile) +
               " on this tape - a guest copying by name keeps only one of them";
    }
    std::string operator()(const events::GuestNameGiven& e) const
    {
        // Shows neither the path nor the file number the event carries, so the line reads as a
        // continuation of one that has already named the file.
        return "  as " + ShownText(e.Name) + (e.Text ? " (text)" : " (binary)");
    }
    std::string operator()(const events::GuestNameChanged& e) const
    {
        // Wanted is the name already taken by EarlierFile and Name is the one used instead. If
        // files 2 and 5 both come to A.TXT, the line for file 5 shows A.TXT as wanted, 2 as the
        // earlier file, and Name last.
        return " Warning: file " + Number(e.FileNumber) + " (" + ShownText(e.Path) + ") would be " +
               ShownText(e.Wanted) + " on the guest, as file " + Number(e.EarlierFile) + " is - it goes as " +
               ShownText(e.Name);
    }
    std::string operator()(const events::TextNonAscii& e) const
    {
        return " Note: " + ShownText(e.Path) + " has " + Number(e.Bytes) +
               " byte(s) outside ASCII, kept as they are (the guest may show them otherwise)";
    }
    std::string operator()(const events::TextLinesTooLong& e) const
    {
        return " Note: " + ShownText(e.Path) + " has a line longer than " + Decimal(e.Longest) +
               " bytes, the most a record holds - written as binary, byte for byte";
    }
    std::string operator()(const events::TextLinesSplit& e) const
    {
        return " Note: lines of " + ShownText(e.Path) + " longer than " + Decimal(e.Longest) +
               " bytes were broken in " + Number(e.Splits) + " place(s) to fit the records";
    }
    std::string operator()(const events::OutputPassedOver& e) const { return "Bypassing " + ShownText(e.Path); }
    // Differs from the line above only by its leading blank, which sets an image met during a
    // directory walk apart from one named as a source.
    std::string operator()(const events::OutputPassedInWalk& e) const { return " Bypassing " + ShownText(e.Path); }
    std::string operator()(const events::LinkLoopSkipped& e) const
    {
        return " Skipping " + ShownText(e.Path) + " (a link back to a directory being walked)";
    }
    std::string operator()(const events::SourceUnreadable& e) const
    {
        return "Error " + Code(e.Code) + " on file " + ShownText(e.Path);
    }
    std::string operator()(const events::DirectoryUnreadable& e) const
    {
        return "Error " + Code(e.Code) + " on directory " + ShownText(e.Path);
    }
    std::string operator()(const events::LengthsRefused& e) const
    {
        return " Invalid LRecl " + Decimal(e.RecordLength) + " / BlkSize " + Decimal(e.BlockSize) +
               " - file not written: " + ShownText(e.Path);
    }
    std::string operator()(const events::OutputNotOpen&) const { return "Output file not open"; }
    std::string operator()(const events::IoFailure& e) const
    {
        return " IO error " + Code(e.Code) + StepText(e.FailedStep);
    }
    std::string operator()(const events::ImageInPlace& e) const
    {
        // This reason has its own sentence because the system's code explains it; the remaining
        // reasons share the sentence below.
        if (e.Reason == InPlaceReason::NameNotReplaced) {
            return " Note: " + ShownText(e.Path) + " does not take a new file under its name (" + ErrorText(e.Code) +
                   ": a mount point, a shared directory, or a program holding it open) - the new tape is written "
                   "into it in place";
        }
        return " Note: " + ShownText(e.Path) + " is rewritten in place, " + InPlaceText(e) +
               "; it keeps the old tape until the new one holds a whole file";
    }
    // Returns a clause that has to fit between "is rewritten in place, " and the semicolon after
    // it. It takes the whole event, not just the reason, because NoFileBeside also needs the code.
    static std::string InPlaceText(const events::ImageInPlace& e)
    {
        switch (e.Reason) {
            case InPlaceReason::HardLinks:
                return "as it has more than one name and each of them is to see the new tape";
            case InPlaceReason::OwnerNotKept:
                return "as a new file could not be given its owner";
            case InPlaceReason::AttributesNotKept:
                return "as a new file could not be given its ACL and extended attributes";
            case InPlaceReason::NoFileBeside:
                return "as no file can be made beside it (" + ErrorText(e.Code) +
                       "): the new tape waits in the temporary directory";
            // NameNotReplaced has been answered by the caller before this is reached, so in
            // practice the fallback words serve None, where no obstacle forced writing in place.
            case InPlaceReason::NameNotReplaced:
            case InPlaceReason::None:
                break;
        }
        return "as asked";
    }
    std::string operator()(const events::NothingWritten& e) const
    {
        // The order matters: a kept former image is reported first, even if Untrusted is not zero,
        // since the line about untrusted files says that they are on the tape. With FormerKept
        // false and Untrusted 2, the tape "holds 2 file(s) that changed".
        if (e.FormerKept) {
            return " No file was written - " + ShownText(e.Path) + " keeps what it held";
        }
        if (e.Untrusted != 0) {
            return " No file was written whole in this run - the tape holds " + Number(e.Untrusted) +
                   " file(s) that changed while they were read, not to be trusted";
        }
        return " No file was written in this run";
    }
    std::string operator()(const events::ImageReplaced& e) const
    {
        return " Error: " + ShownText(e.Path) +
               " was replaced by another run (or program) while this one wrote it - this run's tape is not in it";
    }
    std::string operator()(const events::RunDone&) const { return "All Done"; }
};

// The system's text of a code, as a second line under the first.
struct SecondLine {
    // As a template this accepts any event, so a new kind gets an empty second line without a
    // build error, unlike in Wording. A kind that needs the system's text below its line must be
    // added to the condition.
    template <typename E>
    std::string operator()(const E& event) const
    {
        // The test must be made at compile time, because events such as RunDone have no Code
        // member and an ordinary `if` would not build for them. ImageFull has one but stays out,
        // as its first line already includes the error text.
        if constexpr (std::is_same_v<E, events::SourceUnreadable> || std::is_same_v<E, events::DirectoryUnreadable>) {
            return ErrorText(event.Code);
        } else {
            return {};
        }
    }
};

}  // namespace

// The lines returned own their text, so they may be kept after the event's string views have
// expired.
LogLines FormatEvent(const JobEvent& event)
{
    LogLines lines;
    // The flag follows the event's type, not its words: a " Warning:" line such as
    // FileNumberOverflow is no failure, while FileCutShort is one though its line never says
    // "Error".
    lines.Failure = IsFailure(event);
    lines.First = std::visit(Wording {}, event);
    lines.Second = std::visit(SecondLine {}, event);
    return lines;
}

}  // namespace reelwright
