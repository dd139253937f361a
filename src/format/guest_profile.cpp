/*
 * Holds the tape conventions of each guest system as one table row, with the functions that find a
 * row and apply its rules. A caller picks a row by Guest or by name, then passes its NameRule to
 * GuestFileName to make a name, to NumberedName to make a variant of it, or to IsGuestName to test
 * one. These three share WidthsOf, and the making and testing of names share the character tests,
 * so a change to a rule reaches both. The table is constant and lasts as long as the program, so
 * references and pointers into it stay valid.
 */
#include "format/guest_profile.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/text.hpp"

namespace reelwright {

namespace {

// Files-11 record types and attributes (the FAT$ / FD. values).
constexpr std::uint8_t kRmsFixed = 1;
constexpr std::uint8_t kRmsVariable = 2;
// Attributes are bits and may be joined: the rsx text row has 0x02 | 0x08 = 0x0A. The record types
// above are plain values, one to a file.
constexpr std::uint8_t kRmsCarriageReturn = 0x02;
constexpr std::uint8_t kRmsNoSpan = 0x08;

// The fourth value is the Files-11 record type and the fifth its attributes. The type is 0 in the
// rows that write no HDR3 and set in the two that do, vms and rsx; a new row should keep the two
// in step.
constexpr Recording kDescribedRecords {Layout::Fixed, 'F', ' ', 0, 0};
constexpr Recording kStream {Layout::Stream, 'U', 'M', 0, 0};

// One row per guest. The described layout is the first and the default.
//
// VMS and RSX-11 keep text as variable-length records with the carriage
// return implied (format D on tape, RMS "variable, CR" in HDR3) and binary
// files as fixed 512-byte records; RSX also marks its records as never
// crossing a disk block. RSTS/E and RT-11 keep text as a stream of bytes
// with CR LF line ends in 512-byte blocks; RT-11's PIP writes HDR1 and EOF1
// only, RSTS/E format U with form control 'M'. A DOS-11 tape has no labels:
// each file is a header record, its data in 512-byte records (text as a CR
// LF stream, as RT-11 keeps it) and a tape mark.
constexpr std::array kProfiles {
    GuestProfile {
        .Id = Guest::Described,
        .Name = "described",
        .Title = "as described (fixed records)",
        .LabelStandard = '1',
        .SystemCode = "",
        .WritesHdr2 = true,
        .WritesHdr3 = false,
        .WritesHdr4 = false,
        .Names = NameRule::Described,
        .Dates = DateForm::Standard,
        .FirstYear = 1900,
        .LastYear = 2199,
        .NeverExpires = false,
        .MinBlock = 18,
        .MaxBlock = 65536,
        .DefaultBlock = 512,
        .ConvertsText = false,
        .FixedRecords = true,
        .Text = kDescribedRecords,
        .Binary = kDescribedRecords,
    },
    GuestProfile {
        .Id = Guest::Vms,
        .Name = "vms",
        .Title = "VAX/VMS, OpenVMS",
        .LabelStandard = '3',
        .SystemCode = "DECFILE11A",
        .WritesHdr2 = true,
        .WritesHdr3 = true,
        .WritesHdr4 = true,
        .Names = NameRule::Vms,
        .Dates = DateForm::Standard,
        .FirstYear = 1900,
        .LastYear = 2199,
        .NeverExpires = true,
        .MinBlock = 18,
        .MaxBlock = 65532,
        .DefaultBlock = 2048,
        .ConvertsText = true,
        .FixedRecords = true,
        .Text = {Layout::Variable, 'D', ' ', kRmsVariable, kRmsCarriageReturn},
        .Binary = {Layout::Fixed, 'F', 'M', kRmsFixed, 0},
    },
    GuestProfile {
        .Id = Guest::Rsx,
        .Name = "rsx",
        .Title = "RSX-11M, RSX-11M-PLUS",
        .LabelStandard = '4',
        .SystemCode = "DECFILE11A",
        .WritesHdr2 = true,
        .WritesHdr3 = true,
        .WritesHdr4 = false,
        .Names = NameRule::Rad50_9_3,
        .Dates = DateForm::Standard,
        .FirstYear = 1900,
        .LastYear = 2099,
        .NeverExpires = true,
        .MinBlock = 18,
        .MaxBlock = 8192,
        .DefaultBlock = 2048,
        .ConvertsText = true,
        .FixedRecords = true,
        .Text = {Layout::Variable, 'D', ' ', kRmsVariable, kRmsCarriageReturn | kRmsNoSpan},
        .Binary = {Layout::Fixed, 'F', 'M', kRmsFixed, kRmsNoSpan},
    },
    GuestProfile {
        .Id = Guest::Rsts,
        .Name = "rsts",
        .Title = "RSTS/E",
        .LabelStandard = '3',
        .SystemCode = "DECRSTS/E",
        .WritesHdr2 = true,
        .WritesHdr3 = false,
        .WritesHdr4 = false,
        .Names = NameRule::Rad50_6_3,
        .Dates = DateForm::Rsts,
        .FirstYear = 1970,
        .LastYear = 2035,
        .NeverExpires = true,
        .MinBlock = 512,
        .MaxBlock = 512,
        .DefaultBlock = 512,
        .ConvertsText = true,
        .FixedRecords = false,
        .Text = kStream,
        .Binary = kStream,
    },
    GuestProfile {
        .Id = Guest::Rt11,
        .Name = "rt11",
        .Title = "RT-11",
        .LabelStandard = '3',
        .SystemCode = "DECRT11A",
        .WritesHdr2 = false,
        .WritesHdr3 = false,
        .WritesHdr4 = false,
        .Names = NameRule::Rad50_6_3,
        .Dates = DateForm::Standard,
        .FirstYear = 1972,
        .LastYear = 2099,
        .NeverExpires = true,
        .MinBlock = 512,
        .MaxBlock = 512,
        .DefaultBlock = 512,
        .ConvertsText = true,
        .FixedRecords = false,
        .Text = {Layout::Stream, ' ', ' ', 0, 0},
        .Binary = {Layout::Stream, ' ', ' ', 0, 0},
    },
    GuestProfile {
        .Id = Guest::Dos11,
        .Name = "dos11",
        .Title = "DOS-11",
        .LabelStandard = ' ',
        .SystemCode = "",
        .WritesHdr2 = false,
        .WritesHdr3 = false,
        .WritesHdr4 = false,
        .Names = NameRule::Rad50_6_3,
        .Dates = DateForm::Standard,
        .FirstYear = 1970,
        .LastYear = 2035,
        .NeverExpires = true,
        .MinBlock = 512,
        .MaxBlock = 512,
        .DefaultBlock = 512,
        .ConvertsText = true,
        .FixedRecords = false,
        .Text = {Layout::Stream, ' ', ' ', 0, 0},
        .Binary = {Layout::Stream, ' ', ' ', 0, 0},
        .Form = TapeForm::Dos11,
    },
};

// Narrower than the RAD50 set in dos11.cpp, which also has blank, '.' and '%'. The dot must stay
// out, since it parts the name from the type here.
bool IsRad50(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$';
}

bool IsVmsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_' || c == '-';
}

struct Widths {
    std::size_t Name;
    std::size_t Type;
};

Widths WidthsOf(NameRule rule)
{
    switch (rule) {
        case NameRule::Vms:
            return {39, 39};
        case NameRule::Rad50_9_3:
            return {9, 3};
        case NameRule::Rad50_6_3:
            return {6, 3};
        case NameRule::Described:
            // Leaves the switch for the widths below it. Without a default label, a compiler can
            // warn when a new NameRule has no case here.
            break;
    }
    return {17, 17};
}

// Keeps the characters the rule allows (RAD50 leaves the rest out, VMS
// writes '_' for them) and cuts to `width`.
std::string Fit(std::string_view text, NameRule rule, std::size_t width)
{
    // The text must be in upper case already, as GuestFileName makes it: neither character test
    // takes a-z, so "readme" would come out empty under a RAD50 rule and as "______" under the VMS
    // one.
    std::string out;
    for (const char c : text) {
        // The width limits the characters kept, not those read: at width 6, "MY_LONG_NAME" gives
        // "MYLONG" under RAD50, the two dropped underscores taking no room.
        if (out.size() == width) {
            break;
        }
        if (rule == NameRule::Vms) {
            out.push_back(IsVmsNameChar(c) ? c : '_');
        } else if (IsRad50(c)) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::span<const GuestProfile> GuestProfiles()
{
    return kProfiles;
}

const GuestProfile& ProfileOf(Guest guest)
{
    for (const GuestProfile& profile : kProfiles) {
        if (profile.Id == guest) {
            return profile;
        }
    }
    // A Guest without a row gets the first one, so the described layout must stay at the front of
    // the table.
    return kProfiles.front();
}

const GuestProfile* FindProfile(std::string_view name)
{
    // Both sides are put in upper case, so "VMS" and "vms" find the same row. There is no fallback
    // as in ProfileOf: an unknown name gives null, which the caller must test for.
    const std::string wanted = UpperAscii(name);
    for (const GuestProfile& profile : kProfiles) {
        if (UpperAscii(profile.Name) == wanted) {
            return &profile;
        }
    }
    return nullptr;
}

std::string ProfileNames()
{
    std::string names;
    for (const GuestProfile& profile : kProfiles) {
        names += (names.empty() ? "" : ", ") + std::string(profile.Name);
    }
    return names;
}

std::optional<TextMode> ParseTextMode(std::string_view text)
{
    // Case does not matter, and the three words are those TextModeName returns. Other text, the
    // empty one included, gives nothing and not Auto, so a mistyped mode can be told from a chosen
    // one.
    const std::string mode = UpperAscii(text);
    if (mode == "AUTO") {
        return TextMode::Auto;
    }
    if (mode == "YES") {
        return TextMode::Yes;
    }
    if (mode == "NO") {
        return TextMode::No;
    }
    return std::nullopt;
}

std::string_view TextModeName(TextMode mode)
{
    switch (mode) {
        case TextMode::Yes:
            return "yes";
        case TextMode::No:
            return "no";
        case TextMode::Auto:
            break;
    }
    return "auto";
}

std::uint32_t LongestVariableLine(std::uint32_t blockSize)
{
    constexpr std::uint32_t kLargestRecord = 9999;  // four decimal digits, the prefix included
    constexpr std::uint32_t kPrefix = 4;
    // A block size of 2048 leaves 2044 characters; one of 65532 is held to 9999 by the prefix's
    // four digits and leaves 9995. The subtraction is unsigned, so blockSize must be at least 4;
    // the smallest MinBlock in the table is 18.
    return std::min(blockSize, kLargestRecord) - kPrefix;
}

std::string GuestFileName(std::string_view name, NameRule rule)
{
    // Upper case has to come before Fit, which does not take small letters.
    const std::string upper = UpperAscii(LabelAscii(name));
    const Widths widths = WidthsOf(rule);
    // The last dot parts the type, and earlier ones go through Fit with the stem: "ARCHIVE.TAR.GZ"
    // becomes "ARCHIV.GZ" under Rad50_6_3 and "ARCHIVE_TAR.GZ" under Vms.
    const auto dot = upper.rfind('.');
    // A leading dot starts a name, not a type (".profile").
    const bool typed = dot != std::string::npos && dot != 0;
    std::string stem = Fit(typed ? std::string_view(upper).substr(0, dot) : std::string_view(upper), rule, widths.Name);
    const std::string type = typed ? Fit(std::string_view(upper).substr(dot + 1), rule, widths.Type) : std::string();
    // Under a RAD50 rule a stem such as "___" loses all its characters, and a name must not start
    // with its dot.
    if (stem.empty()) {
        stem = "FILE";
    }
    // The dot is written even without a type, so "README" becomes "README." and the result has
    // exactly one dot, where NumberedName and IsGuestName split it.
    return stem + "." + type;
}

std::string NumberedName(const std::string& name, NameRule rule, unsigned n)
{
    const Widths widths = WidthsOf(rule);
    const auto dot = name.find('.');
    // Without a dot, npos as the length takes the whole name as the stem.
    const std::string stem = name.substr(0, dot);
    const std::string rest = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string digits = std::to_string(n);
    // The stem gives way to the number, which is kept whole: "ARCHIV.GZ" with 12 at width 6 keeps
    // four letters and becomes "ARCH12.GZ". The test keeps the unsigned difference from wrapping
    // when the digits fill the width.
    const std::size_t keep = widths.Name > digits.size() ? widths.Name - digits.size() : 0;
    return stem.substr(0, std::min(stem.size(), keep)) + digits + rest;
}

bool IsGuestName(std::string_view name, NameRule rule)
{
    if (rule == NameRule::Described) {
        // The described layout puts no limit on names; even an empty one passes.
        return true;
    }
    const Widths widths = WidthsOf(rule);
    // Splitting at the first dot leaves a second one in the type, where no rule allows it, so
    // "A.B.C" is refused. An empty type passes, with or without its dot.
    const auto dot = name.find('.');
    const std::string_view stem = name.substr(0, dot);
    const std::string_view type = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    const auto allowed = [rule](char c) { return rule == NameRule::Vms ? IsVmsNameChar(c) : IsRad50(c); };
    return !stem.empty() && stem.size() <= widths.Name && type.size() <= widths.Type &&
           std::all_of(stem.begin(), stem.end(), allowed) && std::all_of(type.begin(), type.end(), allowed);
}

std::string RmsAttributesText(std::uint8_t type, std::uint8_t attributes, std::uint32_t recordSize,
                              std::uint32_t maxRecord)
{
    std::array<std::uint8_t, 32> fat {};
    fat[0] = type;
    fat[1] = attributes;
    // Sizes are stored in two bytes, low byte first, so recordSize and maxRecord must be below
    // 65536.
    fat[2] = static_cast<std::uint8_t>(recordSize & 0xFF);
    fat[3] = static_cast<std::uint8_t>(recordSize >> 8);
    // End-of-file block 1 (the block counts keep their high word first).
    fat[10] = 1;
    fat[16] = static_cast<std::uint8_t>(maxRecord & 0xFF);
    fat[17] = static_cast<std::uint8_t>(maxRecord >> 8);
    std::string text;
    for (std::size_t i = 0; i < fat.size(); i += 4) {
        char word[9];
        // Each group of four bytes is printed last byte first, as the hex of a little-endian
        // 32-bit word. Type 2, attributes 2 and record size 80 (0x50) are bytes 02 02 50 00 and
        // print as "00500202"; the 32 bytes make 64 digits.
        std::snprintf(word, sizeof word, "%02X%02X%02X%02X", fat[i + 3], fat[i + 2], fat[i + 1], fat[i]);
        text += word;
    }
    return text;
}

}  // namespace reelwright
