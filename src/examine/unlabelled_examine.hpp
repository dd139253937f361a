#pragma once

// The check of a tape without labels, item by item, into a TapeReport:
// diagnostic, system and card-image tapes, backup savesets and the like,
// whose first record is no label and no DOS-11 file header. Each file is
// the records up to a tape mark (a tape mark at the very start closes an
// empty first file); two tape marks in a row end the tape, and records
// after them are read on as files, with a note. ExamineTape hands it the
// items once the first record shows the form.

#include <cstdint>
#include <span>

#include "examine/form_examiner.hpp"
#include "examine/tape_examine.hpp"

namespace reelwright {

// The name extract gives the `index`th file of an unlabelled tape (1 for
// the first), which has no name of its own: file-0001.bin.
[[nodiscard]] std::string UnlabelledFileName(int index);

class UnlabelledExaminer final : public FormExaminer {
public:
    explicit UnlabelledExaminer(TapeReport& report);

    void LeadingMark(const TapeItem& mark) override;
    void Feed(const TapeItem& item, std::span<const std::uint8_t> data) override;
    // The image has ended at `end`.
    void Finish(std::uint64_t end) override;

private:
    void Record(std::uint64_t offset, std::span<const std::uint8_t> data);
    void TapeMark(std::uint64_t offset);
    void StartFile(std::uint64_t offset);
    TapeFileInfo& Current() { return m_report.OpenFile(); }

    TapeReport& m_report;
    bool m_inFile = false;  // records since the last tape mark
    bool m_previousWasMark = false;
    bool m_sawRecord = false;  // a record or a closed file: a tape mark now is no empty first file
    bool m_afterEnd = false;   // two tape marks in a row were read
    bool m_notedAfterEnd = false;
    bool m_notedLabel = false;
};

}  // namespace reelwright
