#pragma once

// Writes the files of a labelled tape image (or a DOS-11 one) back to disk
// as host files.
//
// Each file is written under a temporary name in the directory and takes
// its own name only once it is whole, so no partial file ever stands under
// a final name; what stands there is never opened for writing, and only a
// regular file is ever replaced (with Force).
//
// What a file becomes, by its labels (ExtractText::Auto):
// - fixed-length records (format F): the records in order; the fill of the
//   last block is dropped (the bytes after its last whole record and whole
//   trailing records made only of '^'), the zero fill of the last record
//   stays, as it cannot be told from data;
// - variable-length records (format D) with carriage return implied (any
//   carriage control but 'M'): each record a line, ended as host text ends
//   its lines (LF, or CR LF in the Windows build);
// - variable-length records without it ('M', binary records such as RSX
//   object files): each record as a 2-byte little-endian length and its
//   bytes, padded with a zero byte to an even length (the Files-11 form),
//   so the record boundaries survive;
// - a byte stream (format U, or no HDR2 as RT-11 writes): when its bytes
//   read as text (ASCII or UTF-8 lines, tabs, form feeds, the zero or '^'
//   fill of its last block aside), its CR LF, CR and LF line ends become the
//   host's and the fill is dropped; otherwise its bytes as they are, in
//   whole blocks.
// A DOS-11 file is a byte stream too: text with CR LF lines and the zero
// fill of its last record, or binary in whole records.
// ExtractText::Yes takes every format D file and every stream as text;
// ExtractText::Keep writes every file's data as it stands in its blocks
// (format D records with their length prefixes, streams without any
// change), only the fill dropped.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "examine/tape_reader.hpp"
#include "format/guest_profile.hpp"

namespace reelwright {

enum class ExtractText { Auto, Yes, Keep };
enum class LineEnd { Lf, CrLf };
#ifdef _WIN32
inline constexpr LineEnd kHostLineEnd = LineEnd::CrLf;
#else
inline constexpr LineEnd kHostLineEnd = LineEnd::Lf;
#endif

// Which system's rules a host name keeps to. Windows refuses more
// characters, keeps device names (CON, NUL, COM1, ...) whatever their
// extension, and drops a name's trailing dots and blanks, so that a file
// made under such a name cannot be opened by the system's own tools.
enum class HostNames { Posix, Windows };
#ifdef _WIN32
inline constexpr HostNames kHostNames = HostNames::Windows;
#else
inline constexpr HostNames kHostNames = HostNames::Posix;
#endif

// What is done with a file of the same name already in the directory.
enum class ExistingFile {
    Refuse,    // not written: a problem
    Replace,   // replaced (a regular file only)
    KeepBoth,  // written under a name of its own (NAME_2.EXT), noted
    Skip,      // not written, noted
};

// What an extracted file was written as.
enum class ExtractedForm { Text, Binary, Records, AsOnTape };

struct ExtractedFile {
    int Index = 0;     // its place on the tape, 1 for the first
    std::string Name;  // its name in the directory
    ExtractedForm Form = ExtractedForm::Binary;
};

struct ExtractOptions {
    int OnlyFile = 0;        // extract only the file with this index (1 = the first); 0 = all
    std::vector<int> Files;  // or only these; both unset: all
    ExistingFile Existing = ExistingFile::Refuse;
    ExtractText Text = ExtractText::Auto;
    bool Lower = false;  // names in lower case
    LineEnd LineEnds = kHostLineEnd;
    HostNames Names = kHostNames;  // the rules the names keep to
    // What a file refused because its name is taken says of the way round
    // (a window, which asks first, has no such option to name).
    std::string ExistsHint = "--force overwrites";
    std::optional<Framing> ReadAs;  // the image's framing; unset: the one its bytes show
    // Asked now and then; true ends the extraction at once (the file in
    // hand is dropped).
    std::function<bool()> Interrupted;
    // Told now and then how far into the image the reading is (bytes).
    std::function<void(std::uint64_t)> Progress;
    // Told of each file once it is written whole.
    std::function<void(const ExtractedFile&)> Written;
};

struct ExtractResult {
    std::vector<ExtractedFile> Written;
    std::vector<std::string> Notes;     // what is worth knowing but no failure (a name given in place of another)
    std::vector<std::string> Problems;  // each file or step that failed, with its cause
    bool Interrupted = false;
};

// How a file was written, as its line says: "text", "binary", ...
[[nodiscard]] const char* ExtractedFormText(ExtractedForm form);
// The line that tells of a file written into `directory`:
// "DIR/NAME (text)".
[[nodiscard]] std::string ExtractedLine(const std::string& directory, const ExtractedFile& file);

// The text of an ExtractText value on the command line, and back.
[[nodiscard]] const char* ExtractTextName(ExtractText text);
[[nodiscard]] std::optional<ExtractText> ParseExtractText(std::string_view text);

// The name a file is written under, made from its tape identifier: no
// separators, no control characters or blanks, never "." or "..", without
// a VMS version (";3"); `index` names a file whose identifier leaves none.
// Under the Windows rules also: none of <>"|?*, no trailing dot, a device
// name marked with a '_' after its base (CON_.TXT), at most 255 characters
// (the extension kept).
[[nodiscard]] std::string HostFileName(const std::string& identifier, int index, bool lower,
                                       HostNames rules = kHostNames);

// The name extract wants for file `index` of a tape in `form` whose
// identifier (as its labels or header hold it) is `identifier`, before an
// earlier file that wants the same numbers it (UniqueNames): a file of an
// unlabelled tape is named by its place (file-0001.bin). The window asks
// about the names that already stand in a folder by this too.
[[nodiscard]] std::string WantedHostName(TapeForm form, const std::string& identifier, int index, bool lower,
                                         HostNames rules = kHostNames);

// The names one extraction gives its files, in the tape's order: each its
// host name, or, when an earlier file has that (compared without regard to
// case where the system does so), the name numbered: NAME_2.EXT, NAME_3.EXT.
class UniqueNames {
public:
    [[nodiscard]] std::string Take(const std::string& wanted);

private:
    std::unordered_set<std::string> m_used;
    std::unordered_map<std::string, unsigned> m_nextSuffix;
};

// Writes every file (or the one asked for) into `directory`, creating it
// and its missing parents.
[[nodiscard]] ExtractResult ExtractTape(const ByteSource& source, const std::string& directory,
                                        const ExtractOptions& options);

}  // namespace reelwright
