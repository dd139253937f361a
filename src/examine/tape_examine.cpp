#include "examine/tape_examine.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace reelwright {

namespace {

constexpr std::size_t kLabel = 80;

std::string Field(const std::string& label, std::size_t column, std::size_t width)
{
    return label.substr(column - 1, width);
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

std::uint32_t Number(const std::string& text)
{
    return Digits(text) ? static_cast<std::uint32_t>(std::stoul(text)) : 0;
}

// A record that is a label: 80 bytes, starting with one of the label
// identifiers and a digit.
bool IsLabel(const std::vector<std::uint8_t>& data, const char* kind = nullptr)
{
    if (data.size() != kLabel || data[3] < '0' || data[3] > '9') {
        return false;
    }
    const std::string id(data.begin(), data.begin() + 3);
    if (kind != nullptr) {
        return id == kind;
    }
    return id == "VOL" || id == "HDR" || id == "EOF" || id == "EOV" || id == "UHL" || id == "UTL" || id == "UVL";
}

bool SameApartFrom(const std::string& a, const std::string& b, std::size_t firstColumn, std::size_t width)
{
    for (std::size_t i = 0; i < kLabel; ++i) {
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

    void Feed(const TapeItem& item, const std::vector<std::uint8_t>& data)
    {
        switch (item.Kind) {
            case ItemKind::Damaged:
                Fault(item.Offset, item.Problem);
                return;
            case ItemKind::EraseGap:
                Note(item.Offset, "erase gap");
                return;
            case ItemKind::EndOfMedium:
                Note(item.Offset, "end-of-medium marker");
                return;
            case ItemKind::TapeMark:
                ++m_report.TapeMarks;
                TapeMark(item.Offset);
                return;
            case ItemKind::Record:
                ++m_report.Records;
                if (item.ErrorFlag) {
                    Fault(item.Offset, "record marked bad (error flag set in its length word)");
                }
                Record(item.Offset, data);
                return;
        }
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
    TapeFileInfo& Current() { return m_report.Files.back(); }

    void Fault(std::uint64_t offset, std::string message)
    {
        m_report.Faults.push_back({offset, m_file, std::move(message)});
    }
    void NoVolume(std::uint64_t offset)
    {
        if (!m_noVolumeReported) {
            m_noVolumeReported = true;
            Fault(offset, "the tape does not begin with VOL1");
        }
    }
    void Note(std::uint64_t offset, std::string message)
    {
        m_report.Notes.push_back({offset, m_file, std::move(message)});
    }

    void StartFile(std::uint64_t offset, const std::string& hdr1)
    {
        TapeFileInfo file;
        file.Index = static_cast<int>(m_report.Files.size()) + 1;
        file.Offset = offset;
        file.Identifier = TrimRight(Field(hdr1, 5, 17));
        file.Sequence = Field(hdr1, 32, 4);
        file.Created = LabelDateText(Field(hdr1, 42, 6));
        file.Expires = LabelDateText(Field(hdr1, 48, 6));
        m_report.Files.push_back(file);
        m_file = file.Index;
        m_hdr1 = hdr1;
        m_hdr2.clear();
        m_blocks = 0;
        m_pending = false;
        m_sawEof1 = m_sawEof2 = false;
        m_state = State::Headers;
    }

    void Record(std::uint64_t offset, const std::vector<std::uint8_t>& data)
    {
        const std::string text = IsLabel(data) ? std::string(data.begin(), data.end()) : std::string();
        switch (m_state) {
            case State::Start:
                if (!m_report.HasVolumeLabel && m_report.Records == 1) {
                    if (IsLabel(data, "VOL") && text[3] == '1') {
                        Volume(text);
                        return;
                    }
                    NoVolume(offset);
                }
                [[fallthrough]];
            case State::BetweenFiles:
                if (IsLabel(data, "HDR") && text[3] == '1') {
                    StartFile(offset, text);
                } else if (IsLabel(data, "VOL")) {
                    if (m_state == State::BetweenFiles) {
                        Note(offset, "VOL1 after a completed file: the volume was started over here");
                    }
                    Volume(text);
                } else if (IsLabel(data)) {
                    Note(offset, "label " + text.substr(0, 4) + " outside a file");
                } else {
                    Fault(offset, "data record where a HDR1 label was expected");
                }
                return;
            case State::Headers:
                if (IsLabel(data, "HDR") && text[3] == '2') {
                    Header2(offset, text);
                } else if (IsLabel(data, "HDR") || IsLabel(data, "UHL")) {
                    // HDR3 to HDR9 and user labels carry nothing this check needs.
                } else {
                    Fault(offset, "data record among the header labels (tape mark missing after them)");
                    m_state = State::Data;
                    Block(offset, data);
                }
                return;
            case State::Data:
                Block(offset, data);
                return;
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
                } else if (!m_report.HasVolumeLabel && m_report.TapeMarks == 1 && m_report.Records == 0) {
                    NoVolume(offset);
                }
                break;
            case State::Headers:
                if (m_hdr2.empty()) {
                    Note(offset, "no HDR2 label: block and record lengths are not known");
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
                break;
            case State::Ended:
                break;
        }
        m_previousWasMark = true;
    }

    void Volume(const std::string& vol1)
    {
        m_report.HasVolumeLabel = true;
        m_report.VolumeId = TrimRight(Field(vol1, 5, 6));
        m_report.Owner = TrimRight(Field(vol1, 38, 14));
        m_report.LabelStandard = Field(vol1, 80, 1);
        m_file = 0;
        m_state = State::Start;
        m_previousWasMark = false;
    }

    void Header2(std::uint64_t offset, const std::string& hdr2)
    {
        m_hdr2 = hdr2;
        TapeFileInfo& file = Current();
        file.RecordFormat = hdr2[4];
        file.BlockLength = Number(Field(hdr2, 6, 5));
        file.RecordLength = Number(Field(hdr2, 11, 5));
        if (file.RecordFormat != 'F') {
            Note(offset, "record format " + std::string(1, file.RecordFormat) +
                             ": blocks are not checked against the record length");
        }
    }

    // A data block is judged once the next item shows whether it was the
    // file's last one.
    void Block(std::uint64_t offset, const std::vector<std::uint8_t>& data)
    {
        if (m_pending) {
            JudgeBlock(false);
        }
        TapeFileInfo& file = Current();
        ++m_blocks;
        ++file.DataBlocks;
        file.DataBytes += data.size();
        m_pending = true;
        m_pendingOffset = offset;
        m_pendingLength = data.size();
        m_pendingTailIsFill = false;
        if (file.RecordFormat == 'F' && file.RecordLength > 0) {
            const std::size_t tail = data.size() % file.RecordLength;
            m_pendingTailIsFill = std::all_of(data.end() - static_cast<std::ptrdiff_t>(tail), data.end(),
                                              [](std::uint8_t b) { return b == '^'; });
        }
    }

    void JudgeBlock(bool last)
    {
        m_pending = false;
        const TapeFileInfo& file = Current();
        if (file.BlockLength > 0 && m_pendingLength > file.BlockLength) {
            Fault(m_pendingOffset, "block of " + std::to_string(m_pendingLength) +
                                       " bytes is longer than the block length " + std::to_string(file.BlockLength));
        }
        if (file.RecordFormat == 'F' && file.RecordLength > 0 && m_pendingLength % file.RecordLength != 0 &&
            !(last && m_pendingTailIsFill)) {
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
    }

    void Trailer(std::uint64_t offset, const std::vector<std::uint8_t>& data, const std::string& text)
    {
        TapeFileInfo& file = Current();
        if (IsLabel(data, "EOF") && text[3] == '1') {
            m_sawEof1 = true;
            file.Eof1BlockCount = Field(text, 55, 6);
            if (!SameApartFrom(text, m_hdr1, 55, 6)) {
                Fault(offset, "EOF1 differs from its HDR1");
            }
            if (!Digits(file.Eof1BlockCount)) {
                Fault(offset, "EOF1 block count '" + file.Eof1BlockCount + "' is not a number");
            } else if (Number(file.Eof1BlockCount) != m_blocks % 1000000) {
                Fault(offset,
                      "EOF1 counts " + file.Eof1BlockCount + " blocks, the file has " + std::to_string(m_blocks));
            }
        } else if (IsLabel(data, "EOF") && text[3] == '2') {
            m_sawEof2 = true;
            if (m_hdr2.empty()) {
                Note(offset, "EOF2 without HDR2");
            } else if (!SameApartFrom(text, m_hdr2, 1, 4)) {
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
    bool m_pendingTailIsFill = false;
    bool m_previousWasMark = false;
    bool m_noVolumeReported = false;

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

std::string LabelDateText(const std::string& field)
{
    if (field.size() != 6 || !Digits(field.substr(1)) || (field[0] != ' ' && (field[0] < '0' || field[0] > '9'))) {
        return field;
    }
    const int century = field[0] == ' ' ? 1900 : 2000 + (field[0] - '0') * 100;
    const int year = century + std::stoi(field.substr(1, 2));
    const int dayOfYear = std::stoi(field.substr(3, 3));
    using namespace std::chrono;
    const year_month_day first {std::chrono::year {year}, January, day {1}};
    const year_month_day date {sys_days {first} + days {dayOfYear - 1}};
    if (dayOfYear < 1 || date.year() != std::chrono::year {year}) {
        return field;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

TapeReport ExamineTape(const ByteSource& source)
{
    TapeReport report;
    Examiner examiner(report);
    TapeReader reader(source);
    TapeItem item;
    while (reader.Next(item)) {
        examiner.Feed(item, reader.Data());
        examiner.Track(item);
    }
    examiner.Finish(source.Size());
    report.Unpadded = reader.SawUnpadded();
    if (report.Unpadded) {
        report.Notes.push_back({0, 0, "odd-length records without the pad byte (the E11 form of the SimH format)"});
    }
    return report;
}

}  // namespace reelwright
