// The labelled file writer: one source file becomes one file of the
// labelled tape (HDR1, HDR2, tape mark, data blocks, tape mark, EOF1, EOF2,
// tape mark).

#include <algorithm>
#include <cstring>

#include "engine/file_identifier.hpp"
#include "engine/tape_engine.hpp"
#include "platform/paths.hpp"

namespace reelwright {

namespace {

constexpr std::uint8_t kBlockFill = '^';
constexpr int kExpiryDays = 30;

std::string DateText(std::chrono::year_month_day date)
{
    // Dates past the last a label can carry keep that last day.
    const auto text = LabelDate(date);
    if (text) {
        return {text->data(), text->size()};
    }
    const bool late = static_cast<int>(date.year()) > kLastLabelYear;
    const auto edge = late ? LabelDate(std::chrono::year {kLastLabelYear} / std::chrono::December / 31)
                           : LabelDate(std::chrono::year {kFirstLabelYear} / std::chrono::January / 1);
    return {edge->data(), edge->size()};
}

}  // namespace

void TapeEngine::FlushBlock(std::size_t length)
{
    WriteRecord(m_block.data(), static_cast<std::uint32_t>(length));
    ++m_progress.FileBlocks;
}

void TapeEngine::WriteFile(const std::string& path, const ListedFile* listed)
{
    if (m_counting != nullptr) {
        ++m_counting->Files;
        m_counting->Bytes += listed != nullptr ? listed->Facts.Size : 0;
        return;
    }
    JobEvent event;
    event.Path = path;
    if (m_outputOpen && SamePathName(path, m_outputName, m_options.Style)) {
        event.Path = m_outputName;
        event.Kind = EventKind::OutputPassedOver;
        Report(event);
        return;
    }

    const int opened = m_source.Open(path, listed);
    if (opened != 0) {
        event.Kind = EventKind::SourceUnreadable;
        event.Code = opened;
        Report(event);
        return;
    }
    // The image being written, reached under another spelling of its path:
    // reading it would feed the tape with itself.
    const auto output = m_image.Identity();
    if (output && m_source.Identity() == output) {
        (void)m_source.Close();  // only opened to learn its identity
        event.Path = m_outputName;
        event.Kind = EventKind::OutputPassedOver;
        Report(event);
        return;
    }
    if (!m_outputOpen) {
        (void)m_source.Close();  // nothing was read from it
        event.Kind = EventKind::OutputNotOpen;
        Report(event);
        return;
    }
    // The lengths in force when the file starts hold for the whole file,
    // whatever the options are changed to while it is being written.
    const std::uint32_t recordLength = m_options.RecordLength;
    const std::uint32_t blockSize = m_options.BlockSize;
    if (recordLength < kMinRecordLength || recordLength > kMaxRecordLength || blockSize < recordLength ||
        blockSize > kMaxBlockSize) {
        (void)m_source.Close();
        event.Kind = EventKind::LengthsRefused;
        event.RecordLength = recordLength;
        event.BlockSize = blockSize;
        Report(event);
        return;
    }

    ++m_progress.FileNumber;
    m_progress.FileBlocks = 0;
    m_fileWriteFailure = 0;
    const std::uint64_t fileStart = m_image.Position();
    event.Kind = EventKind::FileStarted;
    event.FileNumber = m_progress.FileNumber;
    Report(event);
    if (m_progress.FileNumber == 10000) {
        JobEvent overflow;
        overflow.Kind = EventKind::FileNumberOverflow;
        overflow.Count = m_progress.FileNumber;
        Report(overflow);
    }

    const auto today = LabelDay();
    FileLabel1 hdr1;
    const FileIdentifier identifier = MakeFileIdentifier(path, m_options.Style);
    hdr1.FileId.assign(identifier.begin(), identifier.end());
    if (const auto [earlier, added] = m_identifiers.try_emplace(identifier, m_progress.FileNumber); !added) {
        JobEvent clash = event;
        clash.Kind = EventKind::IdentifierClash;
        clash.Text = hdr1.FileId;
        clash.Count = earlier->second;
        Report(clash);
    }
    hdr1.FileSetId = FieldText(AsText(m_vol1), vol1::kVolumeId);
    hdr1.SequenceNumber = static_cast<std::uint32_t>(m_progress.FileNumber % 10000);
    hdr1.Created = DateText(today);
    hdr1.Expires =
        DateText(std::chrono::year_month_day {std::chrono::sys_days {today} + std::chrono::days {kExpiryDays}});
    const Label hdr1Label = BuildLabel(hdr1);
    WriteRecord(hdr1Label.data(), kLabelLength);

    FileLabel2 hdr2;
    hdr2.RecordFormat = 'F';
    hdr2.BlockLength = blockSize;
    hdr2.RecordLength = recordLength;
    hdr2.FormControl = "M";
    const Label hdr2Label = BuildLabel(hdr2);
    WriteRecord(hdr2Label.data(), kLabelLength);
    WriteTapeMark();

    bool readFailed = false;
    bool cutShort = false;
    WriteData(recordLength, blockSize, readFailed, cutShort);
    const bool changed = !readFailed && !cutShort && m_source.ChangedSinceOpen();
    m_runBytesEnded += m_source.Delivered();
    ++m_progress.RunFilesDone;
    Check(Step::CloseSource, m_source.Close());

    // Interrupted, with the file to be left off the tape: back to where its
    // labels began, so the tape ends after the last whole file.
    if (cutShort && m_token.DropPartialFile && m_image.Rewind(fileStart) == 0) {
        --m_progress.FileNumber;
        event.Kind = EventKind::FileDropped;
        Report(event);
        return;
    }

    // The trailer is written after a read failure too, so the tape stays
    // readable past this file; its EOF1 counts the blocks that were written.
    WriteTapeMark();
    hdr1.Id = "EOF1";
    hdr1.BlockCount = m_progress.FileBlocks % 1000000;
    if (m_progress.FileBlocks > 999999) {
        JobEvent overflow = event;
        overflow.Kind = EventKind::BlockCountOverflow;
        overflow.Count = m_progress.FileBlocks;
        Report(overflow);
    }
    const Label eof1Label = BuildLabel(hdr1);
    WriteRecord(eof1Label.data(), kLabelLength);
    hdr2.Id = "EOF2";
    const Label eof2Label = BuildLabel(hdr2);
    WriteRecord(eof2Label.data(), kLabelLength);
    // The whole file reaches the image before it is reported as written.
    WriteTapeMark(Flush::Now);

    // A file is reported written only when every byte of it is in the image.
    if (m_fileWriteFailure != 0) {
        event.Kind = EventKind::FileIncomplete;
        Report(event);
    } else if (changed) {
        event.Kind = EventKind::SourceChanged;
        Report(event);
    } else if (cutShort) {
        event.Kind = EventKind::FileCutShort;
        event.Count = m_progress.FileBlocks;
        Report(event);
    } else if (!readFailed) {
        event.Kind = EventKind::FileWritten;
        Report(event);
    }
    ReportImageFull();
}

void TapeEngine::WriteData(std::size_t recordLength, std::size_t blockSize, bool& readFailed, bool& cutShort)
{
    m_blockFill = 0;
    for (;;) {
        if (m_source.AtEnd()) {
            break;
        }
        if (m_token.AbortRequested) {
            cutShort = true;
            break;
        }
        if (m_imageFailure != 0) {
            break;  // the image takes no more: reading the rest would be for nothing
        }
        // After its zero fill every record is exactly recordLength bytes, so
        // whether it fits the block is known before it is read: a record that
        // fits is read straight into its place in the block.
        const bool fits = m_blockFill + recordLength <= blockSize;
        // Whole records already read ahead that fit the block are taken in
        // one copy. Nothing can request an abort between them: the front
        // end's events run only when a block is written.
        const std::size_t wholeRecords =
            fits ? std::min((blockSize - m_blockFill) / recordLength, m_source.Available() / recordLength) : 0;
        if (wholeRecords > 1) {
            const std::size_t bytes = wholeRecords * recordLength;
            std::memcpy(m_block.data() + m_blockFill, m_source.Peek(), bytes);
            m_source.Skip(bytes);
            m_blockFill += bytes;
            continue;
        }
        std::uint8_t* record = fits ? m_block.data() + m_blockFill : m_record.data();
        std::size_t delivered = 0;
        const int result = m_source.Read(record, recordLength, delivered);
        if (result != 0) {
            Fail(Step::ReadSource, result);
            readFailed = true;
            break;
        }
        if (delivered == 0) {
            break;  // the file shrank under us; nothing more to take
        }
        std::memset(record + delivered, 0, recordLength - delivered);  // a short last record is completed with zeros
        if (!fits) {
            FlushBlock(m_blockFill);
            m_blockFill = 0;
            EventPoint();
            std::memcpy(m_block.data(), record, recordLength);
        }
        m_blockFill += recordLength;
    }

    // The last block, filled with '^' to the full block size. After a read
    // failure the block in hand is incomplete and is not written.
    if (!readFailed && m_blockFill > 0) {
        std::fill(m_block.begin() + static_cast<std::ptrdiff_t>(m_blockFill),
                  m_block.begin() + static_cast<std::ptrdiff_t>(blockSize), kBlockFill);
        FlushBlock(blockSize);
    }
}

}  // namespace reelwright
