/*
 * Splits the items of a tape without labels into files, written to a TapeReport. Feed tallies an
 * item, then hands it to Record or TapeMark: Record opens a file at the first record after a mark
 * and TapeMark closes it. The flags m_inFile, m_previousWasMark, m_sawRecord and m_afterEnd carry
 * the state from item to item, so items must come in tape order, with Finish after the last.
 */
#include "examine/unlabelled_examine.hpp"

#include <cstdio>

#include "format/labels.hpp"

namespace reelwright {

std::string UnlabelledFileName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "file-%04d.bin", index);
    return name;
}

UnlabelledExaminer::UnlabelledExaminer(TapeReport& report) : m_report(report)
{
    m_report.Form = TapeForm::Unlabelled;
    m_report.AddNote(0, 0,
                     "the tape has no labels (its first record is no VOL1 label): an unlabelled tape, each file the "
                     "records up to a tape mark");
}

void UnlabelledExaminer::LeadingMark(const TapeItem& mark)
{
    TallyItem(m_report, mark, 0);
    TapeMark(mark.Offset);
    m_previousWasMark = true;
}

void UnlabelledExaminer::Feed(const TapeItem& item, std::span<const std::uint8_t> data)
{
    // Taken before the item changes the state: the mark that closes file 2 is tallied with 2, the
    // record that opens a file with 0.
    const int file = m_inFile ? Current().Index : 0;
    if (!TallyItem(m_report, item, file)) {
        return;
    }
    if (item.Kind == ItemKind::TapeMark) {
        TapeMark(item.Offset);
        // Set only after TapeMark has run, because TapeMark reads the flag to learn whether the
        // item before this mark was a mark too.
        m_previousWasMark = true;
    } else {
        Record(item.Offset, data);
        m_previousWasMark = false;
    }
}

void UnlabelledExaminer::Finish(std::uint64_t end)
{
    if (m_inFile) {
        m_report.AddFault(end, Current().Index,
                          "the tape ends inside file " + std::to_string(Current().Index) +
                              " (no tape mark closes it): the tape may be cut short");
    } else if (!m_report.EndOfTape && !!m_report.HasFiles()) {
        m_report.AddNote(end, 0, "the tape ends after one tape mark, not the two in a row that end a tape");
    }
}

void UnlabelledExaminer::Record(std::uint64_t offset, std::span<const std::uint8_t> data)
{
    if (!m_inFile) {
        if (m_afterEnd && !m_notedAfterEnd) {
            m_notedAfterEnd = true;
            m_report.AddNote(offset, 0,
                             "records after two tape marks in a row (where a tape usually ends): read on as files");
        }
        // A file after the double mark withdraws the end of the tape; with EndOfTape left set,
        // Finish would not note a tape that then stops after a single mark.
        m_afterEnd = false;
        m_report.EndOfTape = false;
        StartFile(offset);
        if (IsLabel(data, "HDR") && !m_notedLabel) {
            // A labelled tape whose volume label is lost reads so too.
            m_notedLabel = true;
            m_report.AddNote(offset, Current().Index,
                             "file " + std::to_string(Current().Index) +
                                 " begins with a HDR label, though the tape does not begin with VOL1: read as data");
        }
    }
    TapeFileInfo& file = Current();
    ++file.DataBlocks;
    file.DataBytes += data.size();
    // The first block sets the minimum whatever the field held: blocks of 512, 80 and 512 bytes
    // give 512, 80, 80.
    if (file.DataBlocks == 1 || data.size() < file.SmallestBlock) {
        file.SmallestBlock = data.size();
    }
    // A strict comparison, so the offset stays that of the first block of the largest size.
    if (data.size() > file.LargestBlock) {
        file.LargestBlock = data.size();
        file.LargestBlockOffset = offset;
    }
    m_sawRecord = true;
}

void UnlabelledExaminer::TapeMark(std::uint64_t offset)
{
    if (m_inFile) {
        Current().Complete = true;
        m_inFile = false;
        return;
    }
    if (!m_sawRecord && !m_report.HasFiles()) {
        // A tape that opens with a tape mark: its first file is empty.
        StartFile(offset);
        Current().Complete = true;
        m_inFile = false;
        m_sawRecord = true;
        return;
    }
    if (m_previousWasMark) {
        m_report.EndOfTape = true;
        m_afterEnd = true;
    }
}

void UnlabelledExaminer::StartFile(std::uint64_t offset)
{
    TapeFileInfo file;
    file.Offset = offset;
    file.Created = "-";
    m_report.BeginFile(std::move(file));
    m_inFile = true;
}

std::unique_ptr<FormExaminer> MakeUnlabelledExaminer(TapeReport& report)
{
    return std::make_unique<UnlabelledExaminer>(report);
}

}  // namespace reelwright
