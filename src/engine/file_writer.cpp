// The file writer: one source file becomes one file of the tape. On a
// labelled tape: HDR1, HDR2, tape mark, data blocks, tape mark, EOF1, EOF2,
// tape mark. On a DOS-11 tape: its header record, data blocks, tape mark.

#include "engine/file_identifier.hpp"
#include "engine/tape_engine.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace reelwright {

namespace {

constexpr int kExpiryDays = 30;
constexpr std::uint32_t kLengthPrefix = 4;  // format D: the record length in four digits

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

// Event of the file in hand: its path and number on the tape.
template <typename E>
E AboutFile(const std::string& path, std::uint64_t number)
{
    E event;
    event.Path = path;
    event.FileNumber = number;
    return event;
}

}  // namespace

void TapeEngine::WriteFile(const std::string& path, const ListedFile* listed)
{
    if (m_volume.OutputOpen() && SamePathName(path, m_volume.OutputName(), m_options.Style)) {
        events::OutputPassedOver passed;
        passed.Path = m_volume.OutputName();
        Report(passed);
        return;
    }
    if (!OpenSource(path, listed)) {
        return;
    }
    // The lengths in force when the file starts hold for the whole file,
    // whatever the options are changed to while it is being written.
    const GuestProfile& profile = ProfileOf(m_options.GuestSystem);
    FilePlan plan = PlanFile(profile);
    if (!LengthsAccepted(path, profile, plan)) {
        return;
    }
    StartFile(path);
    std::string guestName;
    VolumeWriter::FileLabels labels;
    labels.First = NameFile(path, profile, guestName);
    const FileOutcome outcome = WriteData(path, profile, plan, guestName, labels);
    EndFile(path, profile, plan, guestName, labels, outcome);
}

bool TapeEngine::OpenSource(const std::string& path, const ListedFile* listed)
{
    Status opened;
    bool taken = false;
    if (const ReadAheadFile* ahead = listed != nullptr ? m_readAhead.Take(path) : nullptr) {
        taken = ahead->Whole;
        opened = Status::FromCode(ahead->OpenError);
        if (opened && taken) {
            FileFacts facts = listed->Facts;
            facts.Identity = ahead->Identity.value_or(facts.Identity);
            m_source.TakeRead(ahead->Data, ahead->Size, facts, ahead->ReadError, ahead->Changed);
        }
        m_readAhead.Done();
    }
    if (!taken) {
        opened = m_source.Open(path, listed);
    }
    if (!opened) {
        events::SourceUnreadable unreadable;
        unreadable.Path = path;
        unreadable.Code = opened.Code();
        Report(unreadable);
        return false;
    }
    // The image being written, reached under another spelling of its path:
    // reading it would feed the tape with itself.
    if (const auto identity = m_source.Identity(); identity && m_volume.Image().IsImage(*identity)) {
        (void)m_source.Close();  // only opened to learn its identity
        events::OutputPassedOver passed;
        passed.Path = m_volume.OutputName();
        Report(passed);
        return false;
    }
    if (!m_volume.OutputOpen()) {
        (void)m_source.Close();  // nothing was read from it
        events::OutputNotOpen notOpen;
        notOpen.Path = path;
        Report(notOpen);
        return false;
    }
    return true;
}

TapeEngine::FilePlan TapeEngine::PlanFile(const GuestProfile& profile) const
{
    // How the data goes on the tape: a text file of the guest, or binary.
    // Under --text auto a file starts as text and goes again as binary from
    // its first byte that is no text, which needs a source that can be read
    // twice.
    FilePlan plan;
    plan.BlockSize = m_options.BlockSize;
    plan.BinaryRecordLength = m_options.RecordLength;
    plan.LongestLine = LongestVariableLine(plan.BlockSize);
    plan.Sure = m_options.Text == TextMode::Yes;
    plan.Records = profile.Binary;
    plan.RecordLength = plan.BinaryRecordLength;
    if (profile.ConvertsText && m_options.Text != TextMode::No && (plan.Sure || m_source.CanRewind())) {
        plan.Records = profile.Text;
        plan.Text = true;
        plan.RecordLength = profile.Text.DataLayout == Layout::Variable ? plan.LongestLine : 0;
    }
    return plan;
}

