#pragma once

// The tape engine: a job that writes sources to a labelled tape. It puts
// together the source walk (which files), the record encoders (how a
// file's data is laid out) and the volume writer (the image, its labels
// and framing, and the reports). It is handed options, reports through an
// observer and obeys a run token; it knows nothing of windows.
//
// One engine lives as long as its output: a window keeps one across runs so
// later runs append to the same volume.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/events.hpp"
#include "engine/name_table.hpp"
#include "engine/options.hpp"
#include "engine/read_ahead.hpp"
#include "engine/record_encoders.hpp"
#include "engine/source_walk.hpp"
#include "engine/volume_writer.hpp"
#include "format/labels.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace reelwright {

class TapeEngine final : private RecordCounter {
public:
    TapeEngine(const Clock& clock, JobObserver& observer);
    TapeEngine(const TapeEngine&) = delete;
    TapeEngine& operator=(const TapeEngine&) = delete;
    ~TapeEngine() override;

    // May be changed between files; a file keeps the lengths it started with.
    [[nodiscard]] TapeOptions& Options() { return m_options; }
    [[nodiscard]] const TapeOptions& Options() const { return m_options; }
    [[nodiscard]] RunToken& Token() { return m_token; }

    // ---- the output image
    // Opens the image for a new tape. An existing image keeps its content
    // until the new tape holds a file written whole (or PublishImage is
    // called): the new tape is written beside it and takes its name then.
    // Closed before that, the new tape is dropped and the old image stays
    // as it was. The output counts as open even when the opening fails, so
    // the failure shows again at every write; the failure is reported as an
    // event unless `report` is false.
    Status OpenOutput(const std::string& path, bool report = true);
    // Opens the existing image `path` to add files to the tape it holds,
    // at `end` (where its closing tape marks begin); `size` is the size it
    // had when that tape was read. Nothing added stays unless KeepAppended
    // is called before the output is closed: the image is put back as it
    // was (see OutputFile::OpenToAppend).
    Status OpenOutputToAppend(const std::string& path, std::uint64_t end, std::uint64_t size);
    void KeepAppended() { m_volume.KeepAppended(); }
    // Makes the tape written so far the image now, whatever it holds (a
    // volume the user started on purpose).
    void PublishImage() { m_volume.Publish(); }
    // Two tape marks, and the image cut off behind them.
    void EndTape() { m_volume.EndTape(); }
    // Ends the tape and closes the image.
    void CloseOutput() { m_volume.Close(); }
    [[nodiscard]] bool OutputOpen() const { return m_volume.OutputOpen(); }
    // Whether an older image stays as it was if the output is closed now
    // (no file has been written whole to the tape in hand).
    [[nodiscard]] bool KeepsFormerImage() const { return m_volume.KeepsFormerImage(); }
    [[nodiscard]] bool ImageIsOpen() const { return m_volume.ImageIsOpen(); }
    [[nodiscard]] const std::string& OutputName() const { return m_volume.OutputName(); }
    [[nodiscard]] std::uint64_t ImagePosition() const { return m_volume.Position(); }
    // The code of the last failed attempt to open the output (0 when it is open).
    [[nodiscard]] int OutputError() const { return m_volume.OutputError(); }
    // Pushes buffered bytes to the image (tests look at the file this way).
    [[nodiscard]] Status FlushImage() { return m_volume.FlushImage(); }

    // ---- the volume
    // Starts the volume where the output stands: counters back to zero and
    // the VOL1 label written and pushed out to the image (a DOS-11 tape has
    // none). The volume keeps the form of its guest: the files written to
    // it are all labelled ones or all DOS-11 ones, and a front end starts
    // another volume for a guest of the other form.
    void InitializeVolume();
    // Goes on with the volume an image opened to be added to holds: its
    // VOL1 (none on a DOS-11 tape), its form, and the names of its files,
    // which later files do not take; the next file is number `files` + 1.
    struct ExistingVolume {
        TapeForm Form = TapeForm::Labelled;
        Label Vol1 = BlankLabel();
        std::uint64_t Files = 0;
        std::vector<std::string> Names;  // the guest names (or identifiers) of its files, in order
    };
    void ContinueVolume(const ExistingVolume& volume);
    // The form of the volume started last, if one was started on the output.
    [[nodiscard]] std::optional<TapeForm> VolumeForm() const { return m_volumeForm; }

    // ---- sources and files
    // Writes what a source names: every selected file of a directory tree
    // (depth first, names sorted), or one file.
    SourceResult WriteSource(const std::string& source, SourceForm form);
    // Writes one file as one labelled file of the tape. `listed` is what a
    // directory listing found out about it, if anything.
    void WriteFile(const std::string& path, const ListedFile* listed = nullptr);
    // Whether the extension filter takes the file called `name`.
    [[nodiscard]] bool ExtensionSelected(std::string_view name) const
    {
        return SourceWalk::ExtensionSelected(m_options.Extensions, name);
    }
    // Reports the end of a run.
    void FinishRun();

    // The files and bytes a source would give, from the directory listing
    // alone: nothing is read or written and nothing reported. Obeys the run
    // token and reaches the event points, like a run.
    SourceTotals CountSource(const std::string& source, SourceForm form);
    // Starts the run's progress afresh with the totals of a counting pass.
    void StartRunProgress(const SourceTotals& totals);

    // ---- framing, for the tests of the image's bytes
    using Flush = VolumeWriter::Flush;
    void WriteRecord(const void* data, std::uint32_t length) { m_volume.WriteRecord(data, length); }
    void WriteTapeMark(Flush flush = Flush::Later) { m_volume.WriteTapeMark(flush); }

