#pragma once

// What a tape image holds, and whether it is sound: the volume label, one
// entry per file, and every fault in framing or in the structure, with its
// byte offset. A labelled tape is read by its labels; a tape whose first
// record is a DOS-11 file header, as a DOS-11 tape (format/dos11.hpp).

#include <cstdint>
#include <functional>
#include <memory>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "examine/tape_reader.hpp"
#include "format/guest_profile.hpp"

namespace reelwright {

struct TapeFileInfo {
    int Index = 0;               // 1 for the first file on the image
    std::uint64_t Offset = 0;    // of its HDR1
    std::string Sequence;        // HDR1 file sequence number, as it stands
    std::string Identifier;      // HDR1 file identifier and its HDR4 continuation, trailing blanks removed
    char RecordFormat = ' ';     // HDR2 column 5; blank without an HDR2
    char CarriageControl = ' ';  // HDR2 column 37
    std::string SystemCode;      // HDR1 columns 61-73, trailing blanks removed
    char BlockAttribute = ' ';   // IBM HDR2 column 39: B blocked, S spanned, R both
    std::string Hdr3;            // HDR3 columns 5-80 (record attributes on VMS), trailing blanks removed
    bool HasHdr2 = false;
    bool HasHdr3 = false;
    std::string CreatedField;  // the creation date as the label has it
    std::uint32_t BlockLength = 0;
    std::uint32_t RecordLength = 0;
    std::string Created;  // YYYY-MM-DD, or the label's text when it is no date
    std::string Expires;
    std::uint64_t DataBlocks = 0;
    std::string Eof1BlockCount;  // as the EOF1 label states it
    std::uint64_t DataBytes = 0;
    std::uint64_t SmallestBlock = 0;  // lengths of its data blocks
    std::uint64_t LargestBlock = 0;
    std::uint64_t LargestBlockOffset = 0;
    std::uint64_t OddBlockOffset = 0;  // of the first block shorter than the largest
    bool Complete = false;             // its trailer labels (on a DOS-11 tape: its closing tape mark) were found
    // On a DOS-11 tape, from the file's header: the owner ("[1,1]") and the
    // protection code in octal ("233").
    std::string Uic;
    std::string Protection;
};

struct Finding {
    std::uint64_t Offset = 0;
    int File = 0;  // the file it concerns (its Index), 0 for the volume
    std::string Message;
    // How many more times the same finding (its message the same but for
    // its figures) was made in the same file after this one, at Offset.
    std::uint64_t Repeats = 0;
};

struct TapeReport {
    TapeForm Form = TapeForm::Labelled;
    bool HasVolumeLabel = false;
    std::string VolumeId;
    std::string Owner;
    std::string LabelStandard;  // column 80 of VOL1
    // The files' rows, each kept once it is whole (its next file begun, or
    // the tape read through), up to KeepFiles of them; every one is counted
    // in FileCount and handed to OnFile as it is made whole, so that a
    // command that writes or judges rows as they come keeps none.
    std::vector<TapeFileInfo> Files;
    std::uint64_t FileCount = 0;
    std::size_t KeepFiles = SIZE_MAX;
    std::function<void(const TapeReport&, const TapeFileInfo&)> OnFile;
    // The first kMaxFindings of each kind are kept; the rest are counted, so
    // memory stays bounded however damaged the image is.
    std::vector<Finding> Faults;
    std::vector<Finding> Notes;  // things that are not faults, or cannot be judged
    std::uint64_t FaultCount = 0;
    std::uint64_t NoteCount = 0;
    std::uint64_t Records = 0;
    std::uint64_t TapeMarks = 0;
    bool EndOfTape = false;  // two tape marks in a row closed the volume
    // Where a file added to the tape begins: the tape mark after the last
    // file's (on an empty volume, the first of the two that close it).
    std::optional<std::uint64_t> AppendAt;
    bool Empty = false;              // the image holds no byte at all
    bool FitsNoFraming = false;      // no framing this program reads fits its bytes
    bool Interrupted = false;        // the reading was ended before the image's end
    bool Unpadded = false;           // odd records without the pad byte (E11 form)
    bool Padded = false;             // odd records with the pad byte (SimH's form)
    Framing ReadAs = Framing::SimH;  // the framing the image was read in
    std::string Compression;         // how the image was compressed, as its opener found it; empty when not

