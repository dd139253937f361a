/*
 * Judges a tape by one guest's rules and gathers what it finds as faults and notes. GuestCheck
 * first sorts the tape into a way by its own form and the guest's, then hands each file to the
 * Judge, which keeps the findings and the names met so far across calls. Files must come in tape
 * order, with Finish called last, as it moves the findings out. Tapes the guest cannot take by
 * form get a single fault at the end, whatever their number of files.
 */
#include "examine/guest_check.hpp"

#include <map>
#include <string>

#include "format/labels.hpp"

namespace reelwright {

namespace {

// Equal bounds read as one size: 512 and 512 give "blocks of 512 bytes only", not a range from a
// number to itself.
std::string BlocksRead(const GuestProfile& profile)
{
    if (profile.MinBlock == profile.MaxBlock) {
        return "blocks of " + std::to_string(profile.MinBlock) + " bytes only";
    }
    return "blocks of " + std::to_string(profile.MinBlock) + " to " + std::to_string(profile.MaxBlock) + " bytes";
}

}  // namespace

// The findings on one tape, by one guest's rules.
class GuestCheck::Judge {
public:
    explicit Judge(const GuestProfile& profile) : m_profile(profile), m_guest(profile.Title) {}

    // Both faults concern the whole tape, so they carry offset 0 and file 0. At most one is given,
    // since without a VOL1 there is no column 80 to judge.
    void Volume(const TapeReport& report)
    {
        if (!report.HasVolumeLabel) {
            Fault(0, 0, m_guest + " mounts a labelled tape only: the tape has no VOL1");
        } else if (report.LabelStandard.empty() || report.LabelStandard == " ") {
            Fault(0, 0,
                  "VOL1 column 80 is blank: " + m_guest + " wants a label-standard version ('" +
                      std::string(1, m_profile.LabelStandard) + "' on its own tapes)");
        }
    }

    void Name(const TapeFileInfo& file)
    {
        const std::string& name = file.Identifier;
        // A Described rule skips only this test of the name's form; the search for duplicates
        // below still runs.
        if (m_profile.Names != NameRule::Described && !IsGuestName(name, m_profile.Names)) {
            const char* form = m_profile.Names == NameRule::Vms         ? "up to 39.39 characters of A-Z 0-9 $ _ -"
                               : m_profile.Names == NameRule::Rad50_9_3 ? "9.3 characters of A-Z 0-9 $"
                                                                        : "6.3 characters of A-Z 0-9 $";
            std::string message = "name ";
            message.append(name).append(" is not one ").append(m_guest).append(" accepts (").append(form).append(")");
            Fault(file.Offset, file.Index, std::move(message));
        }
        // A failed emplace leaves the first holder's index in the map, so later files are all
        // reported against it: if files 2, 5 and 7 share a name, the faults on 5 and 7 both name
        // file 2.
        if (const auto [earlier, added] = m_names.emplace(name, file.Index); !added) {
            std::string message = "name ";
            message.append(name).append(" is that of file ").append(std::to_string(earlier->second));
            message.append(" too: ").append(m_guest).append(" finds only one of them");
            Fault(file.Offset, file.Index, std::move(message));
        }
    }

    void Labels(const TapeFileInfo& file)
    {
        if (m_profile.WritesHdr2 && !file.HasHdr2) {
            Fault(file.Offset, file.Index,
                  "no HDR2: " + m_guest + " does not know the file's record format and lengths");
        }
        // A note and not a fault, because HDR2 still gives the guest enough to read the file.
        // Asking for HDR2 here keeps a file that lacks both labels to the one fault above.
        if (m_profile.WritesHdr3 && file.HasHdr2 && !file.HasHdr3) {
            m_findings.Notes.push_back({file.Offset, file.Index,
                                        "no HDR3: " + m_guest + " takes the file's record attributes from HDR2 alone"});
        }
    }

    // What HDR2 claims and what the data blocks measure are judged apart, so one file can get a
    // fault for each.
    void Blocks(const TapeFileInfo& file)
    {
        const int index = file.Index;
        if (file.HasHdr2 && (file.BlockLength < m_profile.MinBlock || file.BlockLength > m_profile.MaxBlock)) {
            Fault(file.Offset, index, "HDR2 block length " + std::to_string(file.BlockLength) + ": " + Reads());
        }
        // Without data blocks the smallest and largest sizes were measured from nothing and must
        // not be compared with the bounds.
        if (file.DataBlocks == 0) {
            return;
        }
        // The oversized block comes first and hides an undersized one. With bounds of 18 and 2048,
        // a file whose blocks run from 10 to 4096 bytes is faulted for the 4096 alone, at that
        // block's own offset.
        if (file.LargestBlock > m_profile.MaxBlock) {
            Fault(file.LargestBlockOffset, index,
                  "block of " + std::to_string(file.LargestBlock) + " bytes: " + Reads());
        } else if (file.SmallestBlock < m_profile.MinBlock) {
            Fault(file.Offset, index, "a block of " + std::to_string(file.SmallestBlock) + " bytes: " + Reads());
        }
    }