    // ---- counters
    [[nodiscard]] const Progress& Counters() const { return m_progress; }
    [[nodiscard]] bool SourceOpen() const { return m_source.IsOpen(); }
    void SetFileNumber(std::uint64_t number) { m_progress.FileNumber = number; }
    [[nodiscard]] const Label& VolumeLabelRecord() const { return m_vol1; }

    // Event points reach the observer at most this often (zero: every one).
    void SetEventInterval(std::chrono::steady_clock::duration interval) { m_volume.SetEventInterval(interval); }
    // Zero: every file is pushed out to the image as it ends, and reported
    // then. Otherwise its bytes may wait in the output buffer (pushed out
    // when it fills, or this long after the first file left waiting), and
    // the reports wait with them. FinishRun and EndTape deliver whatever
    // still waits.
    void SetReportDelay(std::chrono::steady_clock::duration delay) { m_volume.ReportDelay = delay; }
    // Whether runs of small files in a directory are read ahead by threads
    // of their own while the files before them are written (the tape is the
    // same either way).
    bool ReadFilesAhead = true;
    // Starts the pacing of event points afresh, as a run begins.
    void RestartEventPacing() { m_volume.RestartEventPacing(); }

    // The day the labels of a file written now carry (before a guest's limits).
    [[nodiscard]] std::chrono::year_month_day LabelDay() const;

private:
    class Writer;   // the walk's visitor that writes the files it is handed
    class Counter;  // the walk's visitor that counts them
    friend class Writer;

    // RecordCounter
    void RecordWritten() override;

    void Report(const JobEvent& event) { m_volume.Report(event); }
    // Whether `path` (with `facts`) is the tape image itself.
    [[nodiscard]] bool IsOutputImage(const std::string& path, const FileFacts& facts) const;
    [[nodiscard]] SourceWalk MakeWalk() const;

    // ---- one file (file_writer.cpp)
    // What the data of one file becomes: the guest's text or its binary form.
    struct FilePlan {
        Recording Records;
        bool Text = false;
        // Fixed records: their length; format D: the longest line a record carries.
        std::uint32_t RecordLength = 0;
        std::uint32_t BlockSize = 0;
        std::uint32_t BinaryRecordLength = 0;
        std::uint32_t LongestLine = 0;
        bool Sure = false;
    };
    // How a file's data ended, and what its lines were like.
    struct FileOutcome {
        DataEnd End = DataEnd::Whole;
        TextFacts Facts;
    };
    // Opens the source (or takes it from the reading ahead), or says why not.
    [[nodiscard]] bool OpenSource(const std::string& path, const ListedFile* listed);
    // Whether a file a guest reads can be made with the plan's lengths
    // (a refusal is reported).
    [[nodiscard]] bool LengthsAccepted(const std::string& path, const GuestProfile& profile, const FilePlan& plan);
    [[nodiscard]] FilePlan PlanFile(const GuestProfile& profile) const;
    void StartFile(const std::string& path);
    // HDR1 of the file, and the name the guest sees (empty: the described layout).
    [[nodiscard]] FileLabel1 NameFile(const std::string& path, const GuestProfile& profile, std::string& guestName);
    [[nodiscard]] std::string UniqueGuestName(const std::string& path, const GuestProfile& profile);
    // The header record that leads a file on a DOS-11 tape.
    [[nodiscard]] std::array<std::uint8_t, kDos11HeaderLength> Dos11HeaderOf(const std::string& guestName) const;
    void BuildFileLabels(const GuestProfile& profile, const FilePlan& plan, const std::string& guestName,
                         VolumeWriter::FileLabels& labels) const;
    // The labels, a tape mark and the data; a text that proves binary goes
    // again as binary, from its start.
    FileOutcome WriteData(const std::string& path, const GuestProfile& profile, FilePlan& plan,
                          const std::string& guestName, VolumeWriter::FileLabels& labels);
    // The trailer, and what is to be said of the file.
    void EndFile(const std::string& path, const GuestProfile& profile, const FilePlan& plan,
                 const std::string& guestName, VolumeWriter::FileLabels& labels, const FileOutcome& outcome);
    void ReportFileFacts(const std::string& path, const FilePlan& plan, const std::string& guestName,
                         const FileOutcome& outcome);

    const Clock& m_clock;
    JobObserver& m_observer;
    TapeOptions m_options;
    RunToken m_token;
    Progress m_progress;
    VolumeWriter m_volume;

    InputFile m_source;
    ReadAhead m_readAhead;
    // Buffers sized for the largest lengths, allocated once.
    std::vector<std::uint8_t> m_record;
    std::vector<std::uint8_t> m_block;

    Label m_vol1 = BlankLabel();
    std::optional<TapeForm> m_volumeForm;

    // The file identifiers on the volume, and the names a guest sees there,
    // each with the number of the file that has it.
    NameTable m_identifiers;
    NameTable m_guestNames;
    // For a guest name that was taken: the next number to try in its place.
    std::unordered_map<std::string, unsigned> m_nextNumber;

    // Source bytes of the files ended in this run, and the files written whole.
    std::uint64_t m_runBytesEnded = 0;
    std::uint64_t m_runFilesWritten = 0;
    std::uint64_t m_runFilesUntrusted = 0;  // ended on the tape, but changed while they were read
    std::uint64_t m_fileStart = 0;          // where the file in hand begins in the image
};

}  // namespace reelwright
