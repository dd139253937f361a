/*
 * Checks the fixed 80-column tape labels at the level of single fields and whole records. Fields
 * are placed by a column, counted from 1, and a width; the builders fill a blank label through
 * them and the parsers read the same columns back. The tests go from dates and field layouts
 * through number and text placement to complete labels compared byte by byte, then to round trips
 * and to recognising a label by its identifier. Substring offsets in the checks count from 0, so
 * they are one less than the column.
 */
#include "format/labels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "support/tape_bytes.hpp"

namespace reelwright {
namespace {

using namespace test;
using namespace std::chrono;

std::string Text(const Label& label)
{
    return std::string(label.data(), label.size());
}

// The first character stands for the century: blank for 19xx, 0 for 20xx, 1 for 21xx. Then come
// two digits of the year and three of the day: June 15, 1985 is day 151 + 15 = 166, so " 85166".
TEST(LabelDate, CenturyYearAndDayOfYear)
{
    struct Case {
        year_month_day date;
        const char* text;
    };
    const Case cases[] = {
        {year(2024) / January / 5, "024005"},   {year(2024) / December / 15, "024350"},
        {year(2023) / December / 31, "023365"}, {year(2024) / December / 31, "024366"},  // leap year
        {year(2000) / March / 1, "000061"},     {year(1999) / January / 1, " 99001"},
        {year(1985) / June / 15, " 85166"},     {year(1900) / March / 1, " 00060"},  // 1900 is no leap year
        {year(2100) / March / 1, "100060"},     {year(2199) / December / 31, "199365"},
    };
    for (const Case& c : cases) {
        const auto text = LabelDate(c.date);
        ASSERT_TRUE(text.has_value()) << c.text;
        EXPECT_EQ(std::string(text->data(), 6), c.text);
        // Reading the text back must give the same date, which works only because the century
        // character tells 1900, 2000 and 2100 apart.
        EXPECT_EQ(ParseLabelDate(c.text), c.date) << c.text;
    }
}

TEST(LabelDate, YearsALabelCannotCarry)
{
    // 1899 and 2200 lie just outside the three centuries the first character can express.
    EXPECT_FALSE(LabelDate(year(1899) / December / 31).has_value());
    EXPECT_FALSE(LabelDate(year(2200) / January / 1).has_value());
    EXPECT_FALSE(LabelDate(year(2023) / February / 29).has_value());  // no such day
    // In turn: day 0 of 2000 and of 1900, a day past 366, all blanks, a letter as the century, and
    // a text of five characters.
    for (const char* none : {"000000", " 00000", "024367", "      ", "A24005", "02400"}) {
        EXPECT_FALSE(ParseLabelDate(none).has_value()) << none;
    }
}

TEST(LabelFields, EveryLayoutFitsItsLabelWithoutOverlaps)
{
    const std::vector<std::span<const LabelField>> layouts = {vol1::kFields, hdr1::kFields, hdr2::kFields,
                                                              hdr3::kFields, hdr4::kFields};
    for (const auto& layout : layouts) {
        // One entry for each column, holding the index of the field that claimed it, or -1 while
        // it is free. Columns count from 1, so entry 0 is unused and the vector is one longer than
        // the label.
        std::vector<int> owner(kLabelLength + 1, -1);
        for (std::size_t i = 0; i < layout.size(); ++i) {
            const LabelField& field = layout[i];
            ASSERT_GE(field.Column, 1u) << field.Name;
            // Column - 1 + Width is the field's last column: column 55 with width 6 ends at 60.
            // This must stop the test when it fails, because the loop below indexes the vector by
            // these columns.
            ASSERT_LE(field.Column - 1 + field.Width, kLabelLength) << field.Name;
            for (std::size_t column = field.Column; column < field.Column + field.Width; ++column) {
                EXPECT_EQ(owner[column], -1) << field.Name << " overlaps at column " << column;
                owner[column] = static_cast<int>(i);
            }
        }
    }
}

TEST(LabelFields, NumbersKeepTheirRightmostDigits)
{
    // The three numbers come from two layouts but occupy separate columns, so one label can hold
    // them all.
    Label label = BlankLabel();
    PutNumber(label, hdr1::kBlockCount, 1234567);
    PutNumber(label, hdr2::kBlockLength, 65536);
    PutNumber(label, hdr1::kSequenceNumber, 7);
    EXPECT_EQ(Text(label).substr(54, 6), "234567");
    EXPECT_EQ(Text(label).substr(5, 5), "65536");
    EXPECT_EQ(Text(label).substr(31, 4), "0007");
    // The digit cut off on the left is lost for good: what reads back is 234567, not 1234567.
    EXPECT_EQ(FieldNumber(Text(label), hdr1::kBlockCount), 234567u);
    EXPECT_FALSE(FieldNumber(Text(label), hdr1::kFileId).has_value());  // blanks are no number
}

TEST(LabelFields, TextsAreCutOrBlankFilled)
{
    Label label = BlankLabel();
    // Filling with x first shows which columns PutText writes; on a blank label, missing padding
    // would go unnoticed.
    label.fill('x');
    PutText(label, vol1::kVolumeId, "AB");
    PutText(label, vol1::kOwnerId, "AN OWNER LONGER THAN 14");
    EXPECT_EQ(Text(label).substr(4, 6), "AB    ");
    EXPECT_EQ(Text(label).substr(37, 14), "AN OWNER LONGE");
    EXPECT_EQ(Text(label).substr(51, 1), "x");  // the next column is not touched
}

TEST(Labels, VolumeLabelBytes)
{
    VolumeLabel fields;
    fields.VolumeId = "T1";
    fields.OwnerId = "ME";
    // The label-standard version stands in column 80; column 76 stays blank.
    EXPECT_EQ(Text(BuildLabel(fields)), LabelAt({{1, "VOL1T1"}, {38, "ME"}, {80, "1"}}));
}

TEST(Labels, FileLabelBytes)
{
    // The section number, generation number, version and block count are not set here, so the
    // expected 0001, 0001, 00 and 000000 are the defaults of the struct.
    FileLabel1 hdr1;
    hdr1.FileId = "MY_FILE.TXT";
    hdr1.FileSetId = "VOL001";
    hdr1.SequenceNumber = 12;
    hdr1.Created = "024005";
    hdr1.Expires = "024035";
    EXPECT_EQ(Text(BuildLabel(hdr1)), LabelAt({{1, "HDR1"},
                                               {5, "MY_FILE.TXT"},
                                               {22, "VOL001"},
                                               {28, "0001"},
                                               {32, "0012"},
                                               {36, "0001"},
                                               {40, "00"},
                                               {42, "024005"},
                                               {48, "024035"},
                                               {55, "000000"}}));

    // The text after EOF2 is the default record format F, the block length 32768 and the record
    // length 00512, each number zero-filled to five digits.
    FileLabel2 hdr2;
    hdr2.Id = "EOF2";
    hdr2.BlockLength = 32768;
    hdr2.RecordLength = 512;
    hdr2.FormControl = "M";
    EXPECT_EQ(Text(BuildLabel(hdr2)), LabelAt({{1, "EOF2F3276800512"}, {28, "M"}}));
}

TEST(Labels, BuiltFieldsParseBackEqual)
{
    VolumeLabel volume;
    volume.VolumeId = "RW0001";
    volume.Accessibility = "A";
    volume.ImplementationId = "REELWRIGHT";
    // Fourteen characters fill the owner field exactly, so nothing is cut and the round trip can
    // be equal.
    volume.OwnerId = "D%B12345678901";
    volume.LabelStandard = "3";
    EXPECT_EQ(ParseVolumeLabel(AsText(BuildLabel(volume))), volume);
    EXPECT_EQ(ParseVolumeLabel(AsText(BuildLabel(VolumeLabel {}))), VolumeLabel {});

    // The three identifiers share one layout, and the parser must return the identifier it found.
    // The sequence number 9999 and block count 999999 are the largest their fields hold; one more
    // would lose its leading digit and not compare equal.
    for (const char* id : {"HDR1", "EOF1", "EOV1"}) {
        FileLabel1 file;
        file.Id = id;
        file.FileId = "A_LONG_NAME.DATA";
        file.FileSetId = "RW0001";
        file.SectionNumber = 2;
        file.SequenceNumber = 9999;
        file.GenerationNumber = 3;
        file.GenerationVersion = 45;
        // The leading blank is the century and has to survive parsing, unlike the blanks that pad
        // a field at its end.
        file.Created = " 85166";
        file.Expires = "100060";
        file.Accessibility = "B";
        file.BlockCount = 999999;
        file.SystemCode = "DECFILE11A";
        EXPECT_EQ(ParseFileLabel1(AsText(BuildLabel(file))), file) << id;
    }
    for (const char* id : {"HDR2", "EOF2", "EOV2"}) {
        FileLabel2 file;
        file.Id = id;
        file.RecordFormat = 'D';
        file.BlockLength = 2048;
        file.RecordLength = 132;
        file.FormControl = "M";
        file.CarriageControl = "A";
        file.BufferOffset = 0;
        EXPECT_EQ(ParseFileLabel2(AsText(BuildLabel(file))), file) << id;
        // An offset of 0 and no offset at all are different values, and the label has to keep them
        // apart.
        file.BufferOffset.reset();
        EXPECT_EQ(ParseFileLabel2(AsText(BuildLabel(file))), file) << id;
    }
}

TEST(Labels, RecognisedByIdentifier)
{
    const Bytes hdr1 = B(LabelAt({{1, "HDR1"}}));
    const Bytes eov2 = B(LabelAt({{1, "EOV2"}}));
    // One byte short of a full label, so the right identifier alone is not enough.
    const Bytes short79 = B(LabelAt({{1, "HDR1"}}).substr(0, 79));
    const Bytes noDigit = B(LabelAt({{1, "HDRX"}}));
    EXPECT_TRUE(IsLabel(hdr1, "HDR1"));
    // A three-letter identifier matches any label of that group; the fourth character counts only
    // when it is asked for.
    EXPECT_TRUE(IsLabel(hdr1, "HDR"));
    EXPECT_FALSE(IsLabel(hdr1, "HDR2"));
    EXPECT_TRUE(IsAnyLabel(eov2));
    EXPECT_FALSE(IsAnyLabel(short79));
    EXPECT_FALSE(IsAnyLabel(noDigit));
}

}  // namespace
}  // namespace reelwright
