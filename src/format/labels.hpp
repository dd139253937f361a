#pragma once

// The ANSI X3.27 label records, described once as a table of fields.
//
// Every label is 80 bytes. A field is named by its first column (counted
// from 1, as the standard counts) and its width. Text fields are cut or
// blank-filled to their width; number fields are zero-filled decimal that
// keep their rightmost digits; date fields are "cyyddd" (century, year,
// day of the year). The writer builds labels from these entries and the
// reader (list, verify, extract) parses them with the same entries.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace reelwright {

inline constexpr std::size_t kLabelLength = 80;
using Label = std::array<char, kLabelLength>;

enum class FieldKind { Text, Number, Date };

struct LabelField {
    std::string_view Name;
    std::size_t Column;  // first column, from 1
    std::size_t Width;
    FieldKind Kind;
};

// Fields every label starts with: "VOL1", "HDR2", "EOF1", ...
inline constexpr LabelField kLabelId {"label identifier", 1, 4, FieldKind::Text};

namespace vol1 {
inline constexpr LabelField kVolumeId {"volume identifier", 5, 6, FieldKind::Text};
inline constexpr LabelField kAccessibility {"accessibility", 11, 1, FieldKind::Text};
inline constexpr LabelField kImplementationId {"implementation identifier", 25, 13, FieldKind::Text};
inline constexpr LabelField kOwnerId {"owner identifier", 38, 14, FieldKind::Text};
inline constexpr LabelField kLabelStandard {"label-standard version", 80, 1, FieldKind::Text};
inline constexpr LabelField kFields[] = {kLabelId,          kVolumeId, kAccessibility,
                                         kImplementationId, kOwnerId,  kLabelStandard};
}  // namespace vol1

// HDR1, EOF1 and EOV1 share one layout.
namespace hdr1 {
inline constexpr LabelField kFileId {"file identifier", 5, 17, FieldKind::Text};
inline constexpr LabelField kFileSetId {"file set identifier", 22, 6, FieldKind::Text};
inline constexpr LabelField kSectionNumber {"file section number", 28, 4, FieldKind::Number};
inline constexpr LabelField kSequenceNumber {"file sequence number", 32, 4, FieldKind::Number};
inline constexpr LabelField kGenerationNumber {"generation number", 36, 4, FieldKind::Number};
inline constexpr LabelField kGenerationVersion {"generation version", 40, 2, FieldKind::Number};
inline constexpr LabelField kCreated {"creation date", 42, 6, FieldKind::Date};
inline constexpr LabelField kExpires {"expiration date", 48, 6, FieldKind::Date};
inline constexpr LabelField kAccessibility {"accessibility", 54, 1, FieldKind::Text};
inline constexpr LabelField kBlockCount {"block count", 55, 6, FieldKind::Number};
inline constexpr LabelField kSystemCode {"system code", 61, 13, FieldKind::Text};
inline constexpr LabelField kFields[] = {kLabelId,        kFileId,           kFileSetId,         kSectionNumber,
                                         kSequenceNumber, kGenerationNumber, kGenerationVersion, kCreated,
                                         kExpires,        kAccessibility,    kBlockCount,        kSystemCode};
}  // namespace hdr1

// HDR2, EOF2 and EOV2 share one layout. Columns 16-50 belong to the system
// that wrote the tape.
namespace hdr2 {
inline constexpr LabelField kRecordFormat {"record format", 5, 1, FieldKind::Text};
inline constexpr LabelField kBlockLength {"block length", 6, 5, FieldKind::Number};
inline constexpr LabelField kRecordLength {"record length", 11, 5, FieldKind::Number};
inline constexpr LabelField kFormControl {"form control", 28, 1, FieldKind::Text};
inline constexpr LabelField kCarriageControl {"carriage control", 37, 1, FieldKind::Text};
inline constexpr LabelField kBufferOffset {"buffer offset", 51, 2, FieldKind::Number};
// Columns 16-50 are the writing system's own (DEC keeps its form and
// carriage control there; others, what they will).
inline constexpr LabelField kSystemUse {"system use", 16, 35, FieldKind::Text};
inline constexpr LabelField kFields[] = {kLabelId,     kRecordFormat,    kBlockLength, kRecordLength,
                                         kFormControl, kCarriageControl, kBufferOffset};
}  // namespace hdr2

// IBM standard labels (in EBCDIC) share the layouts above where they
// overlap; these fields are IBM's own.
namespace ibm {
inline constexpr LabelField kOwner {"owner name", 42, 10, FieldKind::Text};               // VOL1
inline constexpr LabelField kBlockAttribute {"block attribute", 39, 1, FieldKind::Text};  // HDR2: B, S, R
}  // namespace ibm

// HDR3 (and EOF3): columns 5-80 belong to the system (record attributes on VMS).
namespace hdr3 {
inline constexpr LabelField kSystemUse {"system use", 5, 76, FieldKind::Text};
inline constexpr LabelField kFields[] = {kLabelId, kSystemUse};
}  // namespace hdr3

