#include "transfer/file_writer.hpp"

#include <algorithm>
#include <cstring>

#include "labels/labels.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "session/message_log.hpp"
#include "tape/tape_writer.hpp"

namespace reelwright {

namespace {

constexpr std::uint8_t kBlockFill = '^';

bool IsOutputImage(TapeSession& session)
{
    const auto output = session.TapeFile.Identity();
    return output && session.SourceFile.Identity() == output;
}

void CloseSource(TapeSession& session)
{
    TestResult(session, session.SourceFile.Close(), " Closing Infile");
}

}  // namespace

void FlushBlock(TapeSession& session)
{
    WriteTapeRecord(session, session.BlockBuffer.data(), static_cast<std::uint32_t>(session.BlockFill - 1));
    ++session.FileBlockCount;
}

void WriteSourceFile(TapeSession& session, const std::string& path, const ListedFile* listed)
{
    const std::string destination = session.Window.Text(Field::Destination);
    if (SamePathName(path, destination, session.Style)) {
        LogMessage(session, "Bypassing " + destination);
        return;
    }

    const int opened = session.SourceFile.Open(path, listed);
    session.LastIOResult = opened;
    if (opened != 0) {
        LogFailure(session, "Error " + Decimal(opened) + " on file " + path);
        LogMessage(session, ErrorText(opened));
        return;
    }
    // The image being written, reached under another spelling of its path:
    // reading it would feed the tape with itself.
    if (IsOutputImage(session)) {
        (void)session.SourceFile.Close();  // only opened to learn its identity
        LogMessage(session, "Bypassing " + destination);
        return;
    }
    if (!session.OutputOpen) {
        (void)session.SourceFile.Close();  // nothing was read from it
        LogFailure(session, "Output file not open");
        return;
    }
    // The field checks keep 1 <= LRecl <= BlkSize <= 65536; anything else can
    // only come from outside them and would not make a readable file.
    if (session.LRecl < 1 || session.LRecl > kMaxLRecl || session.BlkSize < session.LRecl ||
        session.BlkSize > kMaxBlkSize) {
        (void)session.SourceFile.Close();
        LogFailure(session, " Invalid LRecl " + Decimal(session.LRecl) + " / BlkSize " + Decimal(session.BlkSize) +
                                " - file not written: " + path);
        return;
    }

    LogMessage(session, "Processing " + path);
    ++session.FileNumber;
    session.Window.ShowCounter(Counter::FileNoWnd, session.FileNumber);

    BuildHdr1(session, path);
    session.FileBlockCount = 0;
    WriteTapeRecord(session, session.Hdr1Label.data(), kLabelLength);
    // The lengths that HDR2 states hold for the whole file, whatever the
    // fields are changed to while it is being written.
    const std::size_t lrecl = session.LRecl;
    const std::size_t blkSize = session.BlkSize;
    BuildHdr2(session);
    WriteTapeRecord(session, session.Hdr2Label.data(), kLabelLength);
    WriteTapeMark(session);

    bool readFailed = false;
    session.BlockFill = 1;
    while (!session.SourceFile.AtEnd() && !session.AbortRequested) {
        // After its zero fill every record is exactly lrecl bytes, so whether
        // it fits the block is known before it is read: a record that fits
        // is read straight into its place in the block.
        const bool fits = session.BlockFill + lrecl <= blkSize + 1;
        // Whole records already read ahead that fit the block are taken in
        // one copy. Nothing can set AbortRequested between them: window
        // events run only when a block is written.
        const std::size_t wholeRecords =
            fits ? std::min((blkSize + 1 - session.BlockFill) / lrecl, session.SourceFile.Available() / lrecl) : 0;
        if (wholeRecords > 1) {
            const std::size_t bytes = wholeRecords * lrecl;
            std::memcpy(session.BlockBuffer.data() + (session.BlockFill - 1), session.SourceFile.Peek(), bytes);
            session.SourceFile.Skip(bytes);
            session.LastIOResult = 0;
            session.ReadCount = lrecl;
            session.BlockFill += bytes;
            continue;
        }
        std::uint8_t* record =
            fits ? session.BlockBuffer.data() + (session.BlockFill - 1) : session.RecordBuffer.data();
        std::size_t delivered = 0;
        const int result = session.SourceFile.Read(record, lrecl, delivered);
        TestResult(session, result, " Reading infile");
        if (result != 0) {
            readFailed = true;
            break;
        }
        if (delivered == 0) {
            break;  // the file shrank under us; nothing more to take
        }
        std::memset(record + delivered, 0, lrecl - delivered);  // a short last record is completed with zeros
        session.ReadCount = lrecl;
        if (!fits) {
            FlushBlock(session);
            session.BlockFill = 1;
            ProcessPendingEvents(session);
            std::memcpy(session.BlockBuffer.data(), record, lrecl);
        }
        session.BlockFill += lrecl;
    }

    // The last block, filled with '^' to the full block size. After a read
    // failure the block in hand is incomplete and is not written.
    if (!readFailed && session.BlockFill > 1) {
        std::fill(session.BlockBuffer.begin() + static_cast<std::ptrdiff_t>(session.BlockFill - 1),
                  session.BlockBuffer.begin() + static_cast<std::ptrdiff_t>(blkSize), kBlockFill);
        session.BlockFill = blkSize + 1;
        FlushBlock(session);
    }

    CloseSource(session);

    // The trailer is written after a read failure too, so the tape stays
    // readable past this file; its EOF1 counts the blocks that were written.
    WriteTapeMark(session);
    BuildEof1(session);
    WriteTapeRecord(session, session.Eof1Label.data(), kLabelLength);
    BuildEof2(session);
    WriteTapeRecord(session, session.Eof2Label.data(), kLabelLength);
    // The whole file reaches the image before it is reported as written.
    WriteTapeMark(session, Flush::Now);

    if (!readFailed) {
        LogMessage(session, " File " + path + " Written to tape as file " + Decimal(session.FileNumber));
    }
}

}  // namespace reelwright
