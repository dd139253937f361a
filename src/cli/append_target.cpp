/*
 * Works out where and how files can be added to a tape image that already exists. ReadAppendTarget
 * reads the tape's end, settles the framing and the guest, and then has Mismatch hold the options
 * against those settled values. The first obstacle met ends the work through Refuse, which says
 * why and gives back nothing.
 */
#include "cli/append_target.hpp"

#include "examine/tape_end.hpp"
#include "format/guest_profile.hpp"
#include "platform/signals.hpp"
#include "platform/text.hpp"

namespace reelwright::cli {

namespace {

std::optional<AppendTarget> Refuse(const WriteOptions& options, const std::string& why)
{
    Complain(CannotAddFiles(Quoted(options.Output), why));
    return std::nullopt;
}

// The option given with --append that would change the volume, or nothing.
std::string Mismatch(const WriteOptions& options, const AppendTarget& target, TapeForm form)
{
    // A blank serial counts as not given, and blanks around one are ignored.
    if (!Trim(options.VolSer).empty() && Trim(options.VolSer) != target.VolumeId) {
        return "--volser " + options.VolSer + " is not the tape's volume serial " + target.VolumeId +
               ", which stays (leave --volser out)";
    }
    if (!Trim(options.Owner).empty() && Trim(options.Owner) != target.Owner) {
        return "--owner " + options.Owner + " is not the tape's owner " +
               (target.Owner.empty() ? std::string("(blank)") : target.Owner) + ", which stays (leave --owner out)";
    }
    // A framing that does not parse gives an empty optional, which differs from every framing and
    // so is refused too.
    if (options.FramingGiven && ParseFraming(options.Framing) != target.WriteFraming) {
        return "--framing " + options.Framing + ": the tape is in the " + FramingName(target.WriteFraming) +
               " framing, which stays (leave --framing out)";
    }
    if (options.Guest && !target.Guest.empty() && *options.Guest != target.Guest) {
        return "--guest " + *options.Guest + ": the tape is laid out for " + target.Guest +
               ", which its files keep (leave --guest out)";
    }
    // Needed when the labels named no guest: target.Guest was then taken from --guest itself, so
    // the test above agrees and only the form can differ.
    if (const GuestProfile* asked = options.Guest ? FindProfile(*options.Guest) : nullptr;
        asked != nullptr && asked->Form != form) {
        return "--guest " + *options.Guest + ": the tape is " +
               (form == TapeForm::Dos11 ? "a DOS-11 tape" : "labelled") + ", which its files keep";
    }
    return {};
}

}  // namespace

std::optional<AppendTarget> ReadAppendTarget(const WriteOptions& options)
{
    const TapeEnd end = ReadTapeEnd(options.Output, [] { return EndSignalReceived() != 0; });
    if (!end.Refusal.empty()) {
        return Refuse(options, end.Refusal);
    }
    AppendTarget target;
    target.At = end.At;
    target.Size = end.Size;
    // A tape with no odd-length record reads alike in SimH's framing and
    // E11's: the one asked for is then the one the files are added in.
    target.WriteFraming =
        !end.FramingTold && options.FramingGiven ? ParseFraming(options.Framing).value_or(end.ReadAs) : end.ReadAs;
    target.VolumeId = end.VolumeId;
    target.Owner = end.Owner;
    if (end.Guest == nullptr && !options.Guest) {
        return Refuse(options, "its labels do not tell which guest it is laid out for (--guest says)");
    }
    // The test above leaves *options.Guest set whenever the labels name no guest.
    target.Guest = end.Guest != nullptr ? end.Guest->Name : *options.Guest;
    // Must follow the choice of WriteFraming: where the tape did not tell its framing, the one
    // asked for is already taken and so is no mismatch.
    if (const std::string why = Mismatch(options, target, end.Form); !why.empty()) {
        return Refuse(options, why);
    }
    target.Volume.Form = end.Form;
    target.Volume.Files = end.Names.size();
    target.Volume.Names = end.Names;
    target.Volume.Vol1 = end.Vol1;
    return target;
}

}  // namespace reelwright::cli