    // A finding on file `file` (0: the volume), counted always and kept
    // while fewer than kMaxFindings of its kind are. One that repeats a
    // finding kept of the same file, but for its figures (a fault of block
    // after block), is counted in that finding's Repeats instead: findings
    // stay in proportion however many blocks a file holds.
    void AddFault(std::uint64_t offset, int file, std::string message);
    void AddNote(std::uint64_t offset, int file, std::string message);

    // A file begins on the tape: its row is the open one (its Index given)
    // until the next begins or CloseFile; the one before it is made whole.
    TapeFileInfo& BeginFile(TapeFileInfo file);
    [[nodiscard]] TapeFileInfo& OpenFile() { return *m_open; }
    [[nodiscard]] bool HasFiles() const { return FileCount != 0; }
    // The open file's row is whole: kept, and handed to OnFile.
    void CloseFile();

private:
    std::optional<TapeFileInfo> m_open;
};

inline constexpr std::size_t kMaxFindings = 100;

// Counts `item` in `report` and reports what it says of the medium itself:
// damage and a record marked bad as faults, erase gaps and end-of-medium
// markers as notes (on file `file`). True for a record or a tape mark, which
// the caller then reads for what it holds.
bool TallyItem(TapeReport& report, const TapeItem& item, int file);

struct ExamineOptions {
    // Asked now and then: the reading ends early when it says so.
    std::function<bool()> Interrupted;
    // The framing to read the image in; none: the one its bytes show.
    std::optional<Framing> ReadAs;
    // Told now and then how far the reading is (bytes).
    std::function<void(std::uint64_t)> Progress;
    // How many files' rows the report keeps; each is handed to OnFile as it is whole.
    std::size_t KeepFiles = SIZE_MAX;
    std::function<void(const TapeReport&, const TapeFileInfo&)> OnFile;
    // How the image was compressed, as its opener found it (the report's
    // Compression from the start, for rows written as they come).
    std::string Compression;
};
[[nodiscard]] TapeReport ExamineTape(const ByteSource& source, const ExamineOptions& options);

// Reads the whole image, in `framing` or the one its bytes show;
// `interrupted`, asked now and then, ends the reading early when it says
// so; `progress` is told now and then how far the reading is (bytes).
[[nodiscard]] TapeReport ExamineTape(const ByteSource& source, const std::function<bool()>& interrupted = {},
                                     std::optional<Framing> framing = std::nullopt,
                                     const std::function<void(std::uint64_t)>& progress = {});

// One examination of a tape fed the items as a reader of its own reads
// them (extract, which reads the tape to bring its files home): the same
// examiner of the tape's form as ExamineTape's, so that the tape is judged
// as verify judges it.
class TapeExamination {
public:
    explicit TapeExamination(TapeReport& report);
    ~TapeExamination();
    TapeExamination(const TapeExamination&) = delete;
    TapeExamination& operator=(const TapeExamination&) = delete;
    TapeExamination(TapeExamination&&) = delete;
    TapeExamination& operator=(TapeExamination&&) = delete;

    void Feed(const TapeItem& item, std::span<const std::uint8_t> data);
    // Whether the next records are a file's data blocks, which DataBlocks
    // takes in a run as Feed would take them one by one.
    [[nodiscard]] bool InData() const;
    void DataBlocks(std::span<const RecordInView> blocks);
    // The image has ended at `end`.
    void Finish(std::uint64_t end);

private:
    class Forms;
    TapeReport& m_report;
    std::unique_ptr<Forms> m_forms;
};

// The form a tape's first record shows: a DOS-11 file header, an ANSI
// label (or a VOL1 label that leads a longer record), or neither: a tape
// without labels. List, verify and extract all go by it.
[[nodiscard]] TapeForm FormOfFirstRecord(std::span<const std::uint8_t> first);

// A label's 6-character date ("cyyddd") as YYYY-MM-DD, or the text itself.
[[nodiscard]] std::string LabelDateText(const std::string& field);

}  // namespace reelwright