    // Applies to VMS and RSX guests only, and needs the lengths HDR2 holds. The tests form one
    // chain, so a file gets its first fault here and no more.
    void Records(const TapeFileInfo& file)
    {
        if (!file.HasHdr2 || (m_profile.Id != Guest::Vms && m_profile.Id != Guest::Rsx)) {
            return;
        }
        if (file.RecordFormat != 'F' && file.RecordFormat != 'D') {
            Fault(file.Offset, file.Index,
                  "record format " + std::string(1, file.RecordFormat) + ": " + m_guest +
                      " copies fixed (F) and variable (D) records");
        } else if (file.RecordLength == 0 || file.RecordLength > file.BlockLength) {
            // A record may fill its block exactly: length 80 passes with blocks of 80, and 81 does
            // not.
            Fault(file.Offset, file.Index,
                  "record length " + std::to_string(file.RecordLength) + " with blocks of " +
                      std::to_string(file.BlockLength) + ": a record must fit a block and not be empty");
        } else if (file.RecordFormat == 'D' && file.RecordLength > 9999) {
            // Reached only when the record fits its block, so it matters for large blocks: with
            // blocks of 16384 bytes, a record length of 9999 passes and 10000 is a fault.
            Fault(file.Offset, file.Index,
                  "format D record length " + std::to_string(file.RecordLength) +
                      " has more than the four digits a record's length prefix holds");
        }
    }

    void Created(const TapeFileInfo& file)
    {
        // A field that does not parse yields no year, so the tests below would have nothing to
        // compare.
        const auto created = ParseLabelDate(file.CreatedField);
        if (!created) {
            Fault(file.Offset, file.Index,
                  "creation date '" + file.CreatedField + "' is no label date " + m_guest + " reads");
            return;
        }
        const int year = static_cast<int>(created->year());
        if (year < m_profile.FirstYear || year > m_profile.LastYear) {
            // A year outside the guest's range gets this fault alone; the RSTS/E form is looked at
            // only for years within it.
            Fault(file.Offset, file.Index,
                  "created in " + std::to_string(year) + ": " + m_guest + " reads label dates of " +
                      std::to_string(m_profile.FirstYear) + " to " + std::to_string(m_profile.LastYear) + " only");
        } else if (m_profile.Dates == DateForm::Rsts && year >= 2000 && file.CreatedField[0] != ' ') {
            // The first character is the century. A date such as '001001', day 1 of 2001 with
            // century '0', is faulted here, while a field for such a year that begins with a blank
            // passes.
            Fault(file.Offset, file.Index,
                  "creation date '" + file.CreatedField + "': RSTS/E reads years past 1999 in its own form (" +
                      "century blank, tens of years past 1900 beyond '9')");
        }
    }

    // A DOS-11 tape, or a DOS-11 reader: the form first, then (both DOS-11)
    // each file's name and blocks. A DOS-11 header holds a 9.3 name.
    void Dos11Form(const TapeReport& report)
    {
        // Finish calls this only when exactly one of tape and guest is DOS-11, so the tape's form
        // alone tells which of the two messages fits.
        if (report.Form != m_profile.Form) {
            Fault(0, 0,
                  report.Form == TapeForm::Dos11
                      ? "the tape is a DOS-11 tape, without labels: " + m_guest + " mounts a labelled tape only"
                      : std::string("the tape is labelled: a DOS-11 reader (FLX /DO, EXCHANGE /FOREIGN) takes a "
                                    "DOS-11 tape, without labels"));
        }
    }
    void Dos11File(const TapeFileInfo& file)
    {
        // The 9.3 rule is fixed by the DOS-11 header, so the profile's own name rule is not
        // consulted.
        if (!IsGuestName(file.Identifier, NameRule::Rad50_9_3)) {
            Fault(file.Offset, file.Index,
                  "name " + file.Identifier + " is not one " + m_guest + " accepts (9.3 characters of A-Z 0-9 $)");
        }
        if (const auto [earlier, added] = m_names.emplace(file.Identifier, file.Index); !added) {
            Fault(file.Offset, file.Index,
                  "name " + file.Identifier + " is that of file " + std::to_string(earlier->second) +
                      " too: " + m_guest + " readers find only one of them");
        }
        if (file.DataBlocks != 0 && file.LargestBlock > m_profile.MaxBlock) {
            Fault(file.LargestBlockOffset, file.Index,
                  "block of " + std::to_string(file.LargestBlock) + " bytes: " + Reads());
        } else if (file.DataBlocks != 0 && file.SmallestBlock < m_profile.MinBlock) {
            // A short record is only a note, since some readers may still take it; a record above
            // the upper bound is a fault.
            m_findings.Notes.push_back(
                {file.Offset, file.Index,
                 "a record of " + std::to_string(file.SmallestBlock) + " bytes: DOS-11 tapes hold records of " +
                     std::to_string(m_profile.MinBlock) + " bytes, and a reader that takes only those may refuse it"});
        }
    }

