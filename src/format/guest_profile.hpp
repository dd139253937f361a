#pragma once

// Guest profiles: how a tape is laid out so that one guest system reads it
// as its own. Each guest is one row of a table; adding a guest is adding a
// row (and its tests).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace reelwright {

enum class Guest { Described, Vms, Rsx, Rsts, Rt11, Dos11 };

// How files are put on the tape: between ANSI labels, or each led by a
// DOS-11 header record (format/dos11.hpp) on a tape without labels.
// Labelled and Dos11 are the forms a guest's tape is written in; a tape
// read back may also be Unlabelled (records and tape marks alone) or Ibm
// (IBM standard labels, in EBCDIC, as MVS, VM and DOS/VS write them).
enum class TapeForm { Labelled, Dos11, Unlabelled, Ibm };

// Whether host text files are converted to the guest's text form.
enum class TextMode { Auto, Yes, No };

// How a file's name becomes the name the guest sees.
enum class NameRule {
    Described,  // 17 characters, the extension kept in the last columns
    Vms,        // up to 39.39 of A-Z 0-9 $ _ -, past 17 characters in HDR4
    Rad50_6_3,  // RT-11 and RSTS/E: up to 6 characters, a dot, up to 3
    Rad50_9_3,  // RSX-11: up to 9 characters, a dot, up to 3
};

// How a label date is written.
enum class DateForm {
    Standard,  // "cyyddd": century blank, '0', '1'
    Rsts,      // RSTS/E: the century blank and the tens of years past 1900
               // running on past '9' (2026 is " <6ddd")
};

// How the data of one kind of file is laid out.
enum class Layout {
    Fixed,     // fixed-length records packed in blocks (format F)
    Variable,  // one record per line, each led by its 4-digit length (format D)
    Stream,    // the bytes as they are, cut into blocks (format U, or no HDR2)
};

struct Recording {
    Layout DataLayout = Layout::Fixed;
    char RecordFormat = 'F';         // HDR2 column 5
    char CarriageControl = ' ';      // HDR2 column 37 (' ': a carriage return implied per record)
    std::uint8_t RmsType = 0;        // HDR3: record type (1 fixed, 2 variable)
    std::uint8_t RmsAttributes = 0;  // HDR3: record attributes (2 carriage return, 8 no spanning)
};

struct GuestProfile {
    Guest Id = Guest::Described;
    std::string_view Name;        // as typed: "vms"
    std::string_view Title;       // as shown: "VAX/VMS, OpenVMS"
    char LabelStandard = '1';     // VOL1 column 80
    std::string_view SystemCode;  // HDR1 columns 61-73
    bool WritesHdr2 = true;
    bool WritesHdr3 = false;  // RMS record attributes
    bool WritesHdr4 = false;  // the rest of a long name
    NameRule Names = NameRule::Described;
    DateForm Dates = DateForm::Standard;
    int FirstYear = 1900;  // label dates the guest reads
    int LastYear = 2199;
    bool NeverExpires = false;  // expiration " 00000" instead of 30 days on
    std::uint32_t MinBlock = 18;
    std::uint32_t MaxBlock = 65536;
    std::uint32_t DefaultBlock = 512;
    bool ConvertsText = false;
    bool FixedRecords = true;  // binary files take the record length of the options
    Recording Text;
    Recording Binary;
    TapeForm Form = TapeForm::Labelled;
};

// Every profile, `described` first.
[[nodiscard]] std::span<const GuestProfile> GuestProfiles();
[[nodiscard]] const GuestProfile& ProfileOf(Guest guest);
// The profile of a name as typed ("vms", "RT11"), or nothing.
[[nodiscard]] const GuestProfile* FindProfile(std::string_view name);
// "described, vms, rsx, rsts, rt11, dos11"
[[nodiscard]] std::string ProfileNames();

[[nodiscard]] std::optional<TextMode> ParseTextMode(std::string_view text);
[[nodiscard]] std::string_view TextModeName(TextMode mode);

// The longest line a format D record carries in a block of `blockSize`:
// the length prefix has four digits and the record must fit the block.
[[nodiscard]] std::uint32_t LongestVariableLine(std::uint32_t blockSize);

// The name the guest sees for a host file name (its last path part), in
// capitals: 6.3 or 9.3 from the RAD50 set for RT-11, RSTS/E and RSX, up to
// 39.39 for VMS. Characters the guest cannot hold are left out (RAD50) or
// become '_' (VMS); a name with nothing left is "FILE".
[[nodiscard]] std::string GuestFileName(std::string_view name, NameRule rule);

// The same name made different with the number `n` (2, 3, ...): its name
// part ends in the digits, cut to keep within the rule's lengths.
[[nodiscard]] std::string NumberedName(const std::string& name, NameRule rule, unsigned n);

// Whether `name` is one the rule allows (as `verify --guest` judges a tape).
[[nodiscard]] bool IsGuestName(std::string_view name, NameRule rule);

// The 64 hex digits of HDR3 columns 5-68: the first 32 bytes of the
// Files-11 record attributes, each longword as 8 digits, most significant
// first, the block counts in their word-swapped order.
[[nodiscard]] std::string RmsAttributesText(std::uint8_t type, std::uint8_t attributes, std::uint32_t recordSize,
                                            std::uint32_t maxRecord);

}  // namespace reelwright