bool TapeEngine::LengthsAccepted(const std::string& path, const GuestProfile& profile, const FilePlan& plan)
{
    const std::uint32_t recordLength = plan.BinaryRecordLength;
    const std::uint32_t blockSize = plan.BlockSize;
    if (recordLength >= kMinRecordLength && recordLength <= kMaxRecordLength && blockSize >= recordLength &&
        blockSize <= kMaxBlockSize && blockSize >= profile.MinBlock && blockSize <= profile.MaxBlock) {
        return true;
    }
    (void)m_source.Close();
    events::LengthsRefused refused;
    refused.Path = path;
    refused.RecordLength = recordLength;
    refused.BlockSize = blockSize;
    Report(refused);
    return false;
}

void TapeEngine::StartFile(const std::string& path)
{
    ++m_progress.FileNumber;
    m_progress.FileBlocks = 0;
    m_fileStart = m_volume.BeginFile();
    Report(AboutFile<events::FileStarted>(path, m_progress.FileNumber));
    // Only labels number the files, in four digits.
    if (m_progress.FileNumber == 10000 && ProfileOf(m_options.GuestSystem).Form == TapeForm::Labelled) {
        events::FileNumberOverflow overflow;
        overflow.Number = m_progress.FileNumber;
        Report(overflow);
    }
}

FileLabel1 TapeEngine::NameFile(const std::string& path, const GuestProfile& profile, std::string& guestName)
{
    FileLabel1 hdr1;
    if (profile.Names == NameRule::Described) {
        const FileIdentifier identifier = MakeFileIdentifier(path, m_options.Style);
        hdr1.FileId.assign(identifier.begin(), identifier.end());
        // Identifiers fill their 17 columns with blanks: kept without them.
        std::string_view named(identifier.data(), identifier.size());
        named = named.substr(0, named.find_last_not_of(' ') + 1);
        if (const auto earlier = m_identifiers.Add(named, m_progress.FileNumber)) {
            auto clash = AboutFile<events::IdentifierClash>(path, m_progress.FileNumber);
            clash.Identifier = hdr1.FileId;
            clash.EarlierFile = *earlier;
            Report(clash);
        }
    } else {
        guestName = UniqueGuestName(path, profile);
        hdr1.FileId = guestName.substr(0, hdr1::kFileId.Width);
    }
    const auto today = LabelDay();
    hdr1.FileSetId = FieldText(AsText(m_vol1), vol1::kVolumeId);
    hdr1.SequenceNumber = static_cast<std::uint32_t>(m_progress.FileNumber % 10000);
    hdr1.Created = DateText(today, profile);
    hdr1.Expires =
        profile.NeverExpires
            ? " 00000"
            : DateText(std::chrono::year_month_day {std::chrono::sys_days {today} + std::chrono::days {kExpiryDays}},
                       profile);
    hdr1.SystemCode = profile.SystemCode;
    return hdr1;
}

std::string TapeEngine::UniqueGuestName(const std::string& path, const GuestProfile& profile)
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
    auto changed = AboutFile<events::GuestNameChanged>(path, m_progress.FileNumber);
    changed.Name = name;
    changed.Wanted = wanted;
    changed.EarlierFile = *earlier;
    Report(changed);
    return name;
}

