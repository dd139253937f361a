/*
 * Frames records and tape marks as length words and steers the output file from creation to close.
 * Writes go to session.TapeFile one after another, and their results pass through TestResult,
 * which logs a failure and lets the run go on. Tape marks depend on the OutputOpen flag, so a tape
 * has to be ended before that flag is cleared or TapeFile takes up another file.
 */
#include "tape/tape_writer.hpp"

#include "platform/paths.hpp"
#include "session/message_log.hpp"

namespace reelwright {

// The shifts take the lowest byte first, so the host's own byte order does not matter: 513 becomes
// 1, 2, 0, 0.
void EncodeLength(std::uint32_t length, std::uint8_t (&word)[4])
{
    word[0] = static_cast<std::uint8_t>(length & 0xFFu);
    word[1] = static_cast<std::uint8_t>((length >> 8) & 0xFFu);
    word[2] = static_cast<std::uint8_t>((length >> 16) & 0xFFu);
    word[3] = static_cast<std::uint8_t>((length >> 24) & 0xFFu);
}

void WriteTapeRecord(TapeSession& session, const void* data, std::uint32_t length)
{
    std::uint8_t word[4];
    EncodeLength(length, word);

    TestResult(session, session.TapeFile.Write(word, sizeof word), " Writing Block Prelude");

    int dataResult = session.TapeFile.Write(data, length);
    // The pad follows only data that was written. A record of 81 bytes takes 82 between its two
    // length words, which both still say 81.
    if (dataResult == 0 && length % 2 != 0) {
        // SimH records are padded to an even length; the length words keep
        // the true length.
        static constexpr std::uint8_t kPad = 0;
        dataResult = session.TapeFile.Write(&kPad, 1);
    }

    ++session.BlocksWritten;
    session.Window.ShowCounter(Counter::BlkNoWnd, session.BlocksWritten);

    TestResult(session, dataResult, " Writing Bloc Data");
    TestResult(session, session.TapeFile.Write(word, sizeof word), " Writing PostScript");
}

void WriteTapeMark(TapeSession& session, Flush flush)
{
    if (!session.OutputOpen) {
        return;
    }
    static constexpr std::uint8_t kMark[4] = {0, 0, 0, 0};
    int result = session.TapeFile.Write(kMark, sizeof kMark);
    if (result == 0 && flush == Flush::Now) {
        result = session.TapeFile.Flush();
    }
    TestResult(session, result, " writing tapemark");
}

void WriteEndOfTape(TapeSession& session)
{
    WriteTapeMark(session, Flush::Now);
    WriteTapeMark(session, Flush::Now);
    // The cut falls at the current position, so it has to come after both marks.
    if (session.OutputOpen && session.TapeFile.IsOpen()) {
        TestResult(session, session.TapeFile.TruncateHere(), " Truncating outfile");
    }
}

void CreateOutput(TapeSession& session)
{
    TestResult(session, session.TapeFile.Create(session.Window.Text(Field::Destination)), " Opening outfile");
    session.OutputOpen = true;
}

void CloseOutput(TapeSession& session)
{
    // Must come before OutputOpen is cleared, or the marks would be skipped.
    WriteEndOfTape(session);
    (void)session.TapeFile.Close();  // everything was flushed by the tape marks; a close has nothing to report
    session.OutputOpen = false;
}

void DestinationExit(TapeSession& session)
{
    const std::string text = session.Window.Text(Field::Destination);
    std::string name = OutputNameKey(text, session.Style);
    if (name != session.DestinationName) {
        if (session.OutputOpen) {
            // TapeFile is about to take the new file, so the old tape is ended first.
            WriteEndOfTape(session);
            (void)session.TapeFile.Close();  // as in CloseOutput
        }
        // An existing file is taken up at its start without being emptied;
        // only a tape initialisation empties it.
        const int result = IsExistingFile(text) ? session.TapeFile.OpenExisting(text) : session.TapeFile.Create(text);
        TestResult(session, result, " Opening outfile");
        session.OutputOpen = true;
    }
    session.DestinationName = std::move(name);
}

}  // namespace reelwright
