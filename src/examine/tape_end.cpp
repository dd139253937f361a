#include "examine/tape_end.hpp"

#include <algorithm>

#include "examine/image_stream.hpp"
#include "examine/tape_examine.hpp"
#include "platform/files.hpp"

namespace reelwright {

namespace {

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
std::string Unfit(const TapeReport& report)
{
    if (report.Empty) {
        return "it is empty: it holds no tape";
    }
    if (report.FitsNoFraming) {
        return "it holds no tape in any framing this program reads";
    }
    if (report.FaultCount != 0) {
        return "its tape is not sound (" + std::to_string(report.FaultCount) +
               " fault(s), as verify finds them): files added after damage or a cut would bury it";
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
    return {};
}

}  // namespace

TapeEnd ReadTapeEnd(const std::string& path, const std::function<bool()>& interrupted)
{
    TapeEnd end;
    const PathProbe probe = ProbePath(path);
    if (probe.Kind != PathKind::File) {
        end.Refusal = probe.Kind == PathKind::Missing ? "it does not exist" : "it is not a regular file";
        return end;
    }
    const OpenedImage image = OpenImage(path);
    if (!image.Source) {
        end.Refusal = image.Error != 0 ? ErrorText(image.Error) : image.Problem;
        return end;
    }
    if (image.Compressed != Compression::None || image.Stream) {
        end.Refusal = std::string("it is compressed (") + CompressionName(image.Compressed) +
                      "): files are added to an uncompressed image only (decompress it first)";
        return end;
    }
    // Of the files, the names are what adding to the tape needs (and the
    // first file's row, whose system code tells the guest).
    ExamineOptions options;
    options.Interrupted = interrupted;
    options.KeepFiles = 1;
    options.OnFile = [&end](const TapeReport& /*read*/, const TapeFileInfo& file) {
        end.Names.push_back(file.Identifier);
    };
    const TapeReport report = ExamineTape(*image.Source, options);
    if (report.Interrupted) {
        end.Names.clear();
        end.Refusal = "interrupted while its tape was read";
        return end;
    }
    if (end.Refusal = Unfit(report); !end.Refusal.empty()) {
        end.Names.clear();
        return end;
    }
    end.At = *report.AppendAt;
    end.Size = image.Source->End(0).value_or(0);
    end.ReadAs = report.ReadAs;
    end.FramingTold = report.Padded || report.Unpadded;
    end.Form = report.Form;
    end.Guest = TapeGuest(report);
    end.VolumeId = report.VolumeId;
    end.Owner = report.Owner;
    if (report.Form == TapeForm::Labelled) {
        // VOL1 is the first record: its data behind its length word.
        std::array<std::uint8_t, simh::kWordSize + kLabelLength> framed {};
        if (!image.Source->ReadAt(0, framed.data(), framed.size())) {
            end.Refusal = "its volume label cannot be read again";
            return end;
        }
        std::copy(framed.begin() + simh::kWordSize, framed.end(), end.Vol1.begin());
    }
    return end;
}

std::string CannotAddFiles(std::string_view shown, std::string_view why)
{
    return "cannot add files to " + std::string(shown) + ": " + std::string(why) + "; it is left as it was";
}

}  // namespace reelwright
