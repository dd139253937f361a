#pragma once

// One examiner per tape form, behind one interface: ANSI labelled, IBM
// labelled, DOS-11 and tapes without labels. The first record tells the
// form; its examiner is then fed every item in turn and fills the report
// as it goes: the volume, each file's row (handed on as it is whole), and
// the findings. Every command and both windows read a tape through it, so
// no two of them judge a tape differently.

#include <cstdint>
#include <memory>
#include <span>

#include "examine/framing_reader.hpp"
#include "format/guest_profile.hpp"

namespace reelwright {

struct TapeReport;

class FormExaminer {
public:
    FormExaminer() = default;
    virtual ~FormExaminer() = default;
    FormExaminer(const FormExaminer&) = delete;
    FormExaminer& operator=(const FormExaminer&) = delete;
    FormExaminer(FormExaminer&&) = delete;
    FormExaminer& operator=(FormExaminer&&) = delete;

    // The next item of the tape, with the data of a record.
    virtual void Feed(const TapeItem& item, std::span<const std::uint8_t> data) = 0;
    // A tape mark read before the first record, which waited for the form.
    virtual void LeadingMark(const TapeItem& mark) = 0;
    // Whether the next records are a file's data blocks, which DataBlocks
    // takes in a run as Feed would take them one by one (whole, good
    // records).
    [[nodiscard]] virtual bool InData() const { return false; }
    virtual void DataBlocks(std::span<const RecordInView> blocks)
    {
        for (const RecordInView& block : blocks) {
            TapeItem item;
            item.Kind = ItemKind::Record;
            item.Offset = block.Offset;
            item.Length = static_cast<std::uint32_t>(block.Data.size());
            Feed(item, block.Data);
        }
    }
    // The image has ended at `end`.
    virtual void Finish(std::uint64_t end) = 0;
};

// The forms' examiners, one row each.
struct FormPlugIn {
    TapeForm Form;
    std::unique_ptr<FormExaminer> (*Make)(TapeReport& report);
};
[[nodiscard]] std::unique_ptr<FormExaminer> MakeFormExaminer(TapeForm form, TapeReport& report);

// Each form's examiner, in a file of its own.
[[nodiscard]] std::unique_ptr<FormExaminer> MakeLabelledExaminer(TapeReport& report);
[[nodiscard]] std::unique_ptr<FormExaminer> MakeIbmExaminer(TapeReport& report);
[[nodiscard]] std::unique_ptr<FormExaminer> MakeDos11Examiner(TapeReport& report);
[[nodiscard]] std::unique_ptr<FormExaminer> MakeUnlabelledExaminer(TapeReport& report);

}  // namespace reelwright
