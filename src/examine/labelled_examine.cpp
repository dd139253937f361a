/*
 * Checks a tape with ANSI labels item by item and writes what it finds into a TapeReport.
 * LabelledExaminer is a thin shell: it passes items to its nested Checks, a state machine moved on
 * by tape marks and labels, and Checks calls back the examiner's virtual hooks where another label
 * family may differ. Items must come in tape order through Feed; while InData is true, runs of
 * records may go through DataBlocks instead, and Finish comes last. Judgement of a data block
 * waits until the next item, because the last block of a file is held to a looser rule.
 */
#include "examine/labelled_examine.hpp"

#include <algorithm>
#include <map>

#include "format/labels.hpp"

namespace reelwright {

namespace {

// Keeps the field's full width, trailing blanks included. Comparisons such as the one of the
// label-standard column with a single space rely on that.
std::string Field(const std::string& label, const LabelField& field)
{
    return std::string(FieldText(label, field));
}

// Drops NULs as well as spaces, so a blank field comes out empty whichever of the two pads it.
std::string TrimRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// The test for empty is needed because all_of is true of no characters.
bool Digits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A field that cannot be read as a number gives 0. For block and record lengths 0 means "not
// known" and turns off the checks that compare against them.
std::uint32_t Number(const std::string& label, const LabelField& field)
{
    return static_cast<std::uint32_t>(FieldNumber(label, field).value_or(0));
}

// The label kinds this check tells apart: "HDR" with its number ('1').
bool IsLabel(std::span<const std::uint8_t> data, std::string_view kind, char number)
{
    // The qualified name is needed: an unqualified call from here would find only the overloads of
    // this unnamed namespace. The kind is tested first, so the fourth byte is read only of a
    // record that matched it.
    return reelwright::IsLabel(data, kind) && data[3] == static_cast<std::uint8_t>(number);
}

bool IsLabel(std::span<const std::uint8_t> data)
{
    return IsAnyLabel(data);
}

// Compares a trailer label with its header label. The first four columns always differ (HDR1
// against EOF1) and are skipped, as is the given field. Both strings must hold at least
// kLabelLength characters.
bool SameApartFrom(const std::string& a, const std::string& b, const LabelField& field)
{
    const std::size_t firstColumn = field.Column;
    const std::size_t width = field.Width;
    for (std::size_t i = 0; i < kLabelLength; ++i) {
        // Columns count from 1 and indexes from 0: a field at column 55 of width 6 skips indexes
        // 54 to 59.
        const bool skipped = i < 4 || (i >= firstColumn - 1 && i < firstColumn - 1 + width);
        if (!skipped && a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// A file goes from Headers to Data to Trailer to BetweenFiles, one tape mark at each step. HDR1
// leads into Headers from Start or BetweenFiles. Start also covers the stretch after a volume
// label, before the first HDR1.
enum class State { Start, Headers, Data, Trailer, BetweenFiles, Ended };

}  // namespace

// The ANSI examiner's own state and checks; a family that shares the layout
// is asked, through its owner's hooks, where it goes its own way.
class LabelledExaminer::Checks {
public:
    Checks(LabelledExaminer& owner, TapeReport& report) : m_report(report), m_owner(owner) {}

    void Feed(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        // Counted before TallyItem, whose answer may end the work on this item. Only m_blocks
        // rises: the file's DataBlocks and DataBytes leave such a block out.
        if (item.Kind == ItemKind::Damaged && m_state == State::Data) {
            ++m_blocks;  // a block passed over (its record unreadable) still counts in EOF1
        }
        if (!TallyItem(m_report, item, m_file)) {
            return;
        }
        // Conversion is tried only outside a file's data, so a data block that looks like a label
        // of another family is taken as it stands. When the hook returns false the record's own
        // bytes are read.
        if (item.Kind == ItemKind::TapeMark) {
            TapeMark(item.Offset);
        } else if (m_state != State::Data && m_owner.ConvertLabel(data, m_state == State::Start, m_converted)) {
            // A label of another family, read as the ANSI label its layout matches.
            Record(item.Offset, {reinterpret_cast<const std::uint8_t*>(m_converted.data()), m_converted.size()});
        } else {
            Record(item.Offset, data);
        }
    }

    // Whether the next records are a file's data blocks, which DataBlock
    // takes as Feed would (records with no error flag).
    [[nodiscard]] bool InData() const { return m_state == State::Data; }
    // A short way past Feed for runs of good blocks. It must keep up by hand what Feed and Track
    // would do: count the records and, unless the run is empty, forget that the last item was a
    // tape mark. Block never changes the state, so the whole run stays in Data.
    void DataBlocks(std::span<const RecordInView> blocks)
    {
        m_report.Records += blocks.size();
        for (const RecordInView& block : blocks) {
            Block(block.Offset, block.Data);
        }
        m_previousWasMark = m_previousWasMark && blocks.empty();
    }

    // Judges the end of the image by the state it was reached in; only Ended is without a fault.
    // In Start with no volume label the fault is the missing VOL1, which NoVolume gives once even
    // if the first item brought it up already.
    void Finish(std::uint64_t end)
    {
        switch (m_state) {
            case State::Start:
                if (!m_report.HasVolumeLabel) {
                    NoVolume(0);
                } else {
                    Fault(end, "the tape ends without its end-of-tape marks");
                }
                break;
            case State::Headers:
            case State::Data:
            case State::Trailer:
                Fault(end, "the tape ends inside file " + std::to_string(m_file) + " (its trailer is missing)");
                break;
            case State::BetweenFiles:
                Fault(end, "the tape ends without its end-of-tape marks");
                break;
            case State::Ended:
                break;
        }
    }

    // Valid only once StartFile has begun a file, which holds in Headers, Data and Trailer, the
    // states whose code calls it.
    TapeFileInfo& Current() { return m_report.OpenFile(); }

    // Labels hold printable ASCII only (0x20 to 0x7E), but for the columns
    // that belong to the writing system (HDR2's 16-50, HDR3's and HDR4's
    // 5-80), which hold what it puts there: noted once a tape.
    void CheckLabelBytes(std::uint64_t offset, const std::string& label)
    {
        const auto unprintable = [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte > 0x7E;
        };
        const auto bad = std::find_if(label.begin(), label.end(), unprintable);
        if (bad == label.end()) {
            return;
        }
        // Column of the first odd byte wherever it lies; the note below quotes it, while the fault
        // quotes the first one outside the system's columns.
        const auto column = static_cast<std::size_t>(bad - label.begin()) + 1;
        const char number = label.size() > 3 ? label[3] : ' ';
        // Chosen by the label's fourth character alone, so EOF2 gets the same columns as HDR2. For
        // the other numbers there are no such columns and an unprintable byte anywhere is a fault.
        const LabelField* systemUse = number == '2'                    ? &hdr2::kSystemUse
                                      : number == '3' || number == '4' ? &hdr3::kSystemUse
                                                                       : nullptr;
        const auto inSystemUse = [&](std::size_t at) {
            return systemUse != nullptr && at >= systemUse->Column && at < systemUse->Column + systemUse->Width;
        };
        // The lambda takes its character by reference because the column is worked out from its
        // address within the label. A copy would give a meaningless distance.
        const auto outside = std::find_if(label.begin(), label.end(), [&](const char& c) {
            return unprintable(c) && !inSystemUse(static_cast<std::size_t>(&c - label.data()) + 1);
        });
        if (outside != label.end()) {
            // Faults are given for each label, the note below once a tape. When the note is
            // reached an odd byte exists and none lies outside the system's columns, so systemUse
            // is not null there.
            Fault(offset, "label " + label.substr(0, 4) + " holds a byte no label may hold (column " +
                              std::to_string(outside - label.begin() + 1) + ")");
        } else if (!m_notedSystemUse) {
            m_notedSystemUse = true;
            Note(offset, "label " + label.substr(0, 4) + " holds bytes other than printable ASCII in the columns " +
                             std::to_string(systemUse->Column) + "-" +
                             std::to_string(systemUse->Column + systemUse->Width - 1) +
                             " that belong to the system that wrote it (from column " + std::to_string(column) + ")");
        }
    }

    // Stamped with m_file, the file begun last. Between files a fault is therefore charged to the
    // file before, and ahead of the first file to index 0.
    void Fault(std::uint64_t offset, std::string message) { m_report.AddFault(offset, m_file, std::move(message)); }
    void NoVolume(std::uint64_t offset)
    {
        if (!m_noVolumeReported) {
            m_noVolumeReported = true;
            Fault(offset, "the tape does not begin with VOL1");
        }
    }
    void Note(std::uint64_t offset, std::string message) { m_report.AddNote(offset, m_file, std::move(message)); }

    // Begins a file at its HDR1 and clears what the last one left. Inside this method hdr1:: still
    // names the namespace in spite of the parameter hdr1, since lookup before :: passes over
    // variables.
    void StartFile(std::uint64_t offset, const std::string& hdr1)
    {
        TapeFileInfo file;

        file.Offset = offset;
        file.Identifier = TrimRight(Field(hdr1, hdr1::kFileId));
        file.SystemCode = TrimRight(Field(hdr1, hdr1::kSystemCode));
        file.CreatedField = Field(hdr1, hdr1::kCreated);
        file.Sequence = Field(hdr1, hdr1::kSequenceNumber);
        file.Created = LabelDateText(Field(hdr1, hdr1::kCreated));
        file.Expires = LabelDateText(Field(hdr1, hdr1::kExpires));
        // The file must be begun before the note below: BeginFile gives the index the note is
        // stamped with, and Current() then returns this file.
        m_file = m_report.BeginFile(std::move(file)).Index;
        m_hdr1 = hdr1;
        // The file-set identifier is the serial of the set's first volume.
        // RT-11 writes RT11A there whatever the serial is (INIT/VOLUMEID).
        const std::string fileSet = TrimRight(Field(hdr1, hdr1::kFileSetId));
        if (m_report.HasVolumeLabel && fileSet != m_report.VolumeId) {
            Note(offset, "file-set identifier " + (fileSet.empty() ? std::string("(blank)") : fileSet) +
                             " is not the volume serial " +
                             (m_report.VolumeId.empty() ? std::string("(blank)") : m_report.VolumeId) +
                             (Current().SystemCode == "DECRT11A" && fileSet == "RT11A" ? ", as RT-11 writes it" : ""));
        }
        // An empty m_hdr2 is the sign of a file without HDR2, read at the mark after the headers
        // and again at EOF2. Left uncleared, it would compare this file's EOF2 with the HDR2 of
        // the file before.
        m_hdr2.clear();
        m_blocks = 0;
        m_owner.FileBegins();
        m_pending = false;
        m_sawEof1 = m_sawEof2 = false;
        m_state = State::Headers;
    }

    void Record(std::uint64_t offset, std::span<const std::uint8_t> data)
    {
        if (m_state == State::Data) {
            Block(offset, data);  // the common case, and a label here is data too
            return;
        }
        LabelRecord(offset, data);
    }

    // A record outside a file's data: kept out of line, so that the path of
    // data blocks stays short.
    [[gnu::noinline]] void LabelRecord(std::uint64_t offset, std::span<const std::uint8_t> data)
    {
        // The text stays empty for a record that is no label. The branches below that cut fields
        // out of it first test that the record is one.
        const std::string text = IsLabel(data) ? std::string(data.begin(), data.end()) : std::string();
        if (!text.empty() && m_state != State::Data) {
            CheckLabelBytes(offset, text);
        }
        switch (m_state) {
            case State::Start:
                // The record in hand has been tallied already, so a count of 1 means it is the
                // first on the tape.
                if (!m_report.HasVolumeLabel && m_report.Records == 1) {
                    if (IsLabel(data, "VOL", '1')) {
                        Volume(offset, text);
                        return;
                    }
                    // A first record that begins with a VOL1 label and goes
                    // on (a Prime tape's boot code follows its label): the
                    // label is read as it is.
                    if (data.size() > kLabelLength && IsLabel(data.first(kLabelLength), "VOL", '1')) {
                        // With 80-byte labels, a first record of 512 bytes is noted as having 432
                        // bytes more. The label is cut out and its bytes checked here, as the text
                        // taken above stands for the whole record.
                        Note(offset, "the first record is " + std::to_string(data.size()) +
                                         " bytes: a VOL1 label, then " + std::to_string(data.size() - kLabelLength) +
                                         " bytes more than a label holds (not read)");
                        const std::string label(data.begin(), data.begin() + kLabelLength);
                        CheckLabelBytes(offset, label);
                        Volume(offset, label);
                        return;
                    }
                    // After this fault the record goes on to the case below, so a tape that begins
                    // with HDR1 still has its files checked.
                    NoVolume(offset);
                }
                [[fallthrough]];
            case State::BetweenFiles:
                if (IsLabel(data, "HDR", '1')) {
                    StartFile(offset, text);
                } else if (IsLabel(data, "VOL")) {
                    if (m_state == State::BetweenFiles) {
                        Note(offset,
                             "VOL1 after a completed file: the volume was started over here (after an abort: the "
                             "file before it may have been cut short)");
                    }
                    Volume(offset, text);
                } else if (IsLabel(data)) {
                    Note(offset, "label " + text.substr(0, 4) + " outside a file");
                } else {
                    // The state stays as it is, so each further stray record gives its own fault
                    // until a HDR1 begins a file.
                    Fault(offset, "data record where a HDR1 label was expected");
                }
                return;
            case State::Headers:
                if (IsLabel(data, "HDR", '2')) {
                    Header2(offset, text);
                } else if (IsLabel(data, "HDR", '3')) {
                    Current().HasHdr3 = true;
                    Current().Hdr3 = TrimRight(Field(text, hdr3::kSystemUse));
                } else if (IsLabel(data, "HDR", '4')) {
                    // The rest of a long name: VMS keeps the first 17 characters in HDR1.
                    if (Current().Identifier.size() == hdr1::kFileId.Width) {
                        Current().Identifier += TrimRight(Field(text, hdr4::kFileIdContinuation));
                    }
                } else if (IsLabel(data, "HDR") || IsLabel(data, "UHL")) {
                    // HDR3 to HDR9 and user labels carry nothing this check needs.
                } else {
                    Fault(offset, "data record among the header labels (tape mark missing after them)");
                    // Moves on as if the missing mark had been there, and takes this record as the
                    // first data block. The next mark then ends the data as usual.
                    m_state = State::Data;
                    Block(offset, data);
                }
                return;
            case State::Data:
                return;  // taken before the labels are looked at
            case State::Trailer:
                Trailer(offset, data, text);
                return;
            case State::Ended:
                Fault(offset, "data after the end of the tape");
                return;
        }
    }

    void TapeMark(std::uint64_t offset)
    {
        switch (m_state) {
            case State::Start:
                // A volume with no files: VOL1, then two marks in a row. The first leaves the
                // state at Start and the second ends the tape. With marks at offsets 88 and 92,
                // appending starts at 88, over the first mark.
                if (m_report.HasVolumeLabel && m_previousWasMark) {
                    m_state = State::Ended;
                    m_report.EndOfTape = true;
                    m_report.AppendAt = m_previousMark;
                } else if (!m_report.HasVolumeLabel && m_report.TapeMarks == 1 && m_report.Records == 0) {
                    NoVolume(offset);
                }
                break;
            case State::Headers:
                if (m_hdr2.empty()) {
                    Note(offset, "no HDR2 label: block and record lengths are not known");
                }
                // Done at the mark and not at HDR1, because HDR4 may have lengthened the name in
                // between. emplace keeps the earlier entry, so a third file of the same name is
                // still reported against the first.
                if (const auto [earlier, added] = m_identifiers.emplace(Current().Identifier, m_file); !added) {
                    Note(Current().Offset, "file identifier " + Current().Identifier + " is that of file " +
                                               std::to_string(earlier->second) +
                                               " too: a guest copying by name keeps only one of them");
                }
                m_state = State::Data;
                break;
            // A mark straight after the one that closed the headers is a file with no blocks, not
            // the end of the tape: it only leads on to the trailer.
            case State::Data:
                EndOfData();
                m_state = State::Trailer;
                break;
            case State::Trailer:
                if (!m_sawEof1) {
                    Fault(offset, "EOF1 label missing");
                }
                // Complete tells that a mark closed the trailer, not that its labels were right:
                // it is set after a missing EOF1 too.
                Current().Complete = true;
                m_state = State::BetweenFiles;
                break;
            case State::BetweenFiles:
                m_state = State::Ended;
                m_report.EndOfTape = true;
                // Here the mark before closed the last file's trailer and must stay, so a new file
                // goes over this second mark.
                m_report.AppendAt = offset;
                break;
            case State::Ended:
                break;
        }
        // Set after the switch, since the Start case asks about the item before this mark and
        // needs that mark's offset.
        m_previousWasMark = true;
        m_previousMark = offset;
    }

    // Also runs for a volume label met further on. It returns to Start with index 0 and an empty
    // list of names, so identifiers are compared only within the volume just begun.
    void Volume(std::uint64_t offset, const std::string& vol1)
    {
        m_report.HasVolumeLabel = true;
        m_report.VolumeId = TrimRight(Field(vol1, vol1::kVolumeId));
        m_report.Owner = TrimRight(Field(vol1, vol1::kOwnerId));
        m_report.LabelStandard = Field(vol1, vol1::kLabelStandard);
        m_identifiers.clear();
        // Called after the report's volume fields are filled, because the hook reads them: the
        // ANSI one looks at LabelStandard.
        m_owner.VolumeFields(offset, vol1);
        m_file = 0;
        m_state = State::Start;
        m_previousWasMark = false;
    }

    void Header2(std::uint64_t offset, const std::string& hdr2)
    {
        // Kept whole for the comparison with EOF2.
        m_hdr2 = hdr2;
        TapeFileInfo& file = Current();
        file.RecordFormat = hdr2[4];
        file.HasHdr2 = true;
        file.CarriageControl = Field(hdr2, hdr2::kCarriageControl)[0];
        file.BlockLength = Number(hdr2, hdr2::kBlockLength);
        file.RecordLength = Number(hdr2, hdr2::kRecordLength);
        // The hook comes after the ANSI fields are stored, so a family can replace them. When it
        // returns true, the note on the format is left out.
        if (m_owner.Header2Fields(file, hdr2)) {
            return;  // the family checks its record format's blocks itself
        }
        if (file.RecordFormat != 'F' && file.RecordFormat != 'D') {
            Note(offset, "record format " + std::string(1, file.RecordFormat) +
                             ": blocks are not checked against the record length");
        }
    }

    // A data block is judged once the next item shows whether it was the
    // file's last one.
    [[gnu::always_inline]] void Block(std::uint64_t offset, std::span<const std::uint8_t> data)
    {
        // The block before must be judged first: the pending fields it is judged by are
        // overwritten below. Another block having come shows that it was not the last.
        if (m_pending) {
            JudgeBlock(false);
        }
        TapeFileInfo& file = Current();
        ++m_blocks;
        ++file.DataBlocks;
        if (m_blocks == 1 && file.RecordFormat == 'F' && file.RecordLength == 0) {
            Fault(offset, "record format F with record length 0: no record of the file can be whole");
        }
        file.DataBytes += data.size();
        if (m_blocks == 1 || data.size() < file.SmallestBlock) {
            file.SmallestBlock = data.size();
        }
        // Strictly greater, so among blocks of equal size the offset kept is that of the first.
        if (data.size() > file.LargestBlock) {
            file.LargestBlock = data.size();
            file.LargestBlockOffset = offset;
        }
        // Faults in a block's contents are given at once, while those of its length wait for the
        // next item.
        if (file.RecordFormat == 'D' || file.RecordFormat == 'V') {
            m_owner.FormatBlock(offset, data, file);
        }
        m_pending = true;
        m_pendingOffset = offset;
        m_pendingLength = data.size();
        m_pendingTail = 0;
        m_pendingTailIsFill = false;
        // A record length of 0 is kept out of the division below.
        if (file.RecordFormat == 'F' && file.RecordLength > 0) {
            // Blocks of a file are nearly all of one length: the division is
            // done again only when the length changes.
            if (data.size() != m_tailOfLength || file.RecordLength != m_tailOfRecordLength) {
                m_tailOfLength = data.size();
                m_tailOfRecordLength = file.RecordLength;
                m_tail = data.size() % file.RecordLength;
            }
            m_pendingTail = m_tail;
            // Looked at now because only numbers are kept for the later judgement, not the block's
            // bytes. The fill counts only if the whole tail is '^'.
            m_pendingTailIsFill = m_tail == 0 || std::all_of(data.end() - static_cast<std::ptrdiff_t>(m_tail),
                                                             data.end(), [](std::uint8_t b) { return b == '^'; });
        }
    }

    // A format D block: records led by their length in four digits, and
    // '^' after the last.
    void VariableRecords(std::uint64_t offset, std::span<const std::uint8_t> data, const TapeFileInfo& file)
    {
        std::size_t at = 0;
        while (at < data.size() && data[at] != '^') {
            const std::optional<std::size_t> found = VariableRecordLength(data, at);
            if (!found) {
                Fault(offset + at, "format D record at byte " + std::to_string(at) +
                                       " of its block does not begin with a 4-digit length");
                // Without a length the start of the next record is unknown, so the rest of the
                // block is not looked at.
                return;
            }
            const std::size_t length = *found;
            // Refusing lengths under 4 also makes sure the loop moves on: a length of 0 would
            // leave it at the same byte for good.
            if (length < 4 || at + length > data.size()) {
                Fault(offset + at, "format D record of length " + std::to_string(length) + " at byte " +
                                       std::to_string(at) + " does not fit its block");
                return;
            }
            // This fault does not end the walk, as the length still leads to the next record. A
            // record length of 0 means there is none to compare with.
            if (file.RecordLength > 0 && length > file.RecordLength) {
                Fault(offset + at, "format D record of " + std::to_string(length) +
                                       " bytes is longer than the record length " + std::to_string(file.RecordLength));
            }
            at += length;
        }
        // A block that ends exactly with a record leaves nothing to test, and all_of is then true.
        if (!std::all_of(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(),
                         [](std::uint8_t b) { return b == '^'; })) {
            Fault(offset + at, "format D block: bytes after '^' fill");
        }
    }

    void JudgeBlock(bool last)
    {
        m_pending = false;
        const TapeFileInfo& file = Current();
        // A block length of 0, from a missing HDR2 or an unreadable field, means no limit is
        // known.
        const bool tooLong = file.BlockLength > 0 && m_pendingLength > file.BlockLength;
        // With records of 80, a block of 1000 bytes holds 12 whole ones and 40 bytes over. If
        // those are all '^' it passes as the file's last block; anywhere earlier it is a fault.
        const bool brokenRecord = m_pendingTail != 0 && !(last && m_pendingTailIsFill);
        if (tooLong || brokenRecord) [[unlikely]] {
            BlockFaults(file, tooLong, brokenRecord);
        }
    }

    // Kept apart from the check above, which runs for every block.
    [[gnu::noinline]] void BlockFaults(const TapeFileInfo& file, bool tooLong, bool brokenRecord)
    {
        if (tooLong) {
            Fault(m_pendingOffset, "block of " + std::to_string(m_pendingLength) +
                                       " bytes is longer than the block length " + std::to_string(file.BlockLength));
        }
        if (brokenRecord) {
            Fault(m_pendingOffset, "block of " + std::to_string(m_pendingLength) +
                                       " bytes is not a whole number of records of " +
                                       std::to_string(file.RecordLength));
        }
    }

    void EndOfData()
    {
        // Nothing is pending in a file without blocks. Otherwise the last block is judged before
        // the hook hears that the data has ended.
        if (m_pending) {
            JudgeBlock(true);
        }
        m_owner.DataEnds();
    }

    void Trailer(std::uint64_t offset, std::span<const std::uint8_t> data, const std::string& text)
    {
        TapeFileInfo& file = Current();
        if (IsLabel(data, "EOF", '1')) {
            m_sawEof1 = true;
            // EOF1 has the layout of HDR1, so the same field description serves both. The
            // comparison below leaves out this field, the one meant to differ.
            file.Eof1BlockCount = Field(text, hdr1::kBlockCount);
            if (!SameApartFrom(text, m_hdr1, hdr1::kBlockCount)) {
                Fault(offset, "EOF1 differs from its HDR1");
            }
            // Tested for digits first, since an unreadable count would come back from Number as 0
            // and pass for that of an empty file. The count has six digits and wraps: a file of
            // 1000002 blocks matches 000002, hence the remainder by 1000000.
            if (!Digits(file.Eof1BlockCount)) {
                Fault(offset, "EOF1 block count '" + file.Eof1BlockCount + "' is not a number");
            } else if (Number(text, hdr1::kBlockCount) != m_blocks % 1000000) {
                Fault(offset,
                      "EOF1 counts " + file.Eof1BlockCount + " blocks, the file has " + std::to_string(m_blocks));
            }
        } else if (IsLabel(data, "EOF", '2')) {
            m_sawEof2 = true;
            if (m_hdr2.empty()) {
                Note(offset, "EOF2 without HDR2");
            } else if (!SameApartFrom(text, m_hdr2, kLabelId)) {
                Fault(offset, "EOF2 differs from its HDR2");
            }
        } else if (IsLabel(data, "EOV")) {
            Note(offset, "end-of-volume labels: the file goes on in another volume");
        } else if (!IsLabel(data, "EOF") && !IsLabel(data, "UTL")) {
            Fault(offset, "data record where the trailer labels were expected");
        }
    }

    TapeReport& m_report;
    State m_state = State::Start;
    int m_file = 0;
    std::string m_hdr1;
    std::string m_hdr2;
    // Counts damaged blocks as well, so it can exceed the file's DataBlocks; this is the number
    // EOF1 is held against.
    std::uint64_t m_blocks = 0;
    bool m_sawEof1 = false;
    bool m_sawEof2 = false;
    // While true, the m_pending fields describe the last block taken and not yet judged.
    bool m_pending = false;
    std::uint64_t m_pendingOffset = 0;
    std::size_t m_pendingLength = 0;
    std::size_t m_pendingTail = 0;   // bytes after its last whole record, in format F
    std::size_t m_tailOfLength = 0;  // the last division done: this length by that record length
    std::size_t m_tailOfRecordLength = 0;
    std::size_t m_tail = 0;
    bool m_pendingTailIsFill = false;
    bool m_previousWasMark = false;
    std::uint64_t m_previousMark = 0;  // the offset of the last tape mark
    bool m_noVolumeReported = false;
    LabelledExaminer& m_owner;
    std::string m_converted;                   // the label in hand, as the ANSI layout's bytes
    bool m_notedSystemUse = false;             // bytes in a label's system-use columns were noted
    std::map<std::string, int> m_identifiers;  // of the files on the volume, with their index

public:
    // Called after each item: a tape mark is only "in a row" with the one
    // right before it.
    void Track(const TapeItem& item)
    {
        // Runs after Feed for every item, including those TallyItem kept from the state machine,
        // so such an item between two marks also stops them counting as a row.
        if (item.Kind != ItemKind::TapeMark) {
            m_previousWasMark = false;
        }
    }
};

// The examiner is still being built when it hands itself over, so the constructor of Checks may
// only store the reference and must not call a hook.
LabelledExaminer::LabelledExaminer(TapeReport& report) : m_checks(std::make_unique<Checks>(*this, report)) {}

// Defined here because unique_ptr needs the complete Checks to delete it, and that class is
// defined only in this file.
LabelledExaminer::~LabelledExaminer() = default;

void LabelledExaminer::Feed(const TapeItem& item, std::span<const std::uint8_t> data)
{
    m_checks->Feed(item, data);
    m_checks->Track(item);
}

// Goes through Feed like any other mark, so it moves the state and counts toward two in a row.
void LabelledExaminer::LeadingMark(const TapeItem& mark)
{
    Feed(mark, {});
}

bool LabelledExaminer::InData() const
{
    return m_checks->InData();
}

void LabelledExaminer::DataBlocks(std::span<const RecordInView> blocks)
{
    m_checks->DataBlocks(blocks);
}

void LabelledExaminer::Finish(std::uint64_t end)
{
    m_checks->Finish(end);
}

// A family that returns true leaves in the string the bytes to be read in place of the record's
// own; the flag tells whether the state is still Start.
bool LabelledExaminer::ConvertLabel(std::span<const std::uint8_t> /*data*/, bool /*first*/, std::string& /*converted*/)
{
    return false;  // ANSI labels are the layout's own bytes
}

void LabelledExaminer::VolumeFields(std::uint64_t offset, const std::string& vol1)
{
    // Volume is called for other VOL labels too, so the number is tested here. The column is
    // stored untrimmed, which is why a blank one equals a single space.
    if (vol1.compare(0, 4, "VOL1") == 0 && Report().LabelStandard == " ") {
        Fault(offset,
              "VOL1 column 80 (label-standard version) is blank: some systems refuse to mount such a "
              "volume");
    }
}

bool LabelledExaminer::Header2Fields(TapeFileInfo& /*file*/, const std::string& /*hdr2*/)
{
    // False lets Header2 go on with the ANSI check of the record format.
    return false;
}

void LabelledExaminer::FormatBlock(std::uint64_t offset, std::span<const std::uint8_t> data, const TapeFileInfo& file)
{
    // Format V blocks reach this hook as well; the ANSI examiner passes over them and leaves them
    // to families that override it.
    if (file.RecordFormat == 'D') {
        m_checks->VariableRecords(offset, data, file);
    }
}

// Goes through Checks so that a family's faults carry the index of the current file.
void LabelledExaminer::Fault(std::uint64_t offset, std::string message)
{
    m_checks->Fault(offset, std::move(message));
}

void LabelledExaminer::Note(std::uint64_t offset, std::string message)
{
    m_checks->Note(offset, std::move(message));
}

TapeReport& LabelledExaminer::Report()
{
    return m_checks->m_report;
}

std::unique_ptr<FormExaminer> MakeLabelledExaminer(TapeReport& report)
{
    return std::make_unique<LabelledExaminer>(report);
}

}  // namespace reelwright
