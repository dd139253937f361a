/*
 * Tests how CheckForGuest judges a filled-in TapeReport against the profile of one guest system,
 * with no tape image read. SoundTape builds a report that gives VMS and RSX nothing to complain
 * of, and the tests change a copy of it. Joined flattens the findings into text, so one string
 * comparison settles their number, order, offset, file and wording. Faults and notes are compared
 * apart in the table of cases, so a finding that moves from one list to the other fails its case.
 */
#include "examine/guest_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace reelwright {
namespace {

// A volume holding one file that RSX reads without a word: format D text in
// 2048-byte blocks, with HDR2 and HDR3, created 5 January 2024.
TapeReport SoundTape()
{
    TapeReport report;
    report.HasVolumeLabel = true;
    report.VolumeId = "GOOD";
    report.LabelStandard = "4";
    TapeFileInfo file;
    file.Index = 1;
    file.Offset = 84;
    file.Identifier = "NOTES.TXT";
    file.HasHdr2 = true;
    file.HasHdr3 = true;
    file.RecordFormat = 'D';
    file.RecordLength = 512;
    file.BlockLength = 2048;
    // The first character picks the century, then come two digits of year and three of the day in
    // the year: 0, 24, 005 is day 5 of 2024. The case with "100005" reads as 2100 by the same
    // rule.
    file.CreatedField = "024005";
    file.DataBlocks = 3;
    file.SmallestBlock = 100;
    file.LargestBlock = 2048;
    // Differs from Offset on purpose: an oversized block is reported at 400, where it stands,
    // while the file's other findings carry 84.
    file.LargestBlockOffset = 400;
    report.Files.push_back(file);
    return report;
}

// Gives one line per finding: offset, file index, message. A finding about the whole tape shows as
// "0 0 ...", and an empty list gives an empty string.
std::string Joined(const std::vector<Finding>& findings)
{
    std::string text;
    for (const Finding& finding : findings) {
        text += std::to_string(finding.Offset) + " " + std::to_string(finding.File) + " " + finding.Message + "\n";
    }
    return text;
}

TEST(GuestCheck, ASoundTapeHasNoFindings)
{
    for (const Guest guest : {Guest::Vms, Guest::Rsx}) {
        const GuestFindings findings = CheckForGuest(SoundTape(), ProfileOf(guest));
        EXPECT_EQ(Joined(findings.Faults) + Joined(findings.Notes), "") << ProfileOf(guest).Name;
    }
}

// Each case spoils one thing of the sound tape and names the one finding
// it must give, with its offset and file.
TEST(GuestCheck, EachRuleGivesItsFinding)
{
    struct Case {
        const char* what;
        Guest guest;
        // The second argument refers to an element of the first one's Files, so a spoil that adds
        // files could leave it dangling.
        std::function<void(TapeReport&, TapeFileInfo&)> spoil;
        std::string faults;
        std::string notes;
    };
    const std::vector<Case> cases = {
        {"no VOL1", Guest::Rsx, [](TapeReport& r, TapeFileInfo&) { r.HasVolumeLabel = false; },
         "0 0 RSX-11M, RSX-11M-PLUS mounts a labelled tape only: the tape has no VOL1\n", ""},
        {"blank label standard", Guest::Vms, [](TapeReport& r, TapeFileInfo&) { r.LabelStandard = " "; },
         "0 0 VOL1 column 80 is blank: VAX/VMS, OpenVMS wants a label-standard version ('3' on its own tapes)\n", ""},
        {"a name RSX does not take", Guest::Rsx,
         [](TapeReport&, TapeFileInfo& f) { f.Identifier = "LONGER_NAME.TEXT"; },
         "84 1 name LONGER_NAME.TEXT is not one RSX-11M, RSX-11M-PLUS accepts (9.3 characters of A-Z 0-9 $)\n", ""},
        {"a name RT-11 does not take", Guest::Rt11,
         [](TapeReport& r, TapeFileInfo& f) {
             // The sound tape is shaped for VMS and RSX, so the labels and block sizes are changed
             // too, leaving the name as the one finding. NOTES1 fits six characters; the four of
             // TEXT exceed three.
             r.LabelStandard = "3";
             f.Identifier = "NOTES1.TEXT";
             f.HasHdr2 = false;
             f.HasHdr3 = false;
             f.SmallestBlock = f.LargestBlock = 512;
         },
         "84 1 name NOTES1.TEXT is not one RT-11 accepts (6.3 characters of A-Z 0-9 $)\n", ""},
        {"no HDR2 for VMS", Guest::Vms,
         [](TapeReport&, TapeFileInfo& f) {
             // HDR3 goes as well, and the empty notes expected here show that its absence is not
             // reported separately once HDR2 is missing.
             f.HasHdr2 = false;
             f.HasHdr3 = false;
         },
         "84 1 no HDR2: VAX/VMS, OpenVMS does not know the file's record format and lengths\n", ""},
        {"no HDR3 is only a note", Guest::Vms, [](TapeReport&, TapeFileInfo& f) { f.HasHdr3 = false; }, "",
         "84 1 no HDR3: VAX/VMS, OpenVMS takes the file's record attributes from HDR2 alone\n"},
        {"HDR2 block length past RSX's largest", Guest::Rsx,
         [](TapeReport&, TapeFileInfo& f) { f.BlockLength = 16384; },
         "84 1 HDR2 block length 16384: RSX-11M, RSX-11M-PLUS reads blocks of 18 to 8192 bytes\n", ""},
        {"a data block past the largest", Guest::Rsx, [](TapeReport&, TapeFileInfo& f) { f.LargestBlock = 9000; },
         "400 1 block of 9000 bytes: RSX-11M, RSX-11M-PLUS reads blocks of 18 to 8192 bytes\n", ""},
        {"a data block under the smallest", Guest::Rsx, [](TapeReport&, TapeFileInfo& f) { f.SmallestBlock = 14; },
         "84 1 a block of 14 bytes: RSX-11M, RSX-11M-PLUS reads blocks of 18 to 8192 bytes\n", ""},
        {"record format U for VMS", Guest::Vms, [](TapeReport&, TapeFileInfo& f) { f.RecordFormat = 'U'; },
         "84 1 record format U: VAX/VMS, OpenVMS copies fixed (F) and variable (D) records\n", ""},
        {"records longer than their blocks", Guest::Rsx, [](TapeReport&, TapeFileInfo& f) { f.RecordLength = 4096; },
         "84 1 record length 4096 with blocks of 2048: a record must fit a block and not be empty\n", ""},
        {"a format D length past four digits", Guest::Vms,
         [](TapeReport&, TapeFileInfo& f) {
             // The block length is raised so that a record of 10000 bytes fits; with 2048 the rule
             // on records longer than their blocks would be broken too.
             f.BlockLength = 32768;
             f.RecordLength = 10000;
         },
         "84 1 format D record length 10000 has more than the four digits a record's length prefix holds\n", ""},
        {"no date at all", Guest::Rsx, [](TapeReport&, TapeFileInfo& f) { f.CreatedField = "ABCDEF"; },
         "84 1 creation date 'ABCDEF' is no label date RSX-11M, RSX-11M-PLUS reads\n", ""},
        {"a year past RSX's last", Guest::Rsx, [](TapeReport&, TapeFileInfo& f) { f.CreatedField = "100005"; },
         "84 1 created in 2100: RSX-11M, RSX-11M-PLUS reads label dates of 1900 to 2099 only\n", ""},
        {"a year 2000 date in the standard form for RSTS/E", Guest::Rsts,
         [](TapeReport& r, TapeFileInfo& f) {
             // The date stays the sound tape's "024005"; only the other fields are adapted to this
             // guest.
             r.LabelStandard = "3";
             f.RecordFormat = 'U';
             f.BlockLength = 512;
             f.SmallestBlock = f.LargestBlock = 512;
         },
         "84 1 creation date '024005': RSTS/E reads years past 1999 in its own form (century blank, tens of years past "
         "1900 beyond '9')\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built afresh for each case, so no spoil carries over into the next.
        TapeReport report = SoundTape();
        c.spoil(report, report.Files[0]);
        const GuestFindings findings = CheckForGuest(report, ProfileOf(c.guest));
        EXPECT_EQ(Joined(findings.Faults), c.faults);
        EXPECT_EQ(Joined(findings.Notes), c.notes);
    }
}

TEST(GuestCheck, TwoFilesOfOneNameAreAFaultOnTheSecond)
{
    TapeReport report = SoundTape();
    // A copy, not a reference, because push_back may move the elements of Files.
    TapeFileInfo second = report.Files[0];
    second.Index = 2;
    second.Offset = 9000;
    report.Files.push_back(second);
    const GuestFindings findings = CheckForGuest(report, ProfileOf(Guest::Vms));
    // Only the faults are compared here; the notes are left unchecked.
    EXPECT_EQ(Joined(findings.Faults),
              "9000 2 name NOTES.TXT is that of file 1 too: VAX/VMS, OpenVMS finds only one of them\n");
}

}  // namespace
}  // namespace reelwright
