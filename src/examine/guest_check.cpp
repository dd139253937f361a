#include "examine/guest_check.hpp"

#include <map>
#include <string>

#include "format/labels.hpp"

namespace reelwright {

namespace {

std::string Blocks(const GuestProfile& profile)
{
    if (profile.MinBlock == profile.MaxBlock) {
        return "blocks of " + std::to_string(profile.MinBlock) + " bytes only";
    }
    return "blocks of " + std::to_string(profile.MinBlock) + " to " + std::to_string(profile.MaxBlock) + " bytes";
}

}  // namespace

GuestFindings CheckForGuest(const TapeReport& report, const GuestProfile& profile)
{
    GuestFindings findings;
    const std::string guest(profile.Title);
    const auto add = [&](std::uint64_t offset, int file, std::string message) {
        findings.Faults.push_back({offset, file, std::move(message)});
    };
    const auto note = [&](std::uint64_t offset, int file, std::string message) {
        findings.Notes.push_back({offset, file, std::move(message)});
    };

    if (!report.HasVolumeLabel) {
        add(0, 0, guest + " mounts a labelled tape only: the tape has no VOL1");
    } else if (report.LabelStandard.empty() || report.LabelStandard == " ") {
        add(0, 0,
            "VOL1 column 80 is blank: " + guest + " wants a label-standard version ('" +
                std::string(1, profile.LabelStandard) + "' on its own tapes)");
    }

    std::map<std::string, int> names;
    for (const TapeFileInfo& file : report.Files) {
        const std::uint64_t at = file.Offset;
        const int index = file.Index;
        const std::string& name = file.Identifier;

        if (profile.Names != NameRule::Described && !IsGuestName(name, profile.Names)) {
            const char* form = profile.Names == NameRule::Vms         ? "up to 39.39 characters of A-Z 0-9 $ _ -"
                               : profile.Names == NameRule::Rad50_9_3 ? "9.3 characters of A-Z 0-9 $"
                                                                      : "6.3 characters of A-Z 0-9 $";
            std::string message = "name ";
            message.append(name).append(" is not one ").append(guest).append(" accepts (").append(form).append(")");
            add(at, index, std::move(message));
        }
        if (const auto [earlier, added] = names.emplace(name, index); !added) {
            std::string message = "name ";
            message.append(name).append(" is that of file ").append(std::to_string(earlier->second));
            message.append(" too: ").append(guest).append(" finds only one of them");
            add(at, index, std::move(message));
        }

        if (profile.WritesHdr2 && !file.HasHdr2) {
            add(at, index, "no HDR2: " + guest + " does not know the file's record format and lengths");
        }
        if (profile.WritesHdr3 && file.HasHdr2 && !file.HasHdr3) {
            note(at, index, "no HDR3: " + guest + " takes the file's record attributes from HDR2 alone");
        }
        if (file.HasHdr2 && (file.BlockLength < profile.MinBlock || file.BlockLength > profile.MaxBlock)) {
            add(at, index,
                "HDR2 block length " + std::to_string(file.BlockLength) + ": " + guest + " reads " + Blocks(profile));
        }
        if (file.DataBlocks > 0) {
            if (file.LargestBlock > profile.MaxBlock) {
                add(file.LargestBlockOffset, index,
                    "block of " + std::to_string(file.LargestBlock) + " bytes: " + guest + " reads " + Blocks(profile));
            } else if (file.SmallestBlock < profile.MinBlock) {
                add(at, index,
                    "a block of " + std::to_string(file.SmallestBlock) + " bytes: " + guest + " reads " +
                        Blocks(profile));
            }
        }

        if (file.HasHdr2 && (profile.Id == Guest::Vms || profile.Id == Guest::Rsx)) {
            if (file.RecordFormat != 'F' && file.RecordFormat != 'D') {
                add(at, index,
                    "record format " + std::string(1, file.RecordFormat) + ": " + guest +
                        " copies fixed (F) and variable (D) records");
            } else if (file.RecordLength == 0 || file.RecordLength > file.BlockLength) {
                add(at, index,
                    "record length " + std::to_string(file.RecordLength) + " with blocks of " +
                        std::to_string(file.BlockLength) + ": a record must fit a block and not be empty");
            } else if (file.RecordFormat == 'D' && file.RecordLength > 9999) {
                add(at, index,
                    "format D record length " + std::to_string(file.RecordLength) +
                        " has more than the four digits a record's length prefix holds");
            }
        }

        const auto created = ParseLabelDate(file.CreatedField);
        if (!created) {
            add(at, index, "creation date '" + file.CreatedField + "' is no label date " + guest + " reads");
        } else {
            const int year = static_cast<int>(created->year());
            if (year < profile.FirstYear || year > profile.LastYear) {
                add(at, index,
                    "created in " + std::to_string(year) + ": " + guest + " reads label dates of " +
                        std::to_string(profile.FirstYear) + " to " + std::to_string(profile.LastYear) + " only");
            } else if (profile.Dates == DateForm::Rsts && year >= 2000 && file.CreatedField[0] != ' ') {
                add(at, index,
                    "creation date '" + file.CreatedField + "': RSTS/E reads years past 1999 in its own form (" +
                        "century blank, tens of years past 1900 beyond '9')");
            }
        }
    }
    return findings;
}

}  // namespace reelwright