std::array<std::uint8_t, kDos11HeaderLength> TapeEngine::Dos11HeaderOf(const std::string& guestName) const
{
    Dos11Header header;
    const auto dot = guestName.find('.');
    header.Name = guestName.substr(0, dot);
    header.Extension = dot == std::string::npos ? std::string() : guestName.substr(dot + 1);
    header.Owner = m_options.OwnerUic;
    header.Protection = kDos11Protection;
    // A day outside the years the date word carries keeps the nearest it does
    // (a run is refused such a day before it starts).
    const auto day = LabelDay();
    const bool late = static_cast<int>(day.year()) > kDos11LastYear;
    header.Date =
        Dos11Date(day).value_or(*Dos11Date(late ? std::chrono::year {kDos11LastYear} / std::chrono::December / 31
                                                : std::chrono::year {kDos11FirstYear} / std::chrono::January / 1));
    return BuildDos11Header(header);
}

void TapeEngine::BuildFileLabels(const GuestProfile& profile, const FilePlan& plan, const std::string& guestName,
                                 VolumeWriter::FileLabels& labels) const
{
    FileLabel2& hdr2 = labels.Second;
    hdr2 = FileLabel2 {};
    labels.Third.clear();
    labels.Fourth.clear();
    hdr2.BlockLength = plan.BlockSize;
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
        labels.Third = RmsAttributesText(records.RmsType, records.RmsAttributes, plan.RecordLength, largest);
    }
    if (profile.WritesHdr4 && guestName.size() > hdr1::kFileId.Width) {
        labels.Fourth = guestName.substr(hdr1::kFileId.Width);
    }
}

TapeEngine::FileOutcome TapeEngine::WriteData(const std::string& path, const GuestProfile& profile, FilePlan& plan,
                                              const std::string& guestName, VolumeWriter::FileLabels& labels)
{
    const std::uint64_t blocksAtStart = m_progress.BlocksWritten;
    DataSource source(m_source, m_token, m_volume);
    BlockSink out(m_volume, m_progress, m_block, m_record);
    VolumeWriter::LabelPlaces places;
    Encoded encoded;
    const auto dos11Header =
        profile.Form == TapeForm::Dos11 ? Dos11HeaderOf(guestName) : std::array<std::uint8_t, kDos11HeaderLength> {};
    for (;;) {
        if (profile.Form == TapeForm::Dos11) {
            m_volume.WriteRecord(dos11Header.data(), kDos11HeaderLength);
        } else {
            BuildFileLabels(profile, plan, guestName, labels);
            places = m_volume.WriteFileLabels("HDR", profile, labels);
            m_volume.WriteTapeMark();
        }
        EncodeSettings settings;
        settings.RecordLength = plan.RecordLength;
        settings.BlockSize = plan.BlockSize;
        settings.Longest = plan.LongestLine;
        settings.PadLastBlock = profile.Id == Guest::Described;
        settings.Sure = plan.Sure;
        encoded = EncoderFor(plan.Records.DataLayout, plan.Text).Encode(settings, source, out);
        if (encoded.End != DataEnd::NotText && encoded.End != DataEnd::TooLong) {
            break;
        }
        // No text after all: the file goes again from its start, as binary.
        if (encoded.End == DataEnd::TooLong) {
            events::TextLinesTooLong note;
            note.Path = path;
            note.Longest = plan.LongestLine;
            Report(note);
        }
        if (const Status back = m_volume.GoBackTo(m_fileStart); !back) {
            m_volume.CheckImage(Step::WriteOutput, back);  // the file is not whole: reported so below
            break;
        }
        if (const Status back = m_source.Rewind(); !back) {
            m_volume.Fail(Step::ReadSource, back.Code());
            encoded.End = DataEnd::ReadFailed;
            break;
        }
        m_progress.FileBlocks = 0;
        m_progress.BlocksWritten = blocksAtStart;
        plan.Records = profile.Binary;
        plan.Text = false;
        plan.RecordLength = plan.BinaryRecordLength;
    }
    // Format D: the labels written before the data said the longest line a
    // record may carry; now that the lines have been seen they say the
    // longest there is.
    if (plan.Text && plan.Records.DataLayout == Layout::Variable && encoded.End == DataEnd::Whole) {
        plan.RecordLength = static_cast<std::uint32_t>(encoded.Facts.Longest);
        BuildFileLabels(profile, plan, guestName, labels);
        m_volume.PatchLabels(places, labels.Second, labels.Third);
    }
    return {encoded.End, encoded.Facts};
}

