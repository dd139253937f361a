#pragma once

// TapeSession: the one record of state that outlives a window event. Every
// handler reads and writes its fields directly; everything runs on the
// window's one thread, so nothing here is locked.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/ini_file.hpp"
#include "platform/paths.hpp"
#include "session/controls.hpp"

namespace reelwright {

inline constexpr std::size_t kLabelLength = 80;
using Label = std::array<char, kLabelLength>;
static_assert(sizeof(Label) == 80, "a label record is 80 bytes");

inline constexpr std::uint32_t kMaxLRecl = 65534;
inline constexpr std::uint32_t kMinBlkSize = 18;
inline constexpr std::uint32_t kMaxBlkSize = 65536;
inline constexpr std::uint32_t kDefaultLRecl = 512;
inline constexpr std::uint32_t kDefaultBlkSize = 512;

struct TapeSession {
    TapeSession(Controls& window, const Clock& clock);
    TapeSession(const TapeSession&) = delete;
    TapeSession& operator=(const TapeSession&) = delete;

    // The window and the clock the session works with.
    Controls& Window;
    const Clock& Today;
    PathStyle Style = kNativePathStyle;

    // Output file.
    OutputFile TapeFile;
    bool OutputOpen = false;
    std::string DestinationName;
    std::int32_t LastIOResult = 0;

    // Run flags.
    bool StopRequested = false;
    bool AbortRequested = false;
    // Set when the run is to end as an abort does but without writing a new
    // volume label: the window is closing, or the command line was interrupted.
    bool CloseRequested = false;
    // True while StartClick is under way.
    bool RunActive = false;

    // Counters. Wider than the label digit fields; the labels keep the
    // rightmost digits.
    std::uint32_t FileNumber = 0;
    std::uint64_t BlocksWritten = 0;
    std::uint32_t FileBlockCount = 0;

    // Tape parameters.
    std::uint32_t LRecl = kDefaultLRecl;
    std::uint32_t BlkSize = kDefaultBlkSize;

    // Block assembly; BlockFill counts from 1 like the buffer positions.
    std::size_t BlockFill = 1;
    std::size_t ReadCount = 0;
    InputFile SourceFile;

    // Buffers, allocated once for the life of the session.
    std::vector<std::uint8_t> RecordBuffer;  // holds the largest LRecl
    std::vector<std::uint8_t> BlockBuffer;   // holds the largest BlkSize

    Label BlankLabel {};
    Label Vol1Label {};
    Label Hdr1Label {};
    Label Hdr2Label {};
    Label Eof1Label {};
    Label Eof2Label {};

    // The path picked in the shell tree, waiting to be placed.
    std::string SelectedPath;
    bool SelectionPending = false;

    // The settings file, read when the window is created, written when it closes.
    IniFile Settings;

    // Failure lines logged since the session began; the log itself may be
    // cleared, this count is not.
    std::uint64_t FailuresLogged = 0;

    // Directories on the walk's present path, so a link back to one of them
    // is not walked again.
    std::vector<FileIdentity> WalkPath;

    // Pending window events are let through at most this often during a run.
    std::chrono::steady_clock::duration EventInterval = std::chrono::milliseconds(30);
    std::chrono::steady_clock::time_point LastEventPoll {};
    std::uint32_t EventCallsSinceCheck = 0;
};

}  // namespace reelwright
