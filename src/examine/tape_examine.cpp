#include "examine/tape_examine.hpp"

#include "examine/dos11_examine.hpp"
#include "examine/unlabelled_examine.hpp"
#include "format/dos11.hpp"
#include "format/ebcdic.hpp"
#include "format/ibm_variable.hpp"
#include "format/labels.hpp"
#include "platform/clock.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>

namespace reelwright {

namespace {

std::string Field(const std::string& label, const LabelField& field)
{
    return std::string(FieldText(label, field));
}

std::string TrimRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

bool Digits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint32_t Number(const std::string& label, const LabelField& field)
{
    return static_cast<std::uint32_t>(FieldNumber(label, field).value_or(0));
}

// The label kinds this check tells apart: "HDR" with its number ('1').
bool IsLabel(std::span<const std::uint8_t> data, std::string_view kind, char number)
{
    return reelwright::IsLabel(data, kind) && data[3] == static_cast<std::uint8_t>(number);
}

bool IsLabel(std::span<const std::uint8_t> data, std::string_view kind)
{
    return reelwright::IsLabel(data, kind);
}

bool IsLabel(std::span<const std::uint8_t> data)
{
    return IsAnyLabel(data);
}

bool SameApartFrom(const std::string& a, const std::string& b, const LabelField& field)
{
    const std::size_t firstColumn = field.Column;
    const std::size_t width = field.Width;
    for (std::size_t i = 0; i < kLabelLength; ++i) {
        const bool skipped = i < 4 || (i >= firstColumn - 1 && i < firstColumn - 1 + width);
        if (!skipped && a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

enum class State { Start, Headers, Data, Trailer, BetweenFiles, Ended };

class Examiner {
public:
    explicit Examiner(TapeReport& report) : m_report(report) {}

    void Feed(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        if (item.Kind == ItemKind::Damaged && m_state == State::Data) {
            ++m_blocks;  // a block passed over (its record unreadable) still counts in EOF1
        }
        if (!TallyItem(m_report, item, m_file)) {
            return;
        }
        if (item.Kind == ItemKind::TapeMark) {
            TapeMark(item.Offset);
        } else if (m_ibm && m_state != State::Data && IsEbcdicLabel(data, m_state == State::Start)) {
            // An IBM label, read as the ANSI label its layout matches.
            m_converted = EbcdicAsLatin1(data);
            Record(item.Offset, {reinterpret_cast<const std::uint8_t*>(m_converted.data()), m_converted.size()});
        } else {
            Record(item.Offset, data);
        }
    }

    // Whether the next records are a file's data blocks, which DataBlock
    // takes as Feed would (records with no error flag).
    [[nodiscard]] bool InData() const { return m_state == State::Data; }
    void DataBlock(std::uint64_t offset, std::span<const std::uint8_t> data)
    {
        ++m_report.Records;
        Block(offset, data);
        m_previousWasMark = false;
    }

    // The tape's labels are IBM's, in EBCDIC.
    void SetIbm()
    {
        m_ibm = true;
        m_report.Form = TapeForm::Ibm;
    }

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

private:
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
        const auto column = static_cast<std::size_t>(bad - label.begin()) + 1;
        const char number = label.size() > 3 ? label[3] : ' ';
        const LabelField* systemUse = number == '2'                    ? &hdr2::kSystemUse
                                      : number == '3' || number == '4' ? &hdr3::kSystemUse
                                                                       : nullptr;
        const auto inSystemUse = [&](std::size_t at) {
            return systemUse != nullptr && at >= systemUse->Column && at < systemUse->Column + systemUse->Width;
        };
        const auto outside = std::find_if(label.begin(), label.end(), [&](const char& c) {
            return unprintable(c) && !inSystemUse(static_cast<std::size_t>(&c - label.data()) + 1);
        });
        if (outside != label.end()) {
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

    void Fault(std::uint64_t offset, std::string message) { m_report.AddFault(offset, m_file, std::move(message)); }
    void NoVolume(std::uint64_t offset)
    {
        if (!m_noVolumeReported) {
            m_noVolumeReported = true;
            Fault(offset, "the tape does not begin with VOL1");
        }
    }
    void Note(std::uint64_t offset, std::string message) { m_report.AddNote(offset, m_file, std::move(message)); }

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
        m_hdr2.clear();
        m_blocks = 0;
        m_variableFaulted = false;
        m_segments.Reset();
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
        const std::string text = IsLabel(data) ? std::string(data.begin(), data.end()) : std::string();
        if (!text.empty() && m_state != State::Data) {
            CheckLabelBytes(offset, text);
        }
        switch (m_state) {
            case State::Start:
                if (!m_report.HasVolumeLabel && m_report.Records == 1) {
                    if (IsLabel(data, "VOL", '1')) {
                        Volume(offset, text);
                        return;
                    }
                    // A first record that begins with a VOL1 label and goes
                    // on (a Prime tape's boot code follows its label): the
                    // label is read as it is.
                    if (data.size() > kLabelLength && IsLabel(data.first(kLabelLength), "VOL", '1')) {
                        Note(offset, "the first record is " + std::to_string(data.size()) +
                                         " bytes: a VOL1 label, then " + std::to_string(data.size() - kLabelLength) +
                                         " bytes more than a label holds (not read)");
                        const std::string label(data.begin(), data.begin() + kLabelLength);
                        CheckLabelBytes(offset, label);
                        Volume(offset, label);
                        return;
                    }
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
                if (const auto [earlier, added] = m_identifiers.emplace(Current().Identifier, m_file); !added) {
                    Note(Current().Offset, "file identifier " + Current().Identifier + " is that of file " +
                                               std::to_string(earlier->second) +
                                               " too: a guest copying by name keeps only one of them");
                }
                m_state = State::Data;
                break;
            case State::Data:
                EndOfData();
                m_state = State::Trailer;
                break;
            case State::Trailer:
                if (!m_sawEof1) {
                    Fault(offset, "EOF1 label missing");
                }
                Current().Complete = true;
                m_state = State::BetweenFiles;
                break;
            case State::BetweenFiles:
                m_state = State::Ended;
                m_report.EndOfTape = true;
                m_report.AppendAt = offset;
                break;
            case State::Ended:
                break;
        }
        m_previousWasMark = true;
        m_previousMark = offset;
    }

    void Volume(std::uint64_t offset, const std::string& vol1)
    {
        m_report.HasVolumeLabel = true;
        m_report.VolumeId = TrimRight(Field(vol1, vol1::kVolumeId));
        m_report.Owner = TrimRight(Field(vol1, vol1::kOwnerId));
        m_report.LabelStandard = Field(vol1, vol1::kLabelStandard);
        m_identifiers.clear();
        if (m_ibm) {
            // IBM's VOL1 names its owner in columns 42-51 and has no
            // label-standard version.
            std::string owner = TrimRight(Field(vol1, ibm::kOwner));
            owner.erase(0, owner.find_first_not_of(' '));
            m_report.Owner = owner;
            m_report.LabelStandard.clear();
        } else if (vol1.compare(0, 4, "VOL1") == 0 && m_report.LabelStandard == " ") {
            Fault(offset,
                  "VOL1 column 80 (label-standard version) is blank: some systems refuse to mount such a "
                  "volume");
        }
        m_file = 0;
        m_state = State::Start;
        m_previousWasMark = false;
    }

    void Header2(std::uint64_t offset, const std::string& hdr2)
    {
        m_hdr2 = hdr2;
        TapeFileInfo& file = Current();
        file.RecordFormat = hdr2[4];
        file.HasHdr2 = true;
        file.CarriageControl = Field(hdr2, hdr2::kCarriageControl)[0];
        file.BlockLength = Number(hdr2, hdr2::kBlockLength);
        file.RecordLength = Number(hdr2, hdr2::kRecordLength);
        if (m_ibm) {
            file.BlockAttribute = Field(hdr2, ibm::kBlockAttribute)[0];
        }
        if (m_ibm && file.RecordFormat == 'V') {
            return;  // its blocks tell their records' lengths: checked block by block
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
        if (data.size() > file.LargestBlock) {
            file.LargestBlock = data.size();
            file.LargestBlockOffset = offset;
        }
        if (file.RecordFormat == 'D' && !m_ibm) {
            VariableRecords(offset, data, file);
        } else if (file.RecordFormat == 'V' && m_ibm) {
            IbmVariableRecords(offset, data);
        }
        m_pending = true;
        m_pendingOffset = offset;
        m_pendingLength = data.size();
        m_pendingTail = 0;
        m_pendingTailIsFill = false;
        if (file.RecordFormat == 'F' && file.RecordLength > 0) {
            // Blocks of a file are nearly all of one length: the division is
            // done again only when the length changes.
            if (data.size() != m_tailOfLength || file.RecordLength != m_tailOfRecordLength) {
                m_tailOfLength = data.size();
                m_tailOfRecordLength = file.RecordLength;
                m_tail = data.size() % file.RecordLength;
            }
            m_pendingTail = m_tail;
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
                return;
            }
            const std::size_t length = *found;
            if (length < 4 || at + length > data.size()) {
                Fault(offset + at, "format D record of length " + std::to_string(length) + " at byte " +
                                       std::to_string(at) + " does not fit its block");
                return;
            }
            if (file.RecordLength > 0 && length > file.RecordLength) {
                Fault(offset + at, "format D record of " + std::to_string(length) +
                                       " bytes is longer than the record length " + std::to_string(file.RecordLength));
            }
            at += length;
        }
        if (!std::all_of(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(),
                         [](std::uint8_t b) { return b == '^'; })) {
            Fault(offset + at, "format D block: bytes after '^' fill");
        }
    }

    // An IBM format V block (format/ibm_variable.hpp): its descriptor words,
    // and the order of its spanned records' segments, which may run on
    // from block to block. One fault per file at most: a broken block
    // seldom comes alone.
    void IbmVariableRecords(std::uint64_t offset, std::span<const std::uint8_t> data)
    {
        if (m_variableFaulted) {
            return;
        }
        std::string problem;
        std::size_t stopped = 0;
        std::string walked = ibm::WalkVariableBlock(
            data,
            [&](ibm::Segment segment, std::span<const std::uint8_t> record) {
                if (segment == ibm::Segment::First && !m_segments.Open()) {
                    m_spannedOffset = offset;
                    m_joined = 0;
                }
                if (std::string misplaced = m_segments.Take(segment); problem.empty() && !misplaced.empty()) {
                    problem = std::move(misplaced);
                }
                m_joined += record.size();
                const std::size_t limit = ibm::JoinedLimit(Current().RecordLength);
                if (segment != ibm::Segment::Whole && m_joined > limit && problem.empty()) {
                    problem = "a spanned record longer than " + std::to_string(limit) +
                              " bytes, the most its record length allows";
                }
            },
            stopped);
        if (!walked.empty()) {
            problem = std::move(walked);
        }
        if (!problem.empty()) {
            m_variableFaulted = true;
            Fault(offset, problem + " (the file's other blocks are not checked)");
        }
    }

    // The file's data ends: a spanned record begun in it must have ended.
    void EndOfVariableRecords()
    {
        if (m_segments.Open() && !m_variableFaulted) {
            Fault(m_spannedOffset, ibm::kSpannedNeverEnded);
        }
        m_segments.Reset();
    }

    void JudgeBlock(bool last)
    {
        m_pending = false;
        const TapeFileInfo& file = Current();
        const bool tooLong = file.BlockLength > 0 && m_pendingLength > file.BlockLength;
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
        if (m_pending) {
            JudgeBlock(true);
        }
        EndOfVariableRecords();
    }

    void Trailer(std::uint64_t offset, std::span<const std::uint8_t> data, const std::string& text)
    {
        TapeFileInfo& file = Current();
        if (IsLabel(data, "EOF", '1')) {
            m_sawEof1 = true;
            file.Eof1BlockCount = Field(text, hdr1::kBlockCount);
            if (!SameApartFrom(text, m_hdr1, hdr1::kBlockCount)) {
                Fault(offset, "EOF1 differs from its HDR1");
            }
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
    std::uint64_t m_blocks = 0;
    bool m_sawEof1 = false;
    bool m_sawEof2 = false;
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
    bool m_ibm = false;                        // IBM standard labels, in EBCDIC
    std::string m_converted;                   // the label in hand, out of EBCDIC
    bool m_notedSystemUse = false;             // bytes in a label's system-use columns were noted
    bool m_variableFaulted = false;            // a format V block of the file in hand was found broken
    ibm::SegmentOrder m_segments;              // of the file in hand's spanned records
    std::uint64_t m_spannedOffset = 0;         // the block where its open spanned record began
    std::uint64_t m_joined = 0;                // and the bytes of its segments so far
    std::map<std::string, int> m_identifiers;  // of the files on the volume, with their index

public:
    // Called after each item: a tape mark is only "in a row" with the one
    // right before it.
    void Track(const TapeItem& item)
    {
        if (item.Kind != ItemKind::TapeMark) {
            m_previousWasMark = false;
        }
    }
};

}  // namespace

TapeForm FormOfFirstRecord(std::span<const std::uint8_t> first)
{
    if (IsDos11Header(first)) {
        return TapeForm::Dos11;
    }
    if (IsEbcdicLabel(first, true) && EbcdicAsLatin1(first.first(4)) == "VOL1") {
        return TapeForm::Ibm;
    }
    if (IsAnyLabel(first) ||
        (first.size() > kLabelLength && reelwright::IsLabel(first.first(kLabelLength), std::string_view("VOL")))) {
        return TapeForm::Labelled;
    }
    return TapeForm::Unlabelled;
}

std::string LabelDateText(const std::string& field)
{
    const auto date = ParseLabelDate(field);
    if (!date) {
        return field;
    }
    return IsoDateText(*date);
}

namespace {

// Whether two messages are the same but for their figures.
bool SameButFigures(std::string_view a, std::string_view b)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            while (i < a.size() && digit(a[i])) {
                ++i;
            }
            while (j < b.size() && digit(b[j])) {
                ++j;
            }
        } else if (a[i++] != b[j++]) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

// Counts `message` as a repeat of a finding kept of the same file (the
// file's findings stand together at the end of the list), if there is one.
bool Repeated(std::vector<Finding>& kept, int file, const std::string& message)
{
    if (file == 0) {
        return false;
    }
    for (auto finding = kept.rbegin(); finding != kept.rend() && finding->File == file; ++finding) {
        if (SameButFigures(finding->Message, message)) {
            ++finding->Repeats;
            return true;
        }
    }
    return false;
}

}  // namespace

TapeFileInfo& TapeReport::BeginFile(TapeFileInfo file)
{
    CloseFile();
    file.Index = static_cast<int>(++FileCount);
    return m_open.emplace(std::move(file));
}

void TapeReport::CloseFile()
{
    if (!m_open) {
        return;
    }
    if (OnFile) {
        OnFile(*this, *m_open);
    }
    if (Files.size() < KeepFiles) {
        Files.push_back(std::move(*m_open));
    }
    m_open.reset();
}

void TapeReport::AddFault(std::uint64_t offset, int file, std::string message)
{
    if (Repeated(Faults, file, message)) {
        return;
    }
    if (++FaultCount <= kMaxFindings) {
        Faults.push_back({offset, file, std::move(message)});
    }
}

void TapeReport::AddNote(std::uint64_t offset, int file, std::string message)
{
    if (Repeated(Notes, file, message)) {
        return;
    }
    if (++NoteCount <= kMaxFindings) {
        Notes.push_back({offset, file, std::move(message)});
    }
}

bool TallyItem(TapeReport& report, const TapeItem& item, int file)
{
    switch (item.Kind) {
        case ItemKind::Damaged:
            report.AddFault(item.Offset, file, item.Problem);
            return false;
        case ItemKind::Trailing:
            report.AddNote(item.Offset, file,
                           "bytes after the end of the tape, not read as tape (" + item.Problem + ")");
            return false;
        case ItemKind::EraseGap:
            report.AddNote(item.Offset, file, "erase gap");
            return false;
        case ItemKind::HalfGap:
            report.AddNote(item.Offset, file, "half erase gap");
            return false;
        case ItemKind::EndOfMedium:
            report.AddNote(item.Offset, file, "end-of-medium marker");
            return false;
        case ItemKind::TapeMark:
            ++report.TapeMarks;
            return true;
        case ItemKind::Record:
            ++report.Records;
            if (item.ErrorFlag) {
                report.AddFault(item.Offset, file, "record marked bad (error flag set in its length word)");
            }
            return true;
    }
    return false;
}

namespace {

// The failure of a stream (a compressed image cut short or corrupt, a
// failed read), never taken for a shorter tape; or what is worth knowing
// of one read whole.
void ReportStreamEnd(TapeReport& report, const ByteSource& source, std::uint64_t end)
{
    if (const std::string failure = source.Failure(); !failure.empty()) {
        report.Faults.push_back({end, 0, "the image cannot be read to its end: " + failure});
        ++report.FaultCount;
    } else if (const std::string remark = source.Remark(); !remark.empty()) {
        report.AddNote(end, 0, remark);
    }
}

// The framing the tape was read in, and whether its odd records fit it.
void JudgeFraming(TapeReport& report, const TapeReader& reader, Framing framing, bool forced)
{
    report.ReadAs = framing;
    report.Unpadded = reader.SawUnpadded();
    report.Padded = reader.SawPadded();
    if (forced) {
        // The framing given is the framing read: odd records in the other
        // form of the SimH format do not fit it.
        if (framing == Framing::SimH && reader.SawUnpadded()) {
            report.AddFault(0, 0,
                            "odd-length records without the pad byte: not the SimH framing asked for, but E11's "
                            "(--framing e11 reads it; SimH attaches it with -F E11)");
        } else if (framing == Framing::E11 && reader.SawPadded()) {
            report.AddFault(0, 0,
                            "odd-length records with a pad byte: not the E11 framing asked for, but SimH's "
                            "(--framing simh reads it; a SimH attach with -F E11 misreads it)");
        }
    } else if (report.Unpadded && (framing == Framing::SimH || framing == Framing::E11)) {
        report.ReadAs = reader.SawPadded() ? Framing::SimH : Framing::E11;
        report.Notes.push_back({0, 0, "odd-length records without the pad byte (the E11 form of the SimH format)"});
        ++report.NoteCount;
    }
}

// An image no framing fits from its start, of which nothing was framed at
// all: no damaged tape of one framing, but bytes none of them frames. One
// fault says so (the failure of a stream stays beside it), and a note per
// framing where it stopped fitting.
void ReportNoFraming(TapeReport& report, const DetectedFraming& detected)
{
    if (detected.Fits || report.HasVolumeLabel || report.Empty || report.Records != 0 || report.TapeMarks != 0) {
        return;
    }
    std::vector<Finding> kept;
    std::copy_if(report.Faults.begin(), report.Faults.end(), std::back_inserter(kept),
                 [](const Finding& f) { return f.Message.rfind("the image cannot be read to its end", 0) == 0; });
    report.Faults = std::move(kept);
    report.FaultCount = report.Faults.size();
    report.AddFault(
        0, 0,
        "no framing this program reads fits the image (SimH, E11, TPC, AWS, HET, P7B): the notes say where each "
        "stopped fitting");
    report.FitsNoFraming = true;
    for (const FramingTrial& trial : detected.Misfits) {
        report.Notes.push_back(
            {trial.StoppedAt, 0,
             std::string("read as ") + FramingName(trial.Tried) + ", the image stops fitting here: " + trial.Problem});
        ++report.NoteCount;
    }
}

}  // namespace

namespace {

// The checks of each form, fed the items in turn. The first record tells
// the form: a tape that opens with a DOS-11 file header is read as a
// DOS-11 tape from there on, one whose first record is no label as a tape
// without labels, one with an EBCDIC VOL1 as an IBM tape. Gaps and markers
// before it go to the labelled check; tape marks before it wait for the form.
class FormsRead {
public:
    explicit FormsRead(TapeReport& report) : m_report(report), m_examiner(report) {}

    void Feed(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        if (m_dos11) {
            m_dos11->Feed(item, data);
        } else if (m_unlabelled) {
            m_unlabelled->Feed(item, data);
        } else if (m_formKnown) {
            Labelled(item, data);
        } else {
            BeforeTheForm(item, data);
        }
    }
    // Whether the next records are data blocks of a labelled file, which
    // DataBlock takes as Feed would take them one by one.
    [[nodiscard]] bool InLabelledData() const
    {
        return !m_dos11 && !m_unlabelled && m_formKnown && m_examiner.InData();
    }
    void DataBlock(std::uint64_t offset, std::span<const std::uint8_t> data) { m_examiner.DataBlock(offset, data); }
    // The image has no more items: marks still waiting go to the labelled check.
    void NoMoreItems() { ReplayMarks(); }
    void Finish(std::uint64_t end)
    {
        if (m_dos11) {
            m_dos11->Finish(end);
        } else if (m_unlabelled) {
            m_unlabelled->Finish(end);
        } else {
            m_examiner.Finish(end);
        }
    }

private:
    static constexpr std::size_t kMostLeadingMarks = 64;

    void Labelled(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        m_examiner.Feed(item, data);
        m_examiner.Track(item);
    }

    void BeforeTheForm(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        if (item.Kind == ItemKind::TapeMark && m_leadingMarks.size() < kMostLeadingMarks) {
            m_leadingMarks.push_back(item);
            return;
        }
        if (item.Kind != ItemKind::Record) {
            if (item.Kind == ItemKind::TapeMark) {
                ReplayMarks();  // so many marks and no record: no form to wait for
                m_formKnown = true;
            }
            Labelled(item, data);
            return;
        }
        m_formKnown = true;
        switch (FormOfFirstRecord(data)) {
            case TapeForm::Dos11:
                m_dos11.emplace(m_report);
                ReplayMarks();
                m_dos11->Feed(item, data);
                return;
            case TapeForm::Unlabelled:
                m_unlabelled.emplace(m_report);
                ReplayMarks();
                m_unlabelled->Feed(item, data);
                return;
            case TapeForm::Ibm:
                m_examiner.SetIbm();
                [[fallthrough]];
            case TapeForm::Labelled:
                ReplayMarks();
                Labelled(item, data);
                return;
        }
    }

    void ReplayMarks()
    {
        for (const TapeItem& mark : m_leadingMarks) {
            if (m_unlabelled) {
                TallyItem(m_report, mark, 0);
                m_unlabelled->LeadingMark(mark.Offset);
            } else if (m_dos11) {
                m_dos11->Feed(mark, {});
            } else {
                Labelled(mark, {});
            }
        }
        m_leadingMarks.clear();
    }

    TapeReport& m_report;
    Examiner m_examiner;
    std::optional<Dos11Examiner> m_dos11;
    std::optional<UnlabelledExaminer> m_unlabelled;
    std::vector<TapeItem> m_leadingMarks;
    bool m_formKnown = false;
};

}  // namespace

TapeReport ExamineTape(const ByteSource& source, const ExamineOptions& options)
{
    const std::function<bool()>& interrupted = options.Interrupted;
    const std::function<void(std::uint64_t)>& progress = options.Progress;
    std::optional<Framing> framing = options.ReadAs;
    TapeReport report;
    report.KeepFiles = options.KeepFiles;
    report.OnFile = options.OnFile;
    report.Compression = options.Compression;
    DetectedFraming detected;
    const bool forced = framing.has_value();
    if (!framing) {
        detected = DetectFraming(source);
        framing = detected.Found;
    }
    report.ReadAs = *framing;  // as far as the bytes read so far tell it: judged again at the end
    FormsRead forms(report);
    TapeReader reader(source, *framing);
    TapeItem item;
    std::uint32_t sinceAsked = 0;
    constexpr std::uint32_t kItemsPerQuestion = 1024;
    // Whether the reading is to end now; tells the progress on the way.
    const auto endNow = [&] {
        if ((interrupted || progress) && ++sinceAsked == kItemsPerQuestion) {
            sinceAsked = 0;
            if (progress) {
                progress(reader.At());
            }
            if (interrupted && interrupted()) {
                report.Interrupted = true;
                report.CloseFile();
                return true;
            }
        }
        return false;
    };
    const bool asking = interrupted || progress;
    while (reader.Next(item)) {
        if (endNow()) {
            return report;
        }
        forms.Feed(item, reader.Data());
        // A file's data blocks, taken in a run while they stand in view
        // (most of a tape's records, each in few steps); the questions
        // above are still asked every kItemsPerQuestion records.
        if (forms.InLabelledData()) {
            const std::size_t most = asking ? kItemsPerQuestion - 1 - sinceAsked : SIZE_MAX;
            sinceAsked += static_cast<std::uint32_t>(reader.TakeRecordsInView(
                most,
                [&forms](std::uint64_t offset, std::span<const std::uint8_t> data) { forms.DataBlock(offset, data); }));
        }
    }
    forms.NoMoreItems();
    // A signal that came while a read waited ended that read: interrupted.
    if (interrupted && interrupted()) {
        report.Interrupted = true;
        report.CloseFile();
        return report;
    }
    const std::optional<std::uint64_t> found = EndOfImage(source, reader, detected.Fits, interrupted);
    if (!found) {
        report.Interrupted = true;
        report.CloseFile();
        return report;
    }
    const std::uint64_t end = *found;
    if (end == 0 && !reader.Stopped() && source.Failure().empty()) {
        report.Empty = true;
        report.AddFault(0, 0, "the image is empty: it holds no tape");  // as extract says it
    } else {
        forms.Finish(end);
    }
    report.CloseFile();
    ReportStreamEnd(report, source, end);
    JudgeFraming(report, reader, *framing, forced);
    ReportNoFraming(report, detected);
    return report;
}

TapeReport ExamineTape(const ByteSource& source, const std::function<bool()>& interrupted,
                       std::optional<Framing> framing, const std::function<void(std::uint64_t)>& progress)
{
    ExamineOptions options;
    options.Interrupted = interrupted;
    options.ReadAs = framing;
    options.Progress = progress;
    return ExamineTape(source, options);
}

}  // namespace reelwright
