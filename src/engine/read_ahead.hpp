#pragma once

// Reading small source files ahead, on a thread of its own. For a tape of
// many small files most of the time goes to the system's work of opening,
// reading, looking at and closing each file; a reader does that for the
// files the walk is about to write, in the walk's order, while the engine
// writes the ones before them. When the engine finds the next file not yet
// taken up, it reads it itself rather than wait, so both share the work
// and seldom wait for each other. The files of one batch lie in one open
// directory; the batch ends before the walk leaves it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/source_walk.hpp"
#include "platform/files.hpp"

namespace reelwright {

// A file as a reader left it: opened, read whole and closed.
struct ReadAheadFile {
    int OpenError = 0;                     // why it could not be opened (then nothing else holds)
    int ReadError = 0;                     // a failure after `Size` bytes were read
    bool Changed = false;                  // its size or time differed from the listing's after the read
    bool Whole = true;                     // false: it held more than a reader takes, and is to be read again in full
    std::optional<FileIdentity> Identity;  // of the file opened (the name may lead elsewhere by now)
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
};

class ReadAhead {
public:
    // Files up to this size are read ahead.
    static constexpr std::size_t kLargestFile = std::size_t {32} * 1024;

    ReadAhead();
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts reading `files` ahead, in that order; each is a regular file of
    // at most kLargestFile bytes listed in a directory whose handle stays
    // open until Stop. A batch still in hand is stopped first.
    using Planned = SourceFile;
    void Start(std::vector<Planned> files);
    [[nodiscard]] bool Active() const { return m_active; }

    // The next file of the batch once it has been read, if it is `path`;
    // nothing when it is not (the batch is stopped then: the walk went
    // another way). Each file taken is given back with Done, before the
    // next is taken.
    [[nodiscard]] const ReadAheadFile* Take(const std::string& path);
    void Done();

    // Ends the batch in hand and waits until no reader uses its directory.
    void Stop();

private:
    static constexpr std::size_t kSlots = 32;
    struct Slot {
        ReadAheadFile File;
        std::unique_ptr<std::uint8_t[]> Buffer;
        std::size_t Index = 0;  // which file of the batch it holds
        bool Ready = false;
    };

    void Run();
    static void ReadOne(const Planned& planned, InputFile& reader, Slot& slot);

    // Whether the reader may take up the next file: a batch with files left,
    // and a free slot for it.
    [[nodiscard]] bool WorkForReader() const;

    // Wakes are costly system calls: each side wakes the other only when it
    // is known to wait.
    std::mutex m_mutex;
    std::condition_variable m_work;   // the reader waits for files to read
    std::condition_variable m_ready;  // the engine waits for a file, or for the reader to stop
    std::vector<Planned> m_batch;
    std::vector<Slot> m_slots;
    std::size_t m_next = 0;   // the next file to be taken up
    std::size_t m_taken = 0;  // the next file the engine takes
    bool m_readerBusy = false;
    bool m_readerWaiting = false;
    bool m_engineWaiting = false;
    bool m_active = false;
    bool m_quit = false;
    std::unique_ptr<InputFile> m_engineReader;  // for files the engine reads itself
    std::thread m_reader;
};

}  // namespace reelwright
