#pragma once

// Writes the files of a labelled tape image back to disk.

#include <string>
#include <vector>

#include "examine/tape_reader.hpp"

namespace reelwright {

struct ExtractOptions {
    int OnlyFile = 0;    // extract only the file with this index (1 = the first); 0 = all
    bool Force = false;  // overwrite files that exist
};

struct ExtractResult {
    std::vector<std::string> Written;   // names created in the directory
    std::vector<std::string> Problems;  // each file or step that failed, with its cause
};

// A file name for a tape file identifier that cannot leave the directory:
// no separators, no control characters, never "." or "..".
[[nodiscard]] std::string SafeFileName(const std::string& identifier, int index);

// Writes every file (or the one asked for) into `directory`, creating it if
// needed, undoing what the writer did for a guest. Fixed-length records are
// written in order, the fill of the last block dropped: the bytes after its
// last whole record and whole trailing records made only of '^'. Format D
// records become lines ending in LF (unless their carriage control is 'M').
// A byte stream (format U, or no HDR2) is written as it is, but for the
// zeros that fill the last block of a text file.
[[nodiscard]] ExtractResult ExtractTape(const ByteSource& source, const std::string& directory,
                                        const ExtractOptions& options);

}  // namespace reelwright
