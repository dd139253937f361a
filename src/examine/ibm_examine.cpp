// The check of a tape with IBM standard labels: the ANSI layout in EBCDIC,
// the owner in VOL1's columns 42-51 and no label-standard version, HDR2's
// block attribute, and format V blocks whose descriptor words and spanned
// records' segments are checked block by block (format/ibm_variable.hpp).

#include "examine/labelled_examine.hpp"
#include "format/ebcdic.hpp"
#include "format/ibm_variable.hpp"
#include "format/labels.hpp"

namespace reelwright {

namespace {

std::string Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first, last - first + 1));
}

class IbmExaminer final : public LabelledExaminer {
public:
    explicit IbmExaminer(TapeReport& report) : LabelledExaminer(report) { report.Form = TapeForm::Ibm; }

private:
    bool ConvertLabel(std::span<const std::uint8_t> data, bool first, std::string& converted) override
    {
        if (!IsEbcdicLabel(data, first)) {
            return false;
        }
        converted = EbcdicAsLatin1(data);
        return true;
    }

    void VolumeFields(std::uint64_t /*offset*/, const std::string& vol1) override
    {
        Report().Owner = Trimmed(FieldText(vol1, ibm::kOwner));
        Report().LabelStandard.clear();
    }

    bool Header2Fields(TapeFileInfo& file, const std::string& hdr2) override
    {
        file.BlockAttribute = FieldText(hdr2, ibm::kBlockAttribute)[0];
        return file.RecordFormat == 'V';  // its blocks tell their records' lengths: checked block by block
    }

    void FileBegins() override
    {
        m_variableFaulted = false;
        m_segments.Reset();
    }

    // A format V block: its descriptor words, and the order of its spanned
    // records' segments, which may run on from block to block. One fault
    // per file at most: a broken block seldom comes alone.
    void FormatBlock(std::uint64_t offset, std::span<const std::uint8_t> data, const TapeFileInfo& file) override
    {
        if (file.RecordFormat != 'V' || m_variableFaulted) {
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
                const std::size_t limit = ibm::JoinedLimit(file.RecordLength);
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
    void DataEnds() override
    {
        if (m_segments.Open() && !m_variableFaulted) {
            Fault(m_spannedOffset, ibm::kSpannedNeverEnded);
        }
        m_segments.Reset();
    }

    bool m_variableFaulted = false;     // a format V block of the file in hand was found broken
    ibm::SegmentOrder m_segments;       // of the file in hand's spanned records
    std::uint64_t m_spannedOffset = 0;  // the block where its open spanned record began
    std::uint64_t m_joined = 0;         // and the bytes of its segments so far
};

}  // namespace

std::unique_ptr<FormExaminer> MakeIbmExaminer(TapeReport& report)
{
    return std::make_unique<IbmExaminer>(report);
}

}  // namespace reelwright