void TapeEngine::EndFile(const std::string& path, const GuestProfile& profile, const FilePlan& plan,
                         const std::string& guestName, VolumeWriter::FileLabels& labels, const FileOutcome& outcome)
{
    const bool readFailed = outcome.End == DataEnd::ReadFailed;
    const bool cutShort = outcome.End == DataEnd::CutShort;
    const bool changed = !readFailed && !cutShort && m_source.ChangedSinceOpen();
    m_runBytesEnded += m_source.Delivered();
    ++m_progress.RunFilesDone;
    if (const Status closed = m_source.Close(); !closed) {
        m_volume.Fail(Step::CloseSource, closed.Code());
    }

    // Interrupted, with the file to be left off the tape: back to where its
    // labels began, so the tape ends after the last whole file.
    if (cutShort && m_token.DropPartialFile && m_volume.GoBackTo(m_fileStart)) {
        --m_progress.FileNumber;
        events::FileDropped dropped;
        dropped.Path = path;
        Report(dropped);
        return;
    }

    // The trailer is written after a read failure too, so the tape stays
    // readable past this file; its EOF1 counts the blocks that were written.
    // A DOS-11 file has none: the tape mark that ends it follows its data.
    if (profile.Form == TapeForm::Labelled) {
        m_volume.WriteTapeMark();
        labels.First.BlockCount = m_progress.FileBlocks % 1000000;
        if (m_progress.FileBlocks > 999999) {
            auto overflow = AboutFile<events::BlockCountOverflow>(path, m_progress.FileNumber);
            overflow.Blocks = m_progress.FileBlocks;
            Report(overflow);
        }
        m_volume.WriteFileLabels("EOF", profile, labels);
    }
    const bool whole = m_volume.FileWriteFailure() == 0 && !changed && !cutShort && !readFailed;
    m_volume.EndFile(whole);
    ReportFileFacts(path, plan, guestName, outcome);

    // A file is reported written only when every byte of it is in the image.
    const std::uint64_t number = m_progress.FileNumber;
    if (m_volume.FileWriteFailure() != 0) {
        Report(AboutFile<events::FileIncomplete>(path, number));
    } else if (changed) {
        auto changedEvent = AboutFile<events::SourceChanged>(path, number);
        changedEvent.OnImage = !m_volume.KeepsFormerImage();
        ++m_runFilesUntrusted;
        Report(changedEvent);
    } else if (cutShort) {
        auto cut = AboutFile<events::FileCutShort>(path, number);
        cut.Blocks = m_progress.FileBlocks;
        Report(cut);
    } else if (!readFailed) {
        ++m_runFilesWritten;
        Report(AboutFile<events::FileWritten>(path, number));
    }
    m_volume.ReportImageFull();
}

void TapeEngine::ReportFileFacts(const std::string& path, const FilePlan& plan, const std::string& guestName,
                                 const FileOutcome& outcome)
{
    if (!guestName.empty()) {
        auto given = AboutFile<events::GuestNameGiven>(path, m_progress.FileNumber);
        given.Name = guestName;
        given.Text = plan.Text;
        Report(given);
    }
    if (plan.Text && outcome.Facts.NonAscii != 0) {
        events::TextNonAscii note;
        note.Path = path;
        note.Bytes = outcome.Facts.NonAscii;
        Report(note);
    }
    if (plan.Text && outcome.Facts.Splits != 0) {
        events::TextLinesSplit note;
        note.Path = path;
        note.Splits = outcome.Facts.Splits;
        note.Longest = plan.LongestLine;
        Report(note);
    }
}

}  // namespace reelwright
