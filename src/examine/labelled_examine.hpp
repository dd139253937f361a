#pragma once

// The check of an ANSI labelled tape, item by item, into a TapeReport: the
// volume label, each file's header labels, data blocks and trailer labels,
// and the two tape marks that end the volume. A family of labels laid out
// as ANSI's (IBM's standard labels, in EBCDIC) is this check with its own
// ways where the hooks below ask for them.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "examine/form_examiner.hpp"
#include "examine/tape_examine.hpp"

namespace reelwright {

class LabelledExaminer : public FormExaminer {
public:
    explicit LabelledExaminer(TapeReport& report);
    ~LabelledExaminer() override;
    LabelledExaminer(const LabelledExaminer&) = delete;
    LabelledExaminer& operator=(const LabelledExaminer&) = delete;
    LabelledExaminer(LabelledExaminer&&) = delete;
    LabelledExaminer& operator=(LabelledExaminer&&) = delete;

    void Feed(const TapeItem& item, std::span<const std::uint8_t> data) override;
    void LeadingMark(const TapeItem& mark) override;
    [[nodiscard]] bool InData() const override;
    void DataBlocks(std::span<const RecordInView> blocks) override;
    void Finish(std::uint64_t end) override;

protected:
    // A record outside a file's data as the ANSI label its layout matches:
    // true with `converted` holding it, false when the record stands as it
    // is (`first`: the tape's first label is looked for).
    virtual bool ConvertLabel(std::span<const std::uint8_t> data, bool first, std::string& converted);
    // The volume label's fields, once the ANSI ones are read.
    virtual void VolumeFields(std::uint64_t offset, const std::string& vol1);
    // HDR2's fields, once the ANSI ones are read: whether the family checks
    // the blocks of the file's record format itself (no note then).
    virtual bool Header2Fields(TapeFileInfo& file, const std::string& hdr2);
    // A data block of a file of record format D or V.
    virtual void FormatBlock(std::uint64_t offset, std::span<const std::uint8_t> data, const TapeFileInfo& file);
    // A file's labels begin; its data ends.
    virtual void FileBegins() {}
    virtual void DataEnds() {}

    // A finding on the file in hand (the volume, between files).
    void Fault(std::uint64_t offset, std::string message);
    void Note(std::uint64_t offset, std::string message);
    [[nodiscard]] TapeReport& Report();

private:
    class Checks;
    std::unique_ptr<Checks> m_checks;
};

}  // namespace reelwright
