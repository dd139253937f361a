/*
 * Reads a tape image into table rows and a verdict, finds which names are already taken in a
 * target folder, and extracts the files. What ReadTapeContents returns feeds the other two steps:
 * NamesTaken walks its rows, and the request given to ExtractFromTape names the tape to read,
 * which for a read-once tape means the kept copy given by Source(). Reading and extraction both
 * open the image afresh and report progress through Share. Failures come back in the returned
 * structures, as a text or a count.
 */
#include "app/tape_contents.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "examine/guest_check.hpp"
#include "examine/image_stream.hpp"
#include "format/guest_profile.hpp"
#include "platform/files.hpp"

namespace reelwright {

namespace {

// A file's row in the window.
ContentsRow RowOf(TapeForm form, const TapeFileInfo& file)
{
    ContentsRow row;
    row.Number = file.Index;
    // The raw identifier is kept beside the printable one because NamesTaken derives the host name
    // from it; the printable form could lead to another name.
    row.TapeName = file.Identifier;
    row.Identifier = form == TapeForm::Unlabelled ? std::string("-") : Printable(file.Identifier);
    row.Format = file.HasHdr2 ? std::string(1, file.RecordFormat) : "-";
    row.BlockLength = file.HasHdr2 ? std::to_string(file.BlockLength) : "-";
    // This covers every form but Labelled, and replaces what was set above. A file whose largest
    // record is 512 shows "512"; one without data blocks has no record to measure and keeps the
    // earlier text.
    if (form != TapeForm::Labelled && file.DataBlocks != 0) {
        row.BlockLength = std::to_string(file.LargestBlock);  // no labels: the records tell
    }
    row.RecordLength = file.HasHdr2 ? std::to_string(file.RecordLength) : "-";
    row.Created = Printable(file.Created);
    row.Blocks = file.DataBlocks;
    row.Bytes = file.DataBytes;
    row.Incomplete = !file.Complete;
    return row;
}

// The heads follow the order of the shown fields in ContentsRow. TapeName and Incomplete have no
// column.
constexpr std::array<const char*, 8> kColumns = {"#",      "Identifier", "Format", "Block",
                                                 "Record", "Created",    "Blocks", "Bytes"};

// The share of the image read, told to `progress` as the reading goes:
// of a plain file, by the offset reached; of a compressed file, by the
// compressed bytes read from it, as its size is all that is known. Of a
// pipe nothing can be told.
std::function<void(std::uint64_t)> Share(const std::function<void(double)>& progress, const OpenedImage& image)
{
    // An empty function means there is no progress to tell; it is also the result when no size is
    // known.
    if (!progress) {
        return {};
    }
    // A size of 0 is passed over here, as it would be the divisor below.
    if (const auto* file = dynamic_cast<const FileSource*>(image.Source.get()); file != nullptr && file->Size() != 0) {
        const std::uint64_t size = file->Size();
        return
            [progress, size](std::uint64_t done) { progress(static_cast<double>(done) / static_cast<double>(size)); };
    }
    if (image.FileSize != 0) {
        // The function returned holds a bare pointer to the source, so the image must outlive it.
        // Both callers keep the image in a local variable until the reading is over.
        const ByteSource* source = image.Source.get();
        const std::uint64_t size = image.FileSize;
        return [progress, source, size](std::uint64_t /*done*/) {
            const std::uint64_t read = source->FileBytesRead().value_or(0);
            // Capped at the size, so the share never passes 1: 300 bytes read of 1000 give 0.3,
            // and 1200 would still give 1.
            progress(static_cast<double>(std::min(read, size)) / static_cast<double>(size));
        };
    }
    return {};
}

}  // namespace

std::span<const char* const> ContentsColumns()
{
    return kColumns;
}

// Runs in a fixed order: keep a copy if needed, open, examine, add the guest's findings, then
// judge. On an early return either Interrupted or Problem is set and the verdict is left at its
// default, so callers should look at those two first.
TapeContents ReadTapeContents(const std::string& path, const std::string& guest,
                              const std::function<bool()>& interrupted, const std::function<void(double)>& progress,
                              std::shared_ptr<const KeptStream> kept, std::size_t mostRows)
{
    TapeContents contents;
    contents.Path = path;
    bool keptNow = false;
    if (!kept && IsReadOnce(path)) {
        // Read once, it could not be read again to extract its files: it is
        // kept first, and whatever waits on it ends when the window says so.
        Result<KeptStream> copied = KeepStream(path, interrupted, {});
        // Asked before the copy's own result is looked at, so that a copy the user stopped is
        // reported as interrupted and not as a tape that cannot be read.
        if (interrupted && interrupted()) {
            contents.Interrupted = true;
            return contents;
        }
        if (!copied) {
            contents.Problem = "cannot read " + path + ": it can be read only once (a pipe), and no copy of it can " +
                               "be kept: " + ErrorText(copied.Code());
            return contents;
        }
        kept = std::make_shared<const KeptStream>(std::move(copied).Value());
        keptNow = true;
    }
    // Has to be set before Source() is called below, since Source() gives the copy's path only
    // when Kept is filled.
    contents.Kept = kept;
    const OpenedImage image = OpenImage(contents.Source());
    if (!image.Source) {
        contents.Problem = "cannot read " + path + ": " + (image.Error != 0 ? ErrorText(image.Error) : image.Problem);
        return contents;
    }
    // The rows are made as the files are read, up to as many as a person
    // browses; the report keeps none, and a guest's rules judge each file
    // as it comes.
    const GuestProfile* profile = guest.empty() ? nullptr : FindProfile(guest);
    std::optional<GuestCheck> check;
    // With no guest named, or no profile found for the name, the tape is judged without guest
    // rules.
    if (profile != nullptr) {
        check.emplace(*profile);
    }
    ExamineOptions options;
    options.Interrupted = interrupted;
    options.Progress = Share(progress, image);
    options.KeepFiles = 0;
    if (image.Compressed != Compression::None) {
        options.Compression = CompressionName(image.Compressed);
    }
    // The callback refers to local variables here, so it must not be used after this call returns.
    options.OnFile = [&](const TapeReport& read, const TapeFileInfo& file) {
        if (check) {
            check->File(read, file);
        }
        if (contents.Rows.size() < mostRows) {
            contents.Rows.push_back(RowOf(read.Form, file));
        }
        // The first file with a system code that is not empty decides; later files do not change
        // it.
        if (contents.System.empty()) {
            contents.System = Printable(file.SystemCode);
        }
    };
    TapeReport report = ExamineTape(*image.Source, options);
    // Rows gathered so far stay in the result, but there is no verdict on a tape read only in
    // part.
    if (report.Interrupted) {
        contents.Interrupted = true;
        return contents;
    }
    if (check) {
        // Must come before VerdictOf, which judges the report as it then stands, guest findings
        // included.
        AddGuestFindings(report, *profile, std::move(*check).Finish(report));
    }
    contents.Volume = VolumeLine(report);
    contents.Form = report.Form;
    contents.Judged = VerdictOf(report, path);
    if (report.FileCount > contents.Rows.size()) {
        // With mostRows 3 and a tape of 5 files, the note says 5 are held and the first 3 are
        // shown. It goes to the front, and the note on the temporary copy, inserted later, goes
        // ahead of it.
        contents.Judged.Findings.insert(contents.Judged.Findings.begin(),
                                        "note: the tape holds " + std::to_string(report.FileCount) +
                                            " files: the first " + std::to_string(contents.Rows.size()) +
                                            " are shown (list or extract reach every one)");
    }
    if (kept) {
        contents.Judged.Findings.insert(
            contents.Judged.Findings.begin(),
            "note: " + path + " can be read only once (a pipe): " + (keptNow ? "it was read into" : "it is read from") +
                " a temporary copy of " + std::to_string(kept->Size()) +
                " bytes, which the extraction reads too, kept while it is shown");
    }
    return contents;
}

std::vector<std::string> NamesTaken(const TapeContents& contents, const std::vector<int>& files,
                                    const std::string& directory, bool lower)
{
    std::vector<std::string> taken;
    Result<DirectoryHandle> opened = OpenDirectory(directory);
    if (!opened) {
        return taken;  // a folder yet to be made holds nothing
    }
    const DirectoryHandle handle = std::move(opened).Value();
    // Every file takes its name in turn, as in extract, chosen or not.
    UniqueNames names;
    for (const ContentsRow& row : contents.Rows) {
        // The name is taken before the choice is looked at. If two files want the same name and
        // only the second is chosen, skipping the first here would test the second under a name
        // the extraction does not give it.
        const std::string name = names.Take(WantedHostName(contents.Form, row.TapeName, row.Number, lower));
        if (!files.empty() && std::find(files.begin(), files.end(), row.Number) == files.end()) {
            continue;
        }
        if (KindIn(handle, name) != PathKind::Missing) {
            taken.push_back(name);
        }
    }
    return taken;
}

ExtractionOutcome ExtractFromTape(const ExtractionRequest& request, const std::function<void(const std::string&)>& line,
                                  const std::function<bool()>& stop, const std::function<void(double)>& progress)
{
    ExtractionOutcome outcome;
    const OpenedImage image = OpenImage(request.Tape);
    if (!image.Source) {
        line("cannot read " + request.Tape + ": " + (image.Error != 0 ? ErrorText(image.Error) : image.Problem));
        // An image that cannot be opened counts as one problem, so the outcome differs from that
        // of a tape with nothing to extract.
        outcome.Problems = 1;
        return outcome;
    }
    ExtractOptions options;
    options.Files = request.Files;
    options.Text = request.Text;
    options.Lower = request.Lower;
    options.Existing = request.Existing;
    options.ExistsHint = {};  // the window asks first; it has no option to name
    options.Interrupted = stop;
    options.Progress = Share(progress, image);
    // Lines for written files are passed on as they come, while notes and problems follow from the
    // result once the extraction has ended.
    options.Written = [&](const ExtractedFile& file) { line(ExtractedLine(request.Directory, file)); };
    const ExtractResult result = ExtractTape(*image.Source, request.Directory, options);
    for (const std::string& note : result.Notes) {
        line("note: " + Printable(note));
    }
    for (const std::string& problem : result.Problems) {
        line(Printable(problem));
    }
    if (result.Interrupted) {
        line("stopped: the file in hand was not written");
    }
    // A stopped extraction still reports the files written before the stop, so Stopped and a
    // Written above 0 can occur together.
    outcome.Written = static_cast<int>(result.Written.size());
    outcome.Problems = static_cast<int>(result.Problems.size());
    outcome.Stopped = result.Interrupted;
    return outcome;
}

std::string TapeWaitsLine(const std::string& path)
{
    return "The tape " + path + " opens once the work in hand has ended";
}

}  // namespace reelwright
