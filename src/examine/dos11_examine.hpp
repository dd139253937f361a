#pragma once

// The check of a DOS-11 tape, item by item, into a TapeReport: each file a
// header record, its data records and a tape mark; two tape marks in a row
// end the tape. ExamineTape hands it the items once the first record shows
// a DOS-11 header.

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "examine/form_examiner.hpp"
#include "examine/tape_examine.hpp"

namespace reelwright {

class Dos11Examiner final : public FormExaminer {
public:
    explicit Dos11Examiner(TapeReport& report);

    void Feed(const TapeItem& item, std::span<const std::uint8_t> data) override;
    void LeadingMark(const TapeItem& mark) override { Feed(mark, {}); }
    // The image has ended at `end`.
    void Finish(std::uint64_t end) override;

private:
    enum class State { Between, Data, Skipping, Ended };

    void Record(std::uint64_t offset, std::span<const std::uint8_t> data);
    void TapeMark();
    void StartFile(std::uint64_t offset, std::span<const std::uint8_t> record);
    void Block(std::uint64_t offset, std::span<const std::uint8_t> data);
    void Fault(std::uint64_t offset, std::string message);
    void Note(std::uint64_t offset, std::string message);
    TapeFileInfo& Current() { return m_report.OpenFile(); }

    TapeReport& m_report;
    State m_state = State::Between;
    int m_file = 0;
    bool m_previousWasMark = false;
    std::map<std::string, int> m_names;  // of the files on the tape, with their index
};

}  // namespace reelwright