    // A tape without labels holds no file a guest can name: its records
    // are read only from a volume mounted as foreign.
    void Unlabelled()
    {
        // WayOf sends every unlabelled tape here, for DOS-11 guests too, hence the two wordings.
        Fault(0, 0,
              m_profile.Form == TapeForm::Dos11
                  ? "the tape has no labels and no DOS-11 file headers: a DOS-11 reader (FLX /DO, EXCHANGE "
                    "/FOREIGN) finds no file on it"
                  : "the tape has no labels: " + m_guest +
                        " copies no file from it by name; only a program that reads a volume mounted as foreign "
                        "(record by record) can use it");
    }

    // IBM's labels are EBCDIC: no DEC system mounts such a volume by them.
    void Ibm()
    {
        Fault(0, 0,
              "the tape has IBM standard labels (in EBCDIC): " + m_guest +
                  " reads ANSI labels only; only a program that reads a volume mounted as foreign can use it");
    }

    // Moves the findings out and so may be called only on a Judge that is finished with.
    [[nodiscard]] GuestFindings Findings() && { return std::move(m_findings); }
    [[nodiscard]] const GuestProfile& Profile() const { return m_profile; }

private:
    void Fault(std::uint64_t offset, int file, std::string message)
    {
        m_findings.Faults.push_back({offset, file, std::move(message)});
    }
    [[nodiscard]] std::string Reads() const { return m_guest + " reads " + BlocksRead(m_profile); }

    // Held by reference: the profile must outlive the check.
    const GuestProfile& m_profile;
    const std::string m_guest;
    // Each name with the index of the first file that bore it; labelled and DOS-11 files are both
    // entered here.
    std::map<std::string, int> m_names;
    GuestFindings m_findings;
};

GuestCheck::GuestCheck(const GuestProfile& profile) : m_judge(std::make_unique<Judge>(profile)) {}

// Defined here, where Judge is a complete type, because destroying the owning pointer needs its
// destructor.
GuestCheck::~GuestCheck() = default;

// The order of the tests matters. Unlabelled and IBM tapes are settled before the forms are
// compared, so a DOS-11 guest facing an unlabelled tape gets Unlabelled, not OtherForm.
GuestCheck::Way GuestCheck::WayOf(const TapeReport& report) const
{
    if (report.Form == TapeForm::Unlabelled) {
        return Way::Unlabelled;
    }
    if (report.Form == TapeForm::Ibm) {
        return Way::Ibm;
    }
    if (report.Form == TapeForm::Dos11 || m_judge->Profile().Form == TapeForm::Dos11) {
        return report.Form == m_judge->Profile().Form ? Way::Dos11 : Way::OtherForm;
    }
    return Way::Labelled;
}

void GuestCheck::File(const TapeReport& report, const TapeFileInfo& file)
{
    switch (WayOf(report)) {
        case Way::Dos11:
            m_judge->Dos11File(file);
            return;
        case Way::Labelled:
            // The volume is judged with the first file, so its fault stands before any file's. The
            // report must therefore hold the volume label by the time that file is handed over.
            if (!m_volumeJudged) {
                m_volumeJudged = true;
                m_judge->Volume(report);
            }
            m_judge->Name(file);
            m_judge->Labels(file);
            m_judge->Blocks(file);
            m_judge->Records(file);
            m_judge->Created(file);
            return;
        case Way::Unlabelled:
        case Way::Ibm:
        case Way::OtherForm:
            return;  // judged once, at the end
    }
}

GuestFindings GuestCheck::Finish(const TapeReport& report) &&
{
    switch (WayOf(report)) {
        case Way::Unlabelled:
            m_judge->Unlabelled();
            break;
        case Way::Ibm:
            m_judge->Ibm();
            break;
        case Way::OtherForm:
            m_judge->Dos11Form(report);
            break;
        case Way::Dos11:
            break;
        case Way::Labelled:
            // A labelled tape without files never reached the judging in File, so its volume is
            // judged now; otherwise a missing VOL1 would go unreported.
            if (!m_volumeJudged) {
                m_judge->Volume(report);
            }
            break;
    }
    return std::move(*m_judge).Findings();
}

// Gives a finished report the same path as files fed one at a time, so both ways of checking reach
// the same findings in the same order.
GuestFindings CheckForGuest(const TapeReport& report, const GuestProfile& profile)
{
    GuestCheck check(profile);
    for (const TapeFileInfo& file : report.Files) {
        check.File(report, file);
    }
    return std::move(check).Finish(report);
}

}  // namespace reelwright
