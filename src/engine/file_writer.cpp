// The labelled file writer: one source file becomes one file of the
// labelled tape (HDR1, HDR2, tape mark, data blocks, tape mark, EOF1, EOF2,
// tape mark).

#include <algorithm>
#include <cstring>

#include "engine/file_identifier.hpp"
#include "engine/tape_engine.hpp"
#include "format/text_scan.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace reelwright {

namespace {

constexpr std::uint8_t kBlockFill = '^';
constexpr int kExpiryDays = 30;
constexpr std::size_t kLengthPrefix = 4;  // format D: the record length in four digits

std::string DateText(std::chrono::year_month_day date, const GuestProfile& profile)
{
    // Dates outside the years the guest reads keep the nearest it does.
    const int year = static_cast<int>(date.year());
    if (year > profile.LastYear) {
        date = std::chrono::year {profile.LastYear} / std::chrono::December / 31;
    } else if (year < profile.FirstYear) {
        date = std::chrono::year {profile.FirstYear} / std::chrono::January / 1;
    }
    auto text = LabelDate(date);
    if (!text) {
        return std::string(6, ' ');
    }
    if (profile.Dates == DateForm::Rsts && static_cast<int>(date.year()) >= 2000) {
        // RSTS/E keeps the century blank and counts the tens of years past
        // 1900 on past '9': 2026 is " <6".
        (*text)[0] = ' ';
        (*text)[1] = static_cast<char>('0' + (static_cast<int>(date.year()) - 1900) / 10);
    }
    return {text->data(), text->size()};
}

Label SystemLabel(std::string_view id, const LabelField& field, std::string_view text)
{
    Label label = BlankLabel();
    PutText(label, kLabelId, id);
    PutText(label, field, text);
    return label;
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
    const GuestProfile& profile = ProfileOf(m_options.GuestSystem);
    const std::uint32_t recordLength = m_options.RecordLength;
    const std::uint32_t blockSize = m_options.BlockSize;
    if (recordLength < kMinRecordLength || recordLength > kMaxRecordLength || blockSize < recordLength ||
        blockSize > kMaxBlockSize || blockSize < profile.MinBlock || blockSize > profile.MaxBlock) {
        (void)m_source.Close();
        event.Kind = EventKind::LengthsRefused;
        event.RecordLength = recordLength;
        event.BlockSize = blockSize;
        Report(event);
        return;
    }

    // How the data goes on the tape: a text file of the guest, or binary.
    FilePlan plan;
    plan.Records = profile.Binary;
    plan.RecordLength = recordLength;
    if (profile.ConvertsText && m_options.Text != TextMode::No) {
        if (!PlanText(profile, blockSize, event, plan)) {
            return;
        }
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
    std::string guestName;
    if (profile.Names == NameRule::Described) {
        const FileIdentifier identifier = MakeFileIdentifier(path, m_options.Style);
        hdr1.FileId.assign(identifier.begin(), identifier.end());
        if (const auto [earlier, added] = m_identifiers.try_emplace(identifier, m_progress.FileNumber); !added) {
            JobEvent clash = event;
            clash.Kind = EventKind::IdentifierClash;
            clash.Text = hdr1.FileId;
            clash.Count = earlier->second;
            Report(clash);
        }
    } else {
        guestName = UniqueGuestName(path, profile, event);
        hdr1.FileId = guestName.substr(0, hdr1::kFileId.Width);
        JobEvent given = event;
        given.Kind = EventKind::GuestNameGiven;
        given.Text = guestName;
        given.Count = plan.Text ? 1 : 0;
        Report(given);
    }
    hdr1.FileSetId = FieldText(AsText(m_vol1), vol1::kVolumeId);
    hdr1.SequenceNumber = static_cast<std::uint32_t>(m_progress.FileNumber % 10000);
    hdr1.Created = DateText(today, profile);
    hdr1.Expires =
        profile.NeverExpires
            ? " 00000"
            : DateText(std::chrono::year_month_day {std::chrono::sys_days {today} + std::chrono::days {kExpiryDays}},
                       profile);
    hdr1.SystemCode = profile.SystemCode;

    FileLabel2 hdr2;
    std::string hdr3;
    std::string hdr4;
    if (profile.Id == Guest::Described) {
        hdr2.RecordFormat = 'F';
        hdr2.BlockLength = blockSize;
        hdr2.RecordLength = recordLength;
        hdr2.FormControl = "M";
    } else {
        const Recording& records = plan.Records;
        hdr2.RecordFormat = records.RecordFormat;
        hdr2.BlockLength = blockSize;
        hdr2.RecordLength = records.DataLayout == Layout::Variable ? plan.RecordLength + kLengthPrefix
                            : records.DataLayout == Layout::Fixed  ? plan.RecordLength
                                                                   : 0;
        hdr2.CarriageControl = std::string(1, records.CarriageControl);
        hdr2.BufferOffset = 0;
        if (profile.WritesHdr3) {
            hdr3 =
                records.DataLayout == Layout::Variable
                    ? RmsAttributesText(records.RmsType, records.RmsAttributes, plan.RecordLength, 0)
                    : RmsAttributesText(records.RmsType, records.RmsAttributes, plan.RecordLength, plan.RecordLength);
        }
        if (profile.WritesHdr4 && guestName.size() > hdr1::kFileId.Width) {
            hdr4 = guestName.substr(hdr1::kFileId.Width);
        }
    }
    WriteFileLabels("HDR", profile, hdr1, hdr2, hdr3, hdr4);
    WriteTapeMark();

    bool readFailed = false;
    bool cutShort = false;
    std::uint64_t splits = 0;
    switch (plan.Records.DataLayout) {
        case Layout::Fixed:
            WriteData(plan.RecordLength, blockSize, profile.Id == Guest::Described, readFailed, cutShort);
            break;
        case Layout::Variable:
            WriteLines(blockSize, plan.RecordLength, readFailed, cutShort, splits);
            break;
        case Layout::Stream:
            WriteStream(blockSize, plan.Text, readFailed, cutShort);
            break;
    }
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
    hdr1.BlockCount = m_progress.FileBlocks % 1000000;
    if (m_progress.FileBlocks > 999999) {
        JobEvent overflow = event;
        overflow.Kind = EventKind::BlockCountOverflow;
        overflow.Count = m_progress.FileBlocks;
        Report(overflow);
    }
    WriteFileLabels("EOF", profile, hdr1, hdr2, hdr3, hdr4);
    // The whole file reaches the image before it is reported as written.
    WriteTapeMark(Flush::Now);

    if (plan.NonAscii != 0) {
        JobEvent note = event;
        note.Kind = EventKind::TextNonAscii;
        note.Count = plan.NonAscii;
        Report(note);
    }
    if (splits != 0) {
        JobEvent note = event;
        note.Kind = EventKind::TextLinesSplit;
        note.Count = splits;
        note.BlockSize = plan.RecordLength;
        Report(note);
    }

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

void TapeEngine::WriteFileLabels(std::string_view kind, const GuestProfile& profile, FileLabel1& hdr1, FileLabel2& hdr2,
                                 const std::string& hdr3, const std::string& hdr4)
{
    hdr1.Id = std::string(kind) + "1";
    const Label first = BuildLabel(hdr1);
    WriteRecord(first.data(), kLabelLength);
    if (!profile.WritesHdr2) {
        return;
    }
    hdr2.Id = std::string(kind) + "2";
    const Label second = BuildLabel(hdr2);
    WriteRecord(second.data(), kLabelLength);
    if (!hdr3.empty()) {
        const Label third = SystemLabel(std::string(kind) + "3", hdr3::kSystemUse, hdr3);
        WriteRecord(third.data(), kLabelLength);
    }
    if (!hdr4.empty()) {
        const Label fourth = SystemLabel(std::string(kind) + "4", hdr4::kFileIdContinuation, hdr4);
        WriteRecord(fourth.data(), kLabelLength);
    }
}

std::string TapeEngine::UniqueGuestName(const std::string& path, const GuestProfile& profile, const JobEvent& event)
{
    const std::string wanted = GuestFileName(NamePart(path, m_options.Style), profile.Names);
    std::string name = wanted;
    auto found = m_guestNames.find(name);
    if (found == m_guestNames.end()) {
        m_guestNames.emplace(name, m_progress.FileNumber);
        return name;
    }
    const std::uint64_t earlier = found->second;
    for (unsigned n = 2; m_guestNames.count(name) != 0; ++n) {
        name = NumberedName(wanted, profile.Names, n);
    }
    m_guestNames.emplace(name, m_progress.FileNumber);
    JobEvent changed = event;
    changed.Kind = EventKind::GuestNameChanged;
    changed.Text = name;
    changed.Detail = wanted;
    changed.Count = earlier;
    Report(changed);
    return name;
}

bool TapeEngine::PlanText(const GuestProfile& profile, std::uint32_t blockSize, JobEvent& event, FilePlan& plan)
{
    const bool variable = profile.Text.DataLayout == Layout::Variable;
    const std::uint32_t limit = LongestVariableLine(blockSize);
    const bool sure = m_options.Text == TextMode::Yes;
    // A stream needs no look ahead when every file is taken as text.
    if (sure && !variable) {
        plan.Records = profile.Text;
        plan.Text = true;
        return true;
    }
    if (!m_source.CanRewind()) {
        // Read once only (a pipe, a device): its lines cannot be looked at first.
        if (sure) {
            plan.Records = profile.Text;
            plan.Text = true;
            plan.RecordLength = limit;
        }
        return true;
    }

    TextScan scan;
    for (;;) {
        if (m_token.AbortRequested) {
            (void)m_source.Close();
            event.Kind = EventKind::FileDropped;
            Report(event);
            return false;
        }
        if (const int failed = m_source.Fill(); failed != 0) {
            (void)m_source.Close();
            event.Kind = EventKind::SourceUnreadable;
            event.Code = failed;
            Report(event);
            return false;
        }
        const std::size_t available = m_source.Available();
        if (available == 0) {
            break;
        }
        scan.Feed({m_source.Peek(), available});
        m_source.Skip(available);
        if (scan.Refused() && !sure) {
            break;  // binary: nothing more to learn
        }
        EventPoint();
    }
    if (const int rewound = m_source.Rewind(); rewound != 0) {
        (void)m_source.Close();
        event.Kind = EventKind::SourceUnreadable;
        event.Code = rewound;
        Report(event);
        return false;
    }
    if (!sure && !scan.IsText()) {
        return true;
    }
    if (!sure && variable && scan.LongestLine() > limit) {
        // A line no record can carry whole: kept byte for byte as binary.
        JobEvent note = event;
        note.Kind = EventKind::TextLinesTooLong;
        note.Count = scan.LongestLine();
        note.BlockSize = limit;
        Report(note);
        return true;
    }
    plan.Records = profile.Text;
    plan.Text = true;
    plan.NonAscii = scan.NonAscii();
    plan.RecordLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(scan.LongestLine(), limit));
    return true;
}

void TapeEngine::WriteData(std::size_t recordLength, std::size_t blockSize, bool padLastBlock, bool& readFailed,
                           bool& cutShort)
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

    // The last block, filled with '^' to the full block size in the
    // described layout, or as short as its records for a guest. After a read
    // failure the block in hand is incomplete and is not written.
    if (!readFailed && m_blockFill > 0) {
        if (padLastBlock) {
            std::fill(m_block.begin() + static_cast<std::ptrdiff_t>(m_blockFill),
                      m_block.begin() + static_cast<std::ptrdiff_t>(blockSize), kBlockFill);
            m_blockFill = blockSize;
        }
        FlushBlock(m_blockFill);
    }
}

void TapeEngine::WriteLines(std::size_t blockSize, std::size_t longest, bool& readFailed, bool& cutShort,
                            std::uint64_t& splits)
{
    std::uint8_t* const block = m_block.data();
    m_blockFill = 0;
    std::size_t recordStart = 0;  // where the open record's length prefix stands
    std::size_t recordBytes = 0;
    bool open = false;
    bool afterCr = false;

    // A block ends padded with '^' from `end` on.
    const auto endBlock = [&](std::size_t end) {
        std::fill(block + end, block + blockSize, kBlockFill);
        FlushBlock(blockSize);
        EventPoint();
        m_blockFill = 0;
    };
    const auto startRecord = [&] {
        if (m_blockFill + kLengthPrefix > blockSize) {
            endBlock(m_blockFill);
        }
        recordStart = m_blockFill;
        m_blockFill += kLengthPrefix;
        recordBytes = 0;
        open = true;
    };
    const auto endRecord = [&] {
        PutDigits(std::span<char>(reinterpret_cast<char*>(block) + recordStart, kLengthPrefix),
                  recordBytes + kLengthPrefix);
        open = false;
    };
    const auto append = [&](const std::uint8_t* bytes, std::size_t count) {
        if (m_blockFill + count > blockSize) {
            // The record goes on in a new block, begun with what it holds so far.
            const std::size_t held = m_blockFill - recordStart;
            std::memcpy(m_record.data(), block + recordStart, held);
            endBlock(recordStart);
            std::memcpy(block, m_record.data(), held);
            recordStart = 0;
            m_blockFill = held;
        }
        std::memcpy(block + m_blockFill, bytes, count);
        m_blockFill += count;
        recordBytes += count;
    };

    for (;;) {
        if (m_token.AbortRequested) {
            cutShort = true;
            break;
        }
        if (m_imageFailure != 0) {
            break;
        }
        if (const int failed = m_source.Fill(); failed != 0) {
            Fail(Step::ReadSource, failed);
            readFailed = true;
            break;
        }
        const std::size_t available = m_source.Available();
        if (available == 0) {
            break;
        }
        const std::uint8_t* p = m_source.Peek();
        const std::uint8_t* const end = p + available;
        while (p < end) {
            if (afterCr) {
                afterCr = false;
                if (*p == '\n') {
                    ++p;  // the LF of a CR LF
                    continue;
                }
            }
            const std::uint8_t* const stop = FindLineEnd(p, end);
            while (p < stop) {
                if (!open) {
                    startRecord();
                } else if (recordBytes == longest) {
                    endRecord();  // a line longer than a record carries goes on in the next
                    ++splits;
                    startRecord();
                }
                const std::size_t take =
                    std::min<std::size_t>(static_cast<std::size_t>(stop - p), longest - recordBytes);
                append(p, take);
                p += take;
            }
            if (stop < end) {
                if (!open) {
                    startRecord();  // an empty line
                }
                endRecord();
                afterCr = *stop == '\r';
                p = stop + 1;
            }
        }
        m_source.Skip(available);
    }

    if (readFailed) {
        return;  // the block in hand is incomplete and is not written
    }
    if (open) {
        endRecord();  // a last line without its line end
    }
    if (m_blockFill > 0) {
        endBlock(m_blockFill);
    }
}

void TapeEngine::WriteStream(std::size_t blockSize, bool text, bool& readFailed, bool& cutShort)
{
    std::uint8_t* const block = m_block.data();
    m_blockFill = 0;
    const auto put = [&](const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            const std::size_t take = std::min(count, blockSize - m_blockFill);
            std::memcpy(block + m_blockFill, bytes, take);
            m_blockFill += take;
            bytes += take;
            count -= take;
            if (m_blockFill == blockSize) {
                FlushBlock(blockSize);
                EventPoint();
                m_blockFill = 0;
            }
        }
    };
    static constexpr std::uint8_t kCrLf[] = {'\r', '\n'};
    bool afterCr = false;

