#pragma once

// A tape opened in a window: what it holds and whether it is sound, in the
// words `list` and `verify` use, and its files brought home as `extract`
// brings them (the same code, so the same names, results and failures).
// The reading and the extraction are plain calls, made on a worker thread
// by the windows, which only paint what comes back.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "examine/extract.hpp"
#include "examine/verdict.hpp"
#include "platform/files.hpp"

namespace reelwright {

// One file of the tape, in the columns `list` gives.
struct ContentsRow {
    int Number = 0;
    std::string Identifier;    // as the table shows it (bytes a label may not hold escaped); "-": none
    std::string TapeName;      // the identifier as the tape holds it, which extract names the file by
    std::string Format;        // record format: "F", "D", "U", or "-" without HDR2
    std::string BlockLength;   // "-" without HDR2 (a DOS-11 file: its largest record)
    std::string RecordLength;  // "-" without HDR2
    std::string Created;       // YYYY-MM-DD
    std::uint64_t Blocks = 0;
    std::uint64_t Bytes = 0;
    bool Incomplete = false;  // the tape holds no trailer for it: cut short
};

// The most rows the window keeps of a tape's files: as many as a person
// browses; a note says how many more the tape holds.
inline constexpr std::size_t kMostRows = 1000000;

struct TapeContents {
    std::string Path;
    std::string Problem;  // why the tape could not be read; empty when it was
    std::string Volume;   // "Volume KIT  owner -  label standard 3  framing simh", as list's first line
                          // ("DOS-11 tape (no volume label)  framing simh")
    std::string System;   // the system that wrote it, when its labels say
    TapeForm Form = TapeForm::Labelled;
    std::vector<ContentsRow> Rows;
    Verdict Judged;  // as verify words it
    bool Interrupted = false;
    // A tape that can be read only once (a pipe, a FIFO) is kept in a
    // temporary copy while it is shown, and read from there, for the
    // extraction too; the copy goes with the last TapeContents that holds it.
    std::shared_ptr<const KeptStream> Kept;

    // What the tape is read from: the copy kept, or its path.
    [[nodiscard]] const std::string& Source() const { return Kept ? Kept->Path() : Path; }
};

// The table's column heads, in order.
[[nodiscard]] std::span<const char* const> ContentsColumns();

// The log line for a tape chosen while the window reads or extracts
// another: it is opened once that work has ended.
[[nodiscard]] std::string TapeWaitsLine(const std::string& path);

// Reads the tape at `path` ("-" is not taken: a window opens files), as
// `verify --guest guest` judges it when `guest` names one. `interrupted`,
// asked now and then (while a pipe is waited on too), ends the reading;
// `progress` is told the share read. A tape that can be read only once is
// first kept whole in a temporary copy (a note of the verdict says so),
// unless `kept` is that copy already (the same tape judged again). Of a
// tape of more than `mostRows` files, the first `mostRows` are rows, and a
// note of the verdict says how many it holds.
[[nodiscard]] TapeContents ReadTapeContents(const std::string& path, const std::string& guest,
                                            const std::function<bool()>& interrupted,
                                            const std::function<void(double)>& progress,
                                            std::shared_ptr<const KeptStream> kept = {},
                                            std::size_t mostRows = kMostRows);

// The names of the files `files` (numbers; empty: all) of `contents` that
// stand in `directory` already, as extract would name them.
[[nodiscard]] std::vector<std::string> NamesTaken(const TapeContents& contents, const std::vector<int>& files,
                                                  const std::string& directory, bool lower);

struct ExtractionRequest {
    std::string Tape;
    std::string Directory;
    std::vector<int> Files;  // empty: all
    ExtractText Text = ExtractText::Auto;
    bool Lower = false;
    ExistingFile Existing = ExistingFile::Refuse;
};

struct ExtractionOutcome {
    int Written = 0;
    int Problems = 0;
    bool Stopped = false;
};

// Brings the files home; each line of the log is handed to `line` as it
// comes (a file written, a note, a problem), in extract's words.
[[nodiscard]] ExtractionOutcome ExtractFromTape(const ExtractionRequest& request,
                                                const std::function<void(const std::string&)>& line,
                                                const std::function<bool()>& stop,
                                                const std::function<void(double)>& progress);

}  // namespace reelwright
