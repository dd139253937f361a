/*
 * Turns label values into 80-byte tape labels and back, one field entry at a time, and reads the
 * four-digit lengths of format D records. Building starts from a label of blanks and puts each
 * value in its columns; parsing cuts the same columns out, strips trailing blanks and turns digits
 * into numbers. The two directions agree only because both use the same field entries. Nothing
 * here keeps state or throws on malformed field text: reads that fail give an empty view, nothing,
 * or 0.
 */
#include "format/labels.hpp"

#include <algorithm>

namespace reelwright {

namespace {

// Entries count columns from 1 and the array counts from 0, hence the minus 1. The span has no
// bounds check, so an entry must lie within the 80 columns.
std::span<char> Columns(Label& label, const LabelField& field)
{
    return std::span<char>(label).subspan(field.Column - 1, field.Width);
}

// Empty text counts as not digits, which is how a field missing from a short label ends up as no
// number rather than 0.
bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A blank or garbled field gives 0 here, the same as a field of zeros; use FieldNumber where the
// two must be told apart. The cast loses nothing for fields of up to 9 digits.
std::uint32_t Number32(std::string_view label, const LabelField& field)
{
    return static_cast<std::uint32_t>(FieldNumber(label, field).value_or(0));
}

// Only trailing blanks go. Leading ones carry meaning: in the date " 85166" the blank is the
// century.
std::string Text(std::string_view label, const LabelField& field)
{
    std::string_view text = FieldText(label, field);
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace

Label BlankLabel()
{
    Label label;
    label.fill(' ');
    return label;
}

void PutText(Label& label, const LabelField& field, std::string_view text)
{
    // The whole field is blanked first, so a short text leaves nothing of an earlier value behind
    // it.
    const auto columns = Columns(label, field);
    std::fill(columns.begin(), columns.end(), ' ');
    std::copy_n(text.begin(), std::min(text.size(), columns.size()), columns.begin());
}

void PutNumber(Label& label, const LabelField& field, std::uint64_t value)
{
    const auto columns = Columns(label, field);
    // Filled from the right, the lowest digit first: in a field of 4, 42 becomes "0042" and 12345
    // becomes "2345".
    for (std::size_t i = columns.size(); i > 0; --i) {
        columns[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// The view points into the caller's label and lives no longer than it. A label too short to hold
// the whole field gives an empty view, not a partial one.
std::string_view FieldText(std::string_view label, const LabelField& field)
{
    if (label.size() < field.Column - 1 + field.Width) {
        return {};
    }
    return label.substr(field.Column - 1, field.Width);
}

std::optional<std::uint64_t> FieldNumber(std::string_view label, const LabelField& field)
{
    const std::string_view text = FieldText(label, field);
    if (!AllDigits(text)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

bool IsLabel(std::span<const std::uint8_t> record, std::string_view id)
{
    // The size test must come first, since it makes reading the fourth byte valid. The bytes are
    // compared as ASCII, so an EBCDIC label matches only once translated.
    if (record.size() != kLabelLength || record[3] < '0' || record[3] > '9') {
        return false;
    }
    return std::equal(id.begin(), id.end(), record.begin());
}

bool IsAnyLabel(std::span<const std::uint8_t> record)
{
    static constexpr std::string_view kKinds[] = {"VOL", "HDR", "EOF", "EOV", "UHL", "UTL", "UVL"};
    return std::any_of(std::begin(kKinds), std::end(kKinds),
                       [&](std::string_view kind) { return IsLabel(record, kind); });
}

// ------------------------------------------------------------- format D

std::optional<std::size_t> VariableRecordLength(std::span<const std::uint8_t> block, std::size_t at)
{
    constexpr std::size_t kDigits = 4;
    // Testing `at` first keeps the unsigned subtraction from wrapping round when `at` lies past
    // the block.
    if (at > block.size() || block.size() - at < kDigits) {
        return std::nullopt;
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < kDigits; ++i) {
        const std::uint8_t c = block[at + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    // This is only what the digits say: "0000" gives 0 and "9999" may run past the block, so a
    // caller stepping by it must check both.
    return length;
}

// ----------------------------------------------------------------- dates

std::optional<LabelDateField> LabelDate(std::chrono::year_month_day date)
{
    const int year = static_cast<int>(date.year());
    if (!date.ok() || year < kFirstLabelYear || year > kLastLabelYear) {
        return std::nullopt;
    }
    const std::chrono::sys_days day {date};
    const std::chrono::sys_days newYear {date.year() / std::chrono::January / 1};
    // Days since 1 January, plus 1 because the label counts from 001: 5 January is 4 days on, so
    // 5.
    const auto dayOfYear = static_cast<std::uint64_t>((day - newYear).count() + 1);

    // A blank label serves as scratch space, so PutNumber can do the zero-filling; its first six
    // columns are the date.
    Label scratch = BlankLabel();
    constexpr LabelField kYear {"year", 2, 2, FieldKind::Number};
    constexpr LabelField kDay {"day", 4, 3, FieldKind::Number};
    scratch[0] = year < 2000 ? ' ' : static_cast<char>('0' + (year - 2000) / 100);
    PutNumber(scratch, kYear, static_cast<std::uint64_t>(year % 100));
    PutNumber(scratch, kDay, dayOfYear);
    LabelDateField text {};
    std::copy_n(scratch.begin(), text.size(), text.begin());
    return text;
}

std::optional<std::chrono::year_month_day> ParseLabelDate(std::string_view field)
{
    using namespace std::chrono;
    if (field.size() != 6) {
        return std::nullopt;
    }
    // RSTS/E writes years past 1999 with the century blank and the tens of
    // years past 1900 running on past '9' (" <6349" is 2026).
    const bool rsts = field[0] == ' ' && field[1] > '9' && field[1] <= '0' + 19;
    // The RSTS/E tens character was checked above and is no digit, so the digit test starts after
    // it.
    if (!AllDigits(field.substr(rsts ? 2 : 1)) || (field[0] != ' ' && (field[0] < '0' || field[0] > '9'))) {
        return std::nullopt;
    }
    const int century = field[0] == ' ' ? 1900 : 2000 + (field[0] - '0') * 100;
    const int yearNumber = century + (field[1] - '0') * 10 + (field[2] - '0');
    const int dayOfYear = (field[3] - '0') * 100 + (field[4] - '0') * 10 + (field[5] - '0');
    // Day numbers past the year's end roll into a later year, and the year comparison catches
    // them: 366 is refused for 2023 but is 31 December in 2024. Day 0 is refused too, so the
    // expiration " 00000" gives no date.
    const year_month_day date {sys_days {year {yearNumber} / January / 1} + days {dayOfYear - 1}};
    if (dayOfYear < 1 || date.year() != year {yearNumber}) {
        return std::nullopt;
    }
    return date;
}

// ------------------------------------------------------- typed labels

Label BuildLabel(const VolumeLabel& fields)
{
    Label label = BlankLabel();
    PutText(label, kLabelId, "VOL1");
    PutText(label, vol1::kVolumeId, fields.VolumeId);
    PutText(label, vol1::kAccessibility, fields.Accessibility);
    PutText(label, vol1::kImplementationId, fields.ImplementationId);
    PutText(label, vol1::kOwnerId, fields.OwnerId);
    PutText(label, vol1::kLabelStandard, fields.LabelStandard);
    return label;
}

// Dates go in as ready-made text, unchecked. Numbers too wide lose their high digits: a block
// count of 1000000 is written "000000".
Label BuildLabel(const FileLabel1& fields)
{
    Label label = BlankLabel();
    PutText(label, kLabelId, fields.Id);
    PutText(label, hdr1::kFileId, fields.FileId);
    PutText(label, hdr1::kFileSetId, fields.FileSetId);
    PutNumber(label, hdr1::kSectionNumber, fields.SectionNumber);
    PutNumber(label, hdr1::kSequenceNumber, fields.SequenceNumber);
    PutNumber(label, hdr1::kGenerationNumber, fields.GenerationNumber);
    PutNumber(label, hdr1::kGenerationVersion, fields.GenerationVersion);
    PutText(label, hdr1::kCreated, fields.Created);
    PutText(label, hdr1::kExpires, fields.Expires);
    PutText(label, hdr1::kAccessibility, fields.Accessibility);
    PutNumber(label, hdr1::kBlockCount, fields.BlockCount);
    PutText(label, hdr1::kSystemCode, fields.SystemCode);
    return label;
}

Label BuildLabel(const FileLabel2& fields)
{
    Label label = BlankLabel();
    PutText(label, kLabelId, fields.Id);
    PutText(label, hdr2::kRecordFormat, std::string_view(&fields.RecordFormat, 1));
    PutNumber(label, hdr2::kBlockLength, fields.BlockLength);
    PutNumber(label, hdr2::kRecordLength, fields.RecordLength);
    PutText(label, hdr2::kFormControl, fields.FormControl);
    PutText(label, hdr2::kCarriageControl, fields.CarriageControl);
    // Left blank when unset, so that reading back can tell no offset from an offset of 0.
    if (fields.BufferOffset) {
        PutNumber(label, hdr2::kBufferOffset, *fields.BufferOffset);
    }
    return label;
}

// A blank column 80 replaces the default "1" with empty text.
VolumeLabel ParseVolumeLabel(std::string_view label)
{
    VolumeLabel fields;
    fields.VolumeId = Text(label, vol1::kVolumeId);
    fields.Accessibility = Text(label, vol1::kAccessibility);
    fields.ImplementationId = Text(label, vol1::kImplementationId);
    fields.OwnerId = Text(label, vol1::kOwnerId);
    fields.LabelStandard = Text(label, vol1::kLabelStandard);
    return fields;
}

// The identifier is read but not judged, so callers should establish with IsLabel which kind of
// label they hold.
FileLabel1 ParseFileLabel1(std::string_view label)
{
    FileLabel1 fields;
    fields.Id = Text(label, kLabelId);
    fields.FileId = Text(label, hdr1::kFileId);
    fields.FileSetId = Text(label, hdr1::kFileSetId);
    fields.SectionNumber = Number32(label, hdr1::kSectionNumber);
    fields.SequenceNumber = Number32(label, hdr1::kSequenceNumber);
    fields.GenerationNumber = Number32(label, hdr1::kGenerationNumber);
    fields.GenerationVersion = Number32(label, hdr1::kGenerationVersion);
    fields.Created = Text(label, hdr1::kCreated);
    fields.Expires = Text(label, hdr1::kExpires);
    fields.Accessibility = Text(label, hdr1::kAccessibility);
    fields.BlockCount = FieldNumber(label, hdr1::kBlockCount).value_or(0);
    fields.SystemCode = Text(label, hdr1::kSystemCode);
    return fields;
}

FileLabel2 ParseFileLabel2(std::string_view label)
{
    FileLabel2 fields;
    fields.Id = Text(label, kLabelId);
    const std::string_view format = FieldText(label, hdr2::kRecordFormat);
    // Taken unstripped, as one character; a label too short to have the column reads as blank.
    fields.RecordFormat = format.empty() ? ' ' : format[0];
    fields.BlockLength = Number32(label, hdr2::kBlockLength);
    fields.RecordLength = Number32(label, hdr2::kRecordLength);
    fields.FormControl = Text(label, hdr2::kFormControl);
    fields.CarriageControl = Text(label, hdr2::kCarriageControl);
    if (const auto offset = FieldNumber(label, hdr2::kBufferOffset)) {
        fields.BufferOffset = static_cast<std::uint32_t>(*offset);
    }
    return fields;
}

}  // namespace reelwright
