/*
 * Checks a DOS-11 tape in one forward pass, as a state machine that writes what it finds into the
 * caller's TapeReport. Feed sends tape marks to TapeMark and data to Record, which starts a file,
 * counts a block or reports a record out of place, depending on the state. Finish must come after
 * the last item, since only then does the state show whether the closing marks were missing.
 */
#include "examine/dos11_examine.hpp"

#include <cstdio>

#include "format/dos11.hpp"
#include "platform/clock.hpp"

namespace reelwright {

namespace {

// The buffer holds a 32-bit value at its longest, 11 octal digits and the terminator; 155 gives
// "233".
std::string Octal(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%o", value);
    return text;
}

}  // namespace

Dos11Examiner::Dos11Examiner(TapeReport& report) : m_report(report)
{
    m_report.Form = TapeForm::Dos11;
}

void Dos11Examiner::Feed(const TapeItem& item, std::span<const std::uint8_t> data)
{
    if (!TallyItem(m_report, item, m_file)) {
        return;
    }
    if (item.Kind == ItemKind::TapeMark) {
        TapeMark();
        if (m_state == State::Ended && !m_report.AppendAt) {
            m_report.AppendAt = item.Offset;  // the mark after the last file's
        }
        // Set only after TapeMark() has run, which reads it to learn whether the item before was a
        // mark too.
        m_previousWasMark = true;
    } else {
        Record(item.Offset, data);
        m_previousWasMark = false;
    }
}

void Dos11Examiner::Finish(std::uint64_t end)
{
    switch (m_state) {
        case State::Data:
            Fault(end, "the tape ends inside file " + std::to_string(m_file) + " (its closing tape mark is missing)");
            break;
        case State::Between:
        case State::Skipping:
            Fault(end, "the tape ends without its end-of-tape marks");
            break;
        case State::Ended:
            break;
    }
}

void Dos11Examiner::Record(std::uint64_t offset, std::span<const std::uint8_t> data)
{
    switch (m_state) {
        case State::Data:
            Block(offset, data);
            return;
        case State::Between:
            if (ParseDos11Header(data)) {
                StartFile(offset, data);
                return;
            }
            Fault(offset, "a record of " + std::to_string(data.size()) +
                              " bytes where a DOS-11 file header (14 bytes) was expected: the records up to the "
                              "next tape mark belong to no file");
            // Skipping on to the next mark gives one fault for a run of stray records, not one for
            // each.
            m_state = State::Skipping;
            return;
        case State::Skipping:
            return;
        case State::Ended:
            Fault(offset, "data after the end of the tape");
            return;
    }
}

void Dos11Examiner::TapeMark()
{
    switch (m_state) {
        case State::Data:
            Current().Complete = true;
            m_state = State::Between;
            break;
        case State::Skipping:
            m_state = State::Between;
            break;
        // The mark that closes a file or a skipped run also counts as the first of the two that
        // end the tape; a lone mark before the first file changes nothing.
        case State::Between:
            if (m_previousWasMark) {
                m_state = State::Ended;
                m_report.EndOfTape = true;
            }
            break;
        case State::Ended:
            break;
    }
}

void Dos11Examiner::StartFile(std::uint64_t offset, std::span<const std::uint8_t> record)
{
    // Dereferenced unchecked: Record calls this only once the same bytes have parsed as a header.
    const ReadDos11Header header = *ParseDos11Header(record);
    TapeFileInfo file;
    file.Offset = offset;
    file.Identifier = Dos11FileName(header.Fields);
    file.Uic = UicText(header.Fields.Owner);
    file.Protection = Octal(header.Fields.Protection);
    file.CreatedField = std::to_string(header.Fields.Date);
    // By the formula in the fault below, 5032 is day 32 of 1975, 1 February. A word that names no
    // day is shown raw in parentheses, or as "-" when zero.
    if (const auto day = Dos11Day(header.Fields.Date)) {
        file.Created = IsoDateText(*day);
    } else {
        file.Created = header.Fields.Date == 0 ? "-" : "(" + file.CreatedField + ")";
    }
    const TapeFileInfo& begun = m_report.BeginFile(std::move(file));
    // Set before the checks below, so that their faults and notes are filed under this file. A bad
    // name or date does not stop its data being counted.
    m_file = begun.Index;
    m_state = State::Data;
    if (!header.NameIsRad50 || begun.Identifier.empty()) {
        Fault(offset, "the file header's name is no RAD50 name (A-Z 0-9 $)");
    }
    if (!header.DateIsDay) {
        Fault(offset, "the file header's date word " + begun.CreatedField +
                          " names no day ((year - 1970) * 1000 + day of the year)");
    }
    // emplace keeps the first entry, so if files 1, 3 and 5 share a name, both notes point to file
    // 1.
    if (const auto [earlier, added] = m_names.emplace(begun.Identifier, m_file); !added) {
        Note(offset, "name " + begun.Identifier + " is that of file " + std::to_string(earlier->second) +
                         " too: a guest copying by name keeps only one of them");
    }
}

void Dos11Examiner::Block(std::uint64_t offset, std::span<const std::uint8_t> data)
{
    TapeFileInfo& file = Current();
    ++file.DataBlocks;
    file.DataBytes += data.size();
    // The first block sets the minimum, whatever the field held before.
    if (file.DataBlocks == 1 || data.size() < file.SmallestBlock) {
        file.SmallestBlock = data.size();
    }
    // Strictly greater, so the offset stays that of the first block of the largest size.
    if (data.size() > file.LargestBlock) {
        file.LargestBlock = data.size();
        file.LargestBlockOffset = offset;
    }
}

void Dos11Examiner::Fault(std::uint64_t offset, std::string message)
{
    m_report.AddFault(offset, m_file, std::move(message));
}

void Dos11Examiner::Note(std::uint64_t offset, std::string message)
{
    m_report.AddNote(offset, m_file, std::move(message));
}

std::unique_ptr<FormExaminer> MakeDos11Examiner(TapeReport& report)
{
    return std::make_unique<Dos11Examiner>(report);
}

}  // namespace reelwright
