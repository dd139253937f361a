#pragma once

// The source walk: what a source names becomes a series of files, depth
// first, names in order, with the extension filter, the output image passed
// over, and a directory reached again through a link walked once. It knows
// nothing of tapes: it hands each file to a visitor, which writes it or
// counts it, and says what it meets on its way.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/events.hpp"
#include "platform/files.hpp"
#include "platform/listing.hpp"
#include "platform/paths.hpp"

namespace reelwright {

// How a source names what to write.
enum class SourceForm {
    Pattern,  // the last part may hold wildcards: "dir/*.*", "dir/*.TXT", "dir/a.txt"
    Literal,  // one file or directory, byte for byte
};

struct SourceResult {
    bool ListedAny = false;  // the source named at least one entry
};

// A file as the walk found it: its path, and where to open it.
struct SourceFile {
    std::string Path;
    ListedFile Listed;
};

class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    // A file the walk takes. `listed` is what its directory listing found out
    // about it, if anything (a file named on its own that is gone has nothing).
    virtual void File(const std::string& path, const ListedFile* listed) = 0;
    // What the walk meets on its way: the image itself, a link back, a
    // directory or source that cannot be read.
    virtual void Met(const JobEvent& event) = 0;
    // Between the entries of a directory, so Stop and Abort are seen on runs
    // of small files.
    virtual void Between() = 0;
    // Whether the files the walk takes next are wanted ahead (see Ahead).
    [[nodiscard]] virtual bool WantsAhead() const { return false; }
    // The files the walk takes next from the directory in hand, in order,
    // before the first of them: up to its next directory or to the first
    // file that is not a small regular one.
    virtual void Ahead(std::vector<SourceFile>&& /*files*/) {}
    // The walk leaves the directory whose files it announced ahead.
    virtual void LeavingDirectory() {}
};

class SourceWalk {
public:
    // Files up to this size are announced ahead, at most this many at a time.
    static constexpr std::uint64_t kAheadLargestFile = std::uint64_t {32} * 1024;
    static constexpr std::size_t kAheadBatch = 256;

    // `isOutput` tells the tape image when it is met, by name or identity.
    using OutputTest = std::function<bool(const std::string& path, const FileFacts& facts)>;
    SourceWalk(const std::vector<std::string>& extensions, PathStyle style, const RunToken& token, OutputTest isOutput,
               std::string outputName)
        : m_extensions(extensions),
          m_style(style),
          m_token(token),
          m_isOutput(std::move(isOutput)),
          m_outputName(std::move(outputName))
    {
    }

    // Walks what `source` names: every selected file of a directory tree,
    // or one file (written whatever its extension when named on its own).
    SourceResult Walk(const std::string& source, SourceForm form, WalkVisitor& visitor);

    // Whether the extension filter takes the file called `name`.
    [[nodiscard]] static bool ExtensionSelected(const std::vector<std::string>& extensions, std::string_view name);

private:
    void WalkLiteral(const std::string& path);
    void WalkPattern(const std::string& pattern);
    void WalkListing(Listing& listing);
    void WalkEntry(Listing& listing, std::size_t index, const std::optional<FileIdentity>& identity);
    void WalkSubdirectory(Listing& listing, const std::optional<FileIdentity>& identity, const std::string& name);
    // The directory a listing of the walk read, as messages and reopenings name it.
    [[nodiscard]] std::string WalkedDirectory(const Listing& listing) const;
    // Whether the walk takes a listed entry that is not a directory.
    [[nodiscard]] static bool Writable(const DirEntry& entry);
    // The files from entry `from` on that the walk takes next, for Ahead.
    [[nodiscard]] std::vector<SourceFile> FilesAhead(const Listing& listing, std::size_t from) const;
    void MeetOutput();

    const std::vector<std::string>& m_extensions;
    PathStyle m_style;
    const RunToken& m_token;
    OutputTest m_isOutput;
    std::string m_outputName;

    WalkVisitor* m_visitor = nullptr;
    SourceResult m_result;
    // Directories on the walk's present path, so a link back to one of them
    // is not walked again; and that path itself, with its last separator:
    // one path for the whole walk, however deep the tree is.
    std::vector<FileIdentity> m_walkPath;
    std::string m_prefix;
};

}  // namespace reelwright
