#include "engine/event_text.hpp"

#include "platform/files.hpp"
#include "platform/text.hpp"

namespace reelwright {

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
    return "";
}

std::string ProfileLine(const GuestProfile& profile, TextMode text)
{
    std::string line = "Guest " + std::string(profile.Name) + " (" + std::string(profile.Title) + ")";
    if (profile.ConvertsText) {
        line += ", text " + std::string(TextModeName(text));
    }
    return line;
}

LogLines FormatEvent(const JobEvent& event)
{
    // Names come from the disk: shown escaped, so none can play the terminal
    // or the log a trick (a line break in a name would forge a line).
    const std::string path = ShownText(event.Path);
    const std::string text = ShownText(event.Text);
    const std::string detail = ShownText(event.Detail);
    const std::string code = Decimal(ReportedCode(event.Code));
    const std::string number = Decimal(static_cast<std::int64_t>(event.FileNumber));
    const std::string count = Decimal(static_cast<std::int64_t>(event.Count));
    LogLines lines;
    lines.Failure = IsFailure(event.Kind);
    switch (event.Kind) {
        case EventKind::VolumeInitialized:
            lines.First = "Tape initialized";
            break;
        case EventKind::FileStarted:
            lines.First = "Processing " + path;
            break;
        case EventKind::FileWritten:
            lines.First = " File " + path + " Written to tape as file " + number;
            break;
        case EventKind::FileCutShort:
            lines.First = " File " + path + " cut short - only its first " + count +
                          " data block(s) are on the tape, as file " + number;
            break;
        case EventKind::FileDropped:
            lines.First = " File " + path + " not written: the run was interrupted while it was read";
            break;
        case EventKind::FileIncomplete:
            lines.First = " File " + path + " not written whole: its bytes did not all reach the tape image (file " +
                          number + ")";
            break;
        case EventKind::SourceChanged:
            lines.First = " File " + path + " changed while it was read - the copy on the tape (file " + number +
                          ") is not to be trusted";
            break;
        case EventKind::ImageFull:
            lines.First = " The tape image takes no more bytes (" + ErrorText(event.Code) + ") - the run ends here";
            break;
        case EventKind::FileNumberOverflow:
            lines.First =
                " Warning: from file " + count + " on, HDR1 holds only the last four digits of the file number";
            break;
        case EventKind::IdentifierClash:
            lines.First = " Warning: file " + number + " (" + path + ") gets the identifier " +
                          ShownText(Trim(event.Text)) + " of file " + count +
                          " on this tape - a guest copying by name keeps only one of them";
            break;
        case EventKind::GuestNameGiven:
            lines.First = "  as " + text + (event.Count != 0 ? " (text)" : " (binary)");
            break;
        case EventKind::GuestNameChanged:
            lines.First = " Warning: file " + number + " (" + path + ") would be " + detail +
                          " on the guest, as file " + count + " is - it goes as " + text;
            break;
        case EventKind::TextNonAscii:
            lines.First = " Note: " + path + " has " + count +
                          " byte(s) outside ASCII, kept as they are (the guest may show them otherwise)";
            break;
        case EventKind::TextLinesTooLong:
            lines.First = " Note: " + path + " has a line longer than " + Decimal(event.BlockSize) +
                          " bytes, the most a record holds - written as binary, byte for byte";
            break;
        case EventKind::TextLinesSplit:
            lines.First = " Note: lines of " + path + " longer than " + Decimal(event.BlockSize) +
                          " bytes were broken in " + count + " place(s) to fit the records";
            break;
        case EventKind::BlockCountOverflow:
            lines.First = " Warning: file " + number + " has " + count +
                          " data blocks; EOF1 holds only the last six digits of the count";
            break;
        case EventKind::OutputPassedOver:
            lines.First = "Bypassing " + path;
            break;
        case EventKind::OutputPassedInWalk:
            lines.First = " Bypassing " + path;
            break;
        case EventKind::LinkLoopSkipped:
            lines.First = " Skipping " + path + " (a link back to a directory being walked)";
            break;
        case EventKind::SourceUnreadable:
            lines.First = "Error " + code + " on file " + path;
            lines.Second = ErrorText(event.Code);
            break;
        case EventKind::DirectoryUnreadable:
            lines.First = "Error " + code + " on directory " + path;
            lines.Second = ErrorText(event.Code);
            break;
        case EventKind::LengthsRefused:
            lines.First = " Invalid LRecl " + Decimal(event.RecordLength) + " / BlkSize " + Decimal(event.BlockSize) +
                          " - file not written: " + path;
            break;
        case EventKind::OutputNotOpen:
            lines.First = "Output file not open";
            break;
        case EventKind::IoFailure:
            lines.First = " IO error " + code + StepText(event.FailedStep);
            break;
        case EventKind::NothingWritten:
            lines.First = event.Count != 0 ? " No file was written - " + path + " keeps what it held"
                                           : " No file was written in this run";
            break;
        case EventKind::RunDone:
            lines.First = "All Done";
            break;
    }
    return lines;
}

}  // namespace reelwright
