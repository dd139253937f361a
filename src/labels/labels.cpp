/*
 * Builds the label records in the session's label buffers, addressed by columns counted from 1,
 * and starts a volume by writing the first of them. InitializeTapeClick has to run first: it
 * blanks the buffers and fills Vol1Label, from which BuildHdr1 takes the file set identifier. The
 * EOF builders copy the HDR labels, so they must run before those are rebuilt for the next file.
 * Only VOL1 is written to the tape here.
 */
#include "labels/labels.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "labels/file_identifier.hpp"
#include "platform/text.hpp"
#include "session/message_log.hpp"
#include "tape/tape_writer.hpp"

namespace reelwright {

namespace {

// Columns are numbered from 1, as the label standard counts them.
std::span<char> Columns(Label& label, std::size_t first, std::size_t width)
{
    // The caller must keep the field inside the label, as subspan does not check it: columns 5 to
    // 10 are indexes 4 to 9.
    return std::span<char>(label).subspan(first - 1, width);
}

// Writes `text` into the columns, cut or blank-filled to their width.
void PutText(Label& label, std::size_t first, std::size_t width, std::string_view text)
{
    auto field = Columns(label, first, width);
    // Needed where a label is reused: a shorter text would otherwise leave the tail of the longer
    // one before it.
    std::fill(field.begin(), field.end(), ' ');
    std::copy_n(text.begin(), std::min(text.size(), width), field.begin());
}

void PutNumber(Label& label, std::size_t first, std::size_t width, std::uint64_t value)
{
    PutDigits(Columns(label, first, width), value);
}

unsigned DayOfYear(std::chrono::year_month_day date)
{
    const std::chrono::sys_days day {date};
    const std::chrono::sys_days newYear {date.year() / std::chrono::January / 1};
    // Counts 1 January as day 1: 1 March is 60 in 2023 and 61 in 2024.
    return static_cast<unsigned>((day - newYear).count() + 1);
}

}  // namespace

std::array<char, 6> LabelDate(std::chrono::year_month_day date)
{
    std::array<char, 6> text {};
    text[0] = '0';
    const int year = static_cast<int>(date.year());
    // The remainder of a negative year is negative; adding 100 brings it into 0-99 before the
    // unsigned cast: -1 gives 99, 2024 gives 24.
    PutDigits(std::span<char>(text).subspan(1, 2), static_cast<std::uint64_t>(((year % 100) + 100) % 100));
    PutDigits(std::span<char>(text).subspan(3, 3), DayOfYear(date));
    return text;
}

void BuildHdr1(TapeSession& session, std::string_view path)
{
    Label& hdr1 = session.Hdr1Label;
    hdr1 = session.BlankLabel;
    PutText(hdr1, 1, 4, "HDR1");
    const FileIdentifier identifier = MakeFileIdentifier(path, session.Style);
    PutText(hdr1, 5, 17, std::string_view(identifier.data(), identifier.size()));
    std::copy_n(session.Vol1Label.begin() + 4, 6, hdr1.begin() + 21);  // file set identifier
    PutText(hdr1, 28, 4, "0001");                                      // file section number
    PutNumber(hdr1, 32, 4, session.FileNumber);                        // file sequence number
    PutText(hdr1, 36, 4, "0001");                                      // generation number
    PutText(hdr1, 40, 2, "00");                                        // generation version
    const auto today = session.Today.Today();
    const auto created = LabelDate(today);
    // Adding to the day count carries over month and year ends: 15 December 2023 gives 023349
    // above and 024014 here.
    const auto expires =
        LabelDate(std::chrono::year_month_day {std::chrono::sys_days {today} + std::chrono::days {30}});
    PutText(hdr1, 42, 6, std::string_view(created.data(), created.size()));
    PutText(hdr1, 48, 6, std::string_view(expires.data(), expires.size()));
    PutText(hdr1, 55, 6, "000000");  // block count
}

void BuildHdr2(TapeSession& session)
{
    // Not blanked first, unlike HDR1: columns not set below keep what they held, blanks since
    // InitializeTapeClick.
    Label& hdr2 = session.Hdr2Label;
    PutText(hdr2, 1, 4, "HDR2");
    PutText(hdr2, 5, 1, "F");  // fixed-length records
    PutNumber(hdr2, 6, 5, session.BlkSize);
    PutNumber(hdr2, 11, 5, session.LRecl);
    PutText(hdr2, 28, 1, "M");
}

void BuildEof1(TapeSession& session)
{
    session.Eof1Label = session.Hdr1Label;
    PutText(session.Eof1Label, 1, 4, "EOF1");
    // Replaces the zeros BuildHdr1 put there; the dates stay those of the header even if the day
    // has changed since.
    PutNumber(session.Eof1Label, 55, 6, session.FileBlockCount);
}

void BuildEof2(TapeSession& session)
{
    session.Eof2Label = session.Hdr2Label;
    PutText(session.Eof2Label, 1, 4, "EOF2");
}

void InitializeTapeClick(TapeSession& session)
{
    session.Window.ClearLog();
    if (!session.OutputOpen) {
        CreateOutput(session);
    }
    session.FileNumber = 0;
    session.Vol1Label = session.Hdr1Label = session.Hdr2Label = session.Eof1Label = session.Eof2Label =
        session.BlankLabel;
    session.Window.ClearCounter(Counter::FileNoWnd);
    session.Window.ClearCounter(Counter::BlkNoWnd);
    session.BlocksWritten = 0;

    Label& vol1 = session.Vol1Label;
    PutText(vol1, 1, 4, "VOL1");
    PutText(vol1, 38, 14, ToLatin1(session.Window.Text(Field::OwnerName)));
    // Trimmed so that the serial starts in column 5; in Latin-1 a character is one byte and fills
    // one column.
    PutText(vol1, 5, 6, ToLatin1(Trim(session.Window.Text(Field::TapeVolSer))));
    PutText(vol1, 76, 1, "1");
    WriteTapeRecord(session, vol1.data(), kLabelLength);
    // The label reaches the image now, not with the next file: a volume
    // started by itself must be on disk when the tool goes idle.
    if (session.TapeFile.IsOpen()) {
        TestResult(session, session.TapeFile.Flush(), " Writing outfile");
    }

    LogMessage(session, "Tape initialized");
}

}  // namespace reelwright
