#include "cli/append_target.hpp"

#include <algorithm>

#include "examine/image_stream.hpp"
#include "examine/tape_examine.hpp"
#include "format/guest_profile.hpp"
#include "format/labels.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"
#include "platform/text.hpp"

namespace reelwright::cli {

namespace {

std::optional<AppendTarget> Refuse(const WriteOptions& options, const std::string& why)
{
    Complain("cannot add files to " + Quoted(options.Output) + ": " + why + "; it is left as it was");
    return std::nullopt;
}

// The guest a labelled tape's labels tell: its files' system code and the
// label standard of its VOL1 (VMS and RSX share a system code, not the
// standard). Nothing when they tell none, or more than one.
const GuestProfile* TapeGuest(const TapeReport& report)
{
    if (report.Form == TapeForm::Dos11) {
        return &ProfileOf(Guest::Dos11);
    }
    const GuestProfile* found = nullptr;
    for (const GuestProfile& profile : GuestProfiles()) {
        if (profile.Form != TapeForm::Labelled || report.LabelStandard != std::string(1, profile.LabelStandard)) {
            continue;
        }
        if (!report.Files.empty() && report.Files.front().SystemCode != profile.SystemCode) {
            continue;
        }
        if (found != nullptr) {
            return nullptr;  // an empty volume of a standard more guests write
        }
        found = &profile;
    }
    return found;
}

// Why the tape read cannot be added to, or nothing.
std::string Unfit(const TapeReport& report, const OpenedImage& image)
{
    if (report.Empty) {
        return "it is empty: it holds no tape (write without --append makes one)";
    }
    if (report.FitsNoFraming) {
        return "it holds no tape in any framing this program reads";
    }
    if (report.FaultCount != 0) {
        return "its tape is not sound (" + std::to_string(report.FaultCount) +
               " fault(s); reelwright-cli verify says which): files added after damage or a cut would bury it";
    }
    if (report.ReadAs != Framing::SimH && report.ReadAs != Framing::E11) {
        return std::string("its tape is in the ") + FramingName(report.ReadAs) +
               " framing: files are added to SimH and E11 images only";
    }
    if (report.Form != TapeForm::Labelled && report.Form != TapeForm::Dos11) {
        return report.Form == TapeForm::Ibm ? "its tape has IBM labels: files are added to ANSI-labelled and "
                                              "DOS-11 tapes only"
                                            : "its tape has no labels: files are added to ANSI-labelled and DOS-11 "
                                              "tapes only";
    }
    const bool trailing = std::any_of(report.Notes.begin(), report.Notes.end(), [](const Finding& note) {
        return note.Message.rfind("bytes after the end of the tape", 0) == 0;
    });
    if (!report.EndOfTape || !report.AppendAt || trailing) {
        return "the end of its tape cannot be placed with certainty (it does not end with its closing tape marks "
               "alone)";
    }
    if (!image.Source || image.Stream) {
        return "it is not a plain image";
    }
    return {};
}

// The option given with --append that would change the volume, or nothing.
std::string Mismatch(const WriteOptions& options, const AppendTarget& target, const TapeReport& report)
{
    if (!Trim(options.VolSer).empty() && Trim(options.VolSer) != target.VolumeId) {
        return "--volser " + options.VolSer + " is not the tape's volume serial " + target.VolumeId +
               ", which stays (leave --volser out)";
    }
    if (!Trim(options.Owner).empty() && Trim(options.Owner) != target.Owner) {
        return "--owner " + options.Owner + " is not the tape's owner " +
               (target.Owner.empty() ? std::string("(blank)") : target.Owner) + ", which stays (leave --owner out)";
    }
    if (options.FramingGiven && ParseFraming(options.Framing) != target.WriteFraming) {
        return "--framing " + options.Framing + ": the tape is in the " + FramingName(target.WriteFraming) +
               " framing, which stays (leave --framing out)";
    }
    if (options.Guest && !target.Guest.empty() && *options.Guest != target.Guest) {
        return "--guest " + *options.Guest + ": the tape is laid out for " + target.Guest +
               ", which its files keep (leave --guest out)";
    }
    if (const GuestProfile* asked = options.Guest ? FindProfile(*options.Guest) : nullptr;
        asked != nullptr && asked->Form != report.Form) {
        return "--guest " + *options.Guest + ": the tape is " +
               (report.Form == TapeForm::Dos11 ? "a DOS-11 tape" : "labelled") + ", which its files keep";
    }
    return {};
}

}  // namespace

std::optional<AppendTarget> ReadAppendTarget(const WriteOptions& options)
{
    const PathProbe probe = ProbePath(options.Output);
    if (probe.Kind != PathKind::File) {
        return Refuse(options, probe.Kind == PathKind::Missing
                                   ? "it does not exist (write without --append makes a new tape)"
                                   : "it is not a regular file");
    }
    const OpenedImage image = OpenImage(options.Output);
    if (!image.Source) {
        return Refuse(options, image.Error != 0 ? ErrorText(image.Error) : image.Problem);
    }
    if (image.Compressed != Compression::None) {
        return Refuse(options, std::string("it is compressed (") + CompressionName(image.Compressed) +
                                   "): files are added to an uncompressed image only (decompress it first)");
    }
    const TapeReport report = ExamineTape(*image.Source, [] { return EndSignalReceived() != 0; });
    if (report.Interrupted) {
        return Refuse(options, "interrupted while its tape was read");
    }
    if (const std::string why = Unfit(report, image); !why.empty()) {
        return Refuse(options, why);
    }
    AppendTarget target;
    target.At = *report.AppendAt;
    target.Size = *image.Source->End(0);
    target.WriteFraming = report.ReadAs;
    target.VolumeId = report.VolumeId;
    target.Owner = report.Owner;
    const GuestProfile* guest = TapeGuest(report);
    if (guest == nullptr && !options.Guest) {
        return Refuse(options, "its labels do not tell which guest it is laid out for (--guest says)");
    }
    target.Guest = guest != nullptr ? guest->Name : *options.Guest;
    if (const std::string why = Mismatch(options, target, report); !why.empty()) {
        return Refuse(options, why);
    }
    target.Volume.Form = report.Form;
    target.Volume.Files = report.Files.size();
    for (const TapeFileInfo& file : report.Files) {
        target.Volume.Names.push_back(file.Identifier);
    }
    if (report.Form == TapeForm::Labelled) {
        // VOL1 is the first record: its data behind its length word.
        std::array<std::uint8_t, simh::kWordSize + kLabelLength> framed {};
        if (!image.Source->ReadAt(0, framed.data(), framed.size())) {
            return Refuse(options, "its volume label cannot be read again");
        }
        std::copy(framed.begin() + simh::kWordSize, framed.end(), target.Volume.Vol1.begin());
    }
    return target;
}

}  // namespace reelwright::cli