// HDR4 (and EOF4): the rest of a file identifier longer than 17 characters.
namespace hdr4 {
inline constexpr LabelField kFileIdContinuation {"file identifier continuation", 5, 63, FieldKind::Text};
inline constexpr LabelField kFields[] = {kLabelId, kFileIdContinuation};
}  // namespace hdr4

// ---------------------------------------------------------- field access

// A label of blanks.
[[nodiscard]] Label BlankLabel();

// Writes `text` into the field, cut or blank-filled to its width.
void PutText(Label& label, const LabelField& field, std::string_view text);
// Writes `value` as zero-filled decimal, keeping its rightmost digits.
void PutNumber(Label& label, const LabelField& field, std::uint64_t value);

// The field's bytes as they stand.
[[nodiscard]] std::string_view FieldText(std::string_view label, const LabelField& field);
// The field's value when it is all decimal digits.
[[nodiscard]] std::optional<std::uint64_t> FieldNumber(std::string_view label, const LabelField& field);

// An 80-byte record that is a label of the given identifier ("HDR1"); with
// a three-letter kind ("HDR") any label number matches.
[[nodiscard]] bool IsLabel(std::span<const std::uint8_t> record, std::string_view id);
// Any of the labels a labelled tape carries (VOL, HDR, EOF, EOV, UHL, UTL, UVL).
[[nodiscard]] bool IsAnyLabel(std::span<const std::uint8_t> record);

[[nodiscard]] inline std::string_view AsText(const Label& label)
{
    return {label.data(), label.size()};
}
[[nodiscard]] inline std::string_view AsText(std::span<const std::uint8_t> record)
{
    return {reinterpret_cast<const char*>(record.data()), record.size()};
}

// ------------------------------------------------------------- format D

// The length a format D record at `at` of a block gives itself (its four
// leading digits, which count themselves too), or nothing when the four
// bytes there are not all digits.
[[nodiscard]] std::optional<std::size_t> VariableRecordLength(std::span<const std::uint8_t> block, std::size_t at);

// ----------------------------------------------------------------- dates

using LabelDateField = std::array<char, 6>;

// "cyyddd": the century as the label standard writes it (blank for 1900-1999,
// '0' for 2000-2099, '1' for 2100-2199), the year in the century and the day
// of the year: 5 January 2024 -> "024005", 15 June 1985 -> " 85166".
// Nothing for a year outside 1900-2199.
[[nodiscard]] std::optional<LabelDateField> LabelDate(std::chrono::year_month_day date);

// The calendar date of a "cyyddd" field, or nothing when it is none.
[[nodiscard]] std::optional<std::chrono::year_month_day> ParseLabelDate(std::string_view field);

// The years a label date can carry.
inline constexpr int kFirstLabelYear = 1900;
inline constexpr int kLastLabelYear = 2199;

// ------------------------------------------------------- typed labels

struct VolumeLabel {
    std::string VolumeId;
    std::string Accessibility;
    std::string ImplementationId;
    std::string OwnerId;
    std::string LabelStandard = "1";
    friend bool operator==(const VolumeLabel&, const VolumeLabel&) = default;
};

// HDR1, EOF1 or EOV1, as `Id` says.
struct FileLabel1 {
    std::string Id = "HDR1";
    std::string FileId;
    std::string FileSetId;
    std::uint32_t SectionNumber = 1;
    std::uint32_t SequenceNumber = 0;
    std::uint32_t GenerationNumber = 1;
    std::uint32_t GenerationVersion = 0;
    std::string Created;  // the "cyyddd" text
    std::string Expires;
    std::string Accessibility;
    std::uint64_t BlockCount = 0;
    std::string SystemCode;
    friend bool operator==(const FileLabel1&, const FileLabel1&) = default;
};

// HDR2, EOF2 or EOV2, as `Id` says.
struct FileLabel2 {
    std::string Id = "HDR2";
    char RecordFormat = 'F';
    std::uint32_t BlockLength = 0;
    std::uint32_t RecordLength = 0;
    std::string FormControl;
    std::string CarriageControl;
    std::optional<std::uint32_t> BufferOffset;  // blank when not set
    friend bool operator==(const FileLabel2&, const FileLabel2&) = default;
};

[[nodiscard]] Label BuildLabel(const VolumeLabel& fields);
[[nodiscard]] Label BuildLabel(const FileLabel1& fields);
[[nodiscard]] Label BuildLabel(const FileLabel2& fields);

// Read the fields back: texts without their trailing blanks, numbers that
// are not all digits as 0 (the raw text stays available through FieldText).
[[nodiscard]] VolumeLabel ParseVolumeLabel(std::string_view label);
[[nodiscard]] FileLabel1 ParseFileLabel1(std::string_view label);
[[nodiscard]] FileLabel2 ParseFileLabel2(std::string_view label);

}  // namespace reelwright
