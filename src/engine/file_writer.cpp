// The labelled file writer: one source file becomes one file of the
// labelled tape (HDR1, HDR2, tape mark, data blocks, tape mark, EOF1, EOF2,
// tape mark).

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/file_identifier.hpp"
#include "engine/tape_engine.hpp"
#include "format/simh.hpp"
#include "format/text_scan.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace reelwright {

namespace {

constexpr std::uint8_t kBlockFill = '^';
constexpr int kExpiryDays = 30;
constexpr std::size_t kLengthPrefix = 4;  // format D: the record length in four digits

// "00" "01" ... "99", for the length prefixes of format D records.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs {};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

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
        return "      ";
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

    int opened = 0;
    bool taken = false;
    if (const ReadAheadFile* ahead = listed != nullptr ? m_readAhead.Take(path) : nullptr) {
        taken = ahead->Whole;
        opened = ahead->OpenError;
        if (opened == 0 && taken) {
            m_source.TakeRead(ahead->Data, ahead->Size, listed->Facts, ahead->ReadError, ahead->Changed);
        }
        m_readAhead.Done();
    }
    if (!taken) {
        opened = m_source.Open(path, listed);
    }
    if (opened != 0) {
        event.Kind = EventKind::SourceUnreadable;
        event.Code = opened;
        Report(event);
        return;
    }
    // The image being written, reached under another spelling of its path:
    // reading it would feed the tape with itself.
    if (const auto identity = m_source.Identity(); identity && m_image.IsImage(*identity)) {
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
    // Under --text auto a file starts as text and goes again as binary from
    // its first byte that is no text, which needs a source that can be read
    // twice.
    const std::uint32_t longestLine = LongestVariableLine(blockSize);
    const bool sure = m_options.Text == TextMode::Yes;
    FilePlan plan;
    plan.Records = profile.Binary;
    plan.RecordLength = recordLength;
    if (profile.ConvertsText && m_options.Text != TextMode::No && (sure || m_source.CanRewind())) {
        plan.Records = profile.Text;
        plan.Text = true;
        plan.RecordLength = profile.Text.DataLayout == Layout::Variable ? longestLine : 0;
    }

    ++m_progress.FileNumber;
    m_progress.FileBlocks = 0;
    m_fileWriteFailure = 0;
    const std::uint64_t fileStart = m_image.Position();
    const std::uint64_t blocksAtStart = m_progress.BlocksWritten;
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
        // Identifiers fill their 17 columns with blanks: kept without them.
        std::string_view named(identifier.data(), identifier.size());
        named = named.substr(0, named.find_last_not_of(' ') + 1);
        if (const auto earlier = m_identifiers.Add(named, m_progress.FileNumber)) {
            JobEvent clash = event;
            clash.Kind = EventKind::IdentifierClash;
            clash.Text = hdr1.FileId;
            clash.Count = *earlier;
            Report(clash);
        }
    } else {
        guestName = UniqueGuestName(path, profile, event);
        hdr1.FileId = guestName.substr(0, hdr1::kFileId.Width);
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
    LabelPlaces places;
    bool readFailed = false;
    bool cutShort = false;
    TextFacts text;
    for (;;) {
        BuildFileLabels(profile, plan, blockSize, guestName, hdr2, hdr3, hdr4);
        places = WriteFileLabels("HDR", profile, hdr1, hdr2, hdr3, hdr4);
        WriteTapeMark();
        text = TextFacts {};
        switch (plan.Records.DataLayout) {
            case Layout::Fixed:
                WriteData(plan.RecordLength, blockSize, profile.Id == Guest::Described, readFailed, cutShort);
                break;
            case Layout::Variable:
                text = WriteLines(blockSize, longestLine, sure, readFailed, cutShort);
                break;
            case Layout::Stream:
                if (plan.Text) {
                    text = WriteTextStream(blockSize, sure, readFailed, cutShort);
                } else {
                    WriteStream(blockSize, readFailed, cutShort);
                }
                break;
        }
        if (text.End == TextEnd::Done) {
            break;
        }
        // No text after all: the file goes again from its start, as binary.
        if (text.End == TextEnd::TooLong) {
            JobEvent note = event;
            note.Kind = EventKind::TextLinesTooLong;
            note.BlockSize = longestLine;
            Report(note);
        }
        if (const int back = m_image.Rewind(fileStart); back != 0) {
            CheckImage(Step::WriteOutput, back);
            break;
        }
        if (const int back = m_source.Rewind(); back != 0) {
            Fail(Step::ReadSource, back);
            readFailed = true;
            break;
        }
        m_progress.FileBlocks = 0;
        m_progress.BlocksWritten = blocksAtStart;
        plan.Records = profile.Binary;
        plan.Text = false;
        plan.RecordLength = recordLength;
    }
    // Format D: the labels written before the data said the longest line a
    // record may carry; now that the lines have been seen they say the
    // longest there is.
    if (plan.Text && plan.Records.DataLayout == Layout::Variable && text.End == TextEnd::Done) {
        plan.RecordLength = static_cast<std::uint32_t>(text.Longest);
        BuildFileLabels(profile, plan, blockSize, guestName, hdr2, hdr3, hdr4);
        PatchLabels(places, hdr2, hdr3);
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
    // The whole file reaches the image before it is reported as written:
    // now, or (ReportDelay) with a later push, its reports waiting for it.
    // The first file written whole makes the new tape the image.
    const bool whole = m_fileWriteFailure == 0 && !changed && !cutShort && !readFailed;
    const bool publish = whole && m_image.IsOpen() && m_image.Replacing();
    const bool hold = !publish && ReportDelay > std::chrono::steady_clock::duration::zero() && m_image.IsOpen();
    WriteTapeMark(hold ? Flush::Later : Flush::Now);
    NoteFileEnd();
    if (publish && m_fileWriteFailure == 0) {
        PublishImage();
    }
    if (hold) {
        HoldReports();
    }

    if (!guestName.empty()) {
        JobEvent given = event;
        given.Kind = EventKind::GuestNameGiven;
        given.Text = guestName;
        given.Count = plan.Text ? 1 : 0;
        Report(given);
    }
    if (plan.Text && text.NonAscii != 0) {
        JobEvent note = event;
        note.Kind = EventKind::TextNonAscii;
        note.Count = text.NonAscii;
        Report(note);
    }
    if (plan.Text && text.Splits != 0) {
        JobEvent note = event;
        note.Kind = EventKind::TextLinesSplit;
        note.Count = text.Splits;
        note.BlockSize = longestLine;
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
        ++m_runFilesWritten;
        Report(event);
    }
    ReportImageFull();
}

void TapeEngine::BuildFileLabels(const GuestProfile& profile, const FilePlan& plan, std::uint32_t blockSize,
                                 const std::string& guestName, FileLabel2& hdr2, std::string& hdr3,
                                 std::string& hdr4) const
{
    hdr2 = FileLabel2 {};
    hdr3.clear();
    hdr4.clear();
    hdr2.BlockLength = blockSize;
    if (profile.Id == Guest::Described) {
        hdr2.RecordFormat = 'F';
        hdr2.RecordLength = plan.RecordLength;
        hdr2.FormControl.assign(1, 'M');  // assign(1, c): GCC 12 misreports operator=("M") (-Wrestrict)
        return;
    }
    const Recording& records = plan.Records;
    hdr2.RecordFormat = records.RecordFormat;
    hdr2.RecordLength = records.DataLayout == Layout::Variable ? plan.RecordLength + kLengthPrefix
                        : records.DataLayout == Layout::Fixed  ? plan.RecordLength
                                                               : 0;
    hdr2.CarriageControl = std::string(1, records.CarriageControl);
    hdr2.BufferOffset = 0;
    if (profile.WritesHdr3) {
        // Variable records have no largest size of their own (0); fixed ones are their size.
        const std::uint32_t largest = records.DataLayout == Layout::Variable ? 0 : plan.RecordLength;
        hdr3 = RmsAttributesText(records.RmsType, records.RmsAttributes, plan.RecordLength, largest);
    }
    if (profile.WritesHdr4 && guestName.size() > hdr1::kFileId.Width) {
        hdr4 = guestName.substr(hdr1::kFileId.Width);
    }
}

void TapeEngine::PatchLabels(const LabelPlaces& places, FileLabel2& hdr2, const std::string& hdr3)
{
    if (!m_image.IsOpen()) {
        return;
    }
    if (places.Hdr2 != 0) {
        hdr2.Id = "HDR2";
        const Label second = BuildLabel(hdr2);
        CheckImage(Step::BlockData, m_image.Patch(places.Hdr2, second.data(), kLabelLength));
    }
    if (places.Hdr3 != 0 && !hdr3.empty()) {
        const Label third = SystemLabel("HDR3", hdr3::kSystemUse, hdr3);
        CheckImage(Step::BlockData, m_image.Patch(places.Hdr3, third.data(), kLabelLength));
    }
}

TapeEngine::LabelPlaces TapeEngine::WriteFileLabels(std::string_view kind, const GuestProfile& profile,
                                                    FileLabel1& hdr1, FileLabel2& hdr2, const std::string& hdr3,
                                                    const std::string& hdr4)
{
    // Where a label's bytes go: behind the length word that leads its record.
    const auto dataPlace = [this] { return m_image.Position() + simh::kWordSize; };
    LabelPlaces places;
    hdr1.Id = std::string(kind) + "1";
    const Label first = BuildLabel(hdr1);
    WriteRecord(first.data(), kLabelLength);
    if (!profile.WritesHdr2) {
        return places;
    }
    hdr2.Id = std::string(kind) + "2";
    const Label second = BuildLabel(hdr2);
    places.Hdr2 = dataPlace();
    WriteRecord(second.data(), kLabelLength);
    if (!hdr3.empty()) {
        const Label third = SystemLabel(std::string(kind) + "3", hdr3::kSystemUse, hdr3);
        places.Hdr3 = dataPlace();
        WriteRecord(third.data(), kLabelLength);
    }
    if (!hdr4.empty()) {
        const Label fourth = SystemLabel(std::string(kind) + "4", hdr4::kFileIdContinuation, hdr4);
        WriteRecord(fourth.data(), kLabelLength);
    }
    return places;
}

std::string TapeEngine::UniqueGuestName(const std::string& path, const GuestProfile& profile, const JobEvent& event)
{
    const std::string wanted = GuestFileName(NamePart(path, m_options.Style), profile.Names);
    std::string name = wanted;
    const auto earlier = m_guestNames.Add(name, m_progress.FileNumber);
    if (!earlier) {
        return name;
    }
    // Numbers are tried from the one after the last this name was given:
    // those before it are all taken, and stay taken on this volume, so
    // thousands of files of one name cost no more than thousands of names.
    unsigned& next = m_nextNumber.try_emplace(wanted, 2).first->second;
    for (; m_guestNames.Find(name); ++next) {
        name = NumberedName(wanted, profile.Names, next);
    }
    (void)m_guestNames.Add(name, m_progress.FileNumber);
    JobEvent changed = event;
    changed.Kind = EventKind::GuestNameChanged;
    changed.Text = name;
    changed.Detail = wanted;
    changed.Count = *earlier;
    Report(changed);
    return name;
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

std::span<const std::uint8_t> TapeEngine::NextChunk(bool& readFailed, bool& cutShort)
{
    if (m_token.AbortRequested) {
        cutShort = true;
        return {};
    }
    if (m_imageFailure != 0) {
        return {};  // the image takes no more: reading the rest would be for nothing
    }
    if (const int failed = m_source.Fill(); failed != 0) {
        Fail(Step::ReadSource, failed);
        readFailed = true;
        return {};
    }
    return {m_source.Peek(), m_source.Available()};
}

TapeEngine::TextFacts TapeEngine::WriteLines(std::size_t blockSize, std::size_t longest, bool sure, bool& readFailed,
                                             bool& cutShort)
{
    TextFacts facts;
    std::uint8_t* const block = m_block.data();
    std::size_t fill = 0;
    std::size_t recordStart = 0;  // where the open record's length prefix stands
    std::size_t recordBytes = 0;
    bool open = false;
    bool afterCr = false;
    int pending = 0;  // continuation bytes a UTF-8 sequence still needs

    // A block ends padded with '^' from `end` on.
    const auto endBlock = [&](std::size_t end) {
        std::fill(block + end, block + blockSize, kBlockFill);
        FlushBlock(blockSize);
        EventPoint();
        fill = 0;
    };
    const auto startRecord = [&] {
        if (fill + kLengthPrefix > blockSize) {
            endBlock(fill);
        }
        recordStart = fill;
        fill += kLengthPrefix;
        recordBytes = 0;
        open = true;
    };
    const auto endRecord = [&] {
        // The length, prefix included, in four digits (at most 9999), two at a time.
        const std::size_t length = recordBytes + kLengthPrefix;
        std::memcpy(block + recordStart, kDigitPairs.data() + 2 * (length / 100), 2);
        std::memcpy(block + recordStart + 2, kDigitPairs.data() + 2 * (length % 100), 2);
        facts.Longest = std::max<std::uint64_t>(facts.Longest, recordBytes);
        open = false;
    };

    for (std::span<const std::uint8_t> chunk; !(chunk = NextChunk(readFailed, cutShort)).empty();) {
        const std::size_t available = chunk.size();
        const std::uint8_t* p = chunk.data();
        const std::uint8_t* const end = p + available;
        while (p < end) {
            if (afterCr) {
                afterCr = false;
                if (*p == '\n') {
                    ++p;  // the LF of a CR LF
                    continue;
                }
            }
            if (!open) {
                startRecord();
            }
            if (recordBytes == longest && !IsLineEnd(*p)) {
                // A line longer than a record carries: under auto the file
                // is kept as binary, else the line goes on in the next record.
                // (A line of exactly that length, ended here, fits.)
                if (!sure) {
                    facts.End = TextEnd::TooLong;
                    return facts;
                }
                endRecord();
                ++facts.Splits;
                startRecord();
            }
            if (fill == blockSize && recordStart > 0) {
                // The record goes on in a new block, begun with what it holds so far.
                const std::size_t held = fill - recordStart;
                std::memcpy(m_record.data(), block + recordStart, held);
                endBlock(recordStart);
                std::memcpy(block, m_record.data(), held);
                recordStart = 0;
                fill = held;
            }
            // A record as long as a record can be (it fills its block) takes
            // nothing more but its line end, which the byte path below ends it with.
            const std::size_t most =
                std::min({static_cast<std::size_t>(end - p), longest - recordBytes, blockSize - fill});
            if (pending == 0 && most > 0) {
                const std::size_t plain = CopyPrintable(block + fill, p, most);
                fill += plain;
                recordBytes += plain;
                p += plain;
                if (plain == most) {
                    continue;
                }
            }
            const std::uint8_t byte = *p++;
            if (!TextByte(byte, pending, facts.NonAscii) && !sure) {
                facts.End = TextEnd::NotText;
                return facts;
            }
            if (IsLineEnd(byte)) {
                endRecord();
                afterCr = byte == '\r';
            } else {
                block[fill++] = byte;
                ++recordBytes;
            }
        }
        m_source.Skip(available);
    }

    if (readFailed) {
        return facts;  // the block in hand is incomplete and is not written
    }
    if (pending != 0 && !sure && !cutShort) {
        facts.End = TextEnd::NotText;  // the file ends inside a UTF-8 sequence
        return facts;
    }
    if (open) {
        endRecord();  // a last line without its line end
    }
    if (fill > 0) {
        endBlock(fill);
    }
    return facts;
}

TapeEngine::TextFacts TapeEngine::WriteTextStream(std::size_t blockSize, bool sure, bool& readFailed, bool& cutShort)
{
    TextFacts facts;
    std::uint8_t* const block = m_block.data();
    std::size_t fill = 0;
    bool afterCr = false;
    int pending = 0;
    const auto blockFull = [&] {
        FlushBlock(blockSize);
        EventPoint();
        fill = 0;
    };
    const auto put = [&](std::uint8_t byte) {
        block[fill++] = byte;
        if (fill == blockSize) {
            blockFull();
        }
    };

    for (std::span<const std::uint8_t> chunk; !(chunk = NextChunk(readFailed, cutShort)).empty();) {
        const std::size_t available = chunk.size();
        const std::uint8_t* p = chunk.data();
        const std::uint8_t* const end = p + available;
        while (p < end) {
            if (afterCr) {
                afterCr = false;
                if (*p == '\n') {
                    ++p;
                    continue;
                }
            }
            if (pending == 0) {
                const std::size_t most = std::min(static_cast<std::size_t>(end - p), blockSize - fill);
                const std::size_t plain = CopyPrintable(block + fill, p, most);
                fill += plain;
                p += plain;
                if (fill == blockSize) {
                    blockFull();
                }
                if (plain == most) {
                    continue;
                }
            }
            const std::uint8_t byte = *p++;
            if (!TextByte(byte, pending, facts.NonAscii) && !sure) {
                facts.End = TextEnd::NotText;
                return facts;
            }
            if (IsLineEnd(byte)) {
                // Every line end (LF, CR LF or CR) becomes CR LF.
                if (blockSize - fill >= 2) {
                    block[fill] = '\r';
                    block[fill + 1] = '\n';
                    fill += 2;
                    if (fill == blockSize) {
                        blockFull();
                    }
                } else {
                    put('\r');
                    put('\n');
                }
                afterCr = byte == '\r';
            } else {
                put(byte);
            }
        }
        m_source.Skip(available);
    }

    if (readFailed) {
        return facts;  // the block in hand is incomplete and is not written
    }
    if (pending != 0 && !sure && !cutShort) {
        facts.End = TextEnd::NotText;  // the file ends inside a UTF-8 sequence
        return facts;
    }
    // The last block is filled with zeros to the full block size.
    if (fill > 0) {
        std::fill(block + fill, block + blockSize, std::uint8_t {0});
        FlushBlock(blockSize);
    }
    return facts;
}

void TapeEngine::WriteStream(std::size_t blockSize, bool& readFailed, bool& cutShort)
{
    std::uint8_t* const block = m_block.data();
    std::size_t fill = 0;
    for (std::span<const std::uint8_t> chunk; !(chunk = NextChunk(readFailed, cutShort)).empty();) {
        const std::size_t available = chunk.size();
        const std::uint8_t* p = chunk.data();
        std::size_t count = available;
        while (count > 0) {
            const std::size_t take = std::min(count, blockSize - fill);
            std::memcpy(block + fill, p, take);
            fill += take;
            p += take;
            count -= take;
            if (fill == blockSize) {
                FlushBlock(blockSize);
                EventPoint();
                fill = 0;
            }
        }
        m_source.Skip(available);
    }

    // The last block is filled with zeros to the full block size. After a
    // read failure the block in hand is incomplete and is not written.
    if (!readFailed && fill > 0) {
        std::fill(block + fill, block + blockSize, std::uint8_t {0});
        FlushBlock(blockSize);
    }
}

}  // namespace reelwright