    for (;;) {
        if (m_token.AbortRequested) {
            cutShort = true;
            break;
        }
        if (m_imageFailure != 0) {
            break;
        }
        if (const int failed = m_source.Fill(); failed != 0) {
            Fail(Step::ReadSource, failed);
            readFailed = true;
            break;
        }
        const std::size_t available = m_source.Available();
        if (available == 0) {
            break;
        }
        const std::uint8_t* p = m_source.Peek();
        const std::uint8_t* const end = p + available;
        if (!text) {
            put(p, available);
            p = end;
        }
        // Every line end (LF, CR LF or CR) becomes CR LF.
        while (p < end) {
            if (afterCr) {
                afterCr = false;
                if (*p == '\n') {
                    ++p;
                    continue;
                }
            }
            const std::uint8_t* const stop = FindLineEnd(p, end);
            put(p, static_cast<std::size_t>(stop - p));
            if (stop < end) {
                put(kCrLf, sizeof kCrLf);
                afterCr = *stop == '\r';
                p = stop + 1;
            } else {
                p = stop;
            }
        }
        m_source.Skip(available);
    }

    // The last block is filled with zeros to the full block size. After a
    // read failure the block in hand is incomplete and is not written.
    if (!readFailed && m_blockFill > 0) {
        std::fill(block + m_blockFill, block + blockSize, std::uint8_t {0});
        FlushBlock(blockSize);
    }
}

}  // namespace reelwright
