#pragma once

// A session over an in-memory window and a fixed date (5 January 2024),
// with a temporary directory for sources and the tape image.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "session/memory_controls.hpp"
#include "session/tape_session.hpp"
#include "support/tape_bytes.hpp"
#include "support/temp_dir.hpp"

namespace reelwright::test {

class SessionTest : public ::testing::Test {
protected:
    SessionTest()
    {
        session.Style = PathStyle::Posix;
        session.EventInterval = std::chrono::steady_clock::duration::zero();
        window.SetText(Field::LReclWnd, "512");
        window.SetText(Field::BlkSizeWnd, "512");
    }

    [[nodiscard]] const std::vector<std::string>& Log() const { return window.LogLines(); }

    void SetDestination(const std::string& path) { window.SetText(Field::Destination, path); }

    void SetLengths(std::uint32_t lrecl, std::uint32_t blkSize)
    {
        session.LRecl = lrecl;
        session.BlkSize = blkSize;
    }

    void SelectEvery() { window.SetRow(Grid::ExtLst, 0, ".*"); }

    // The tape image as it stands on disk (pushing out what is buffered).
    Bytes Image(const std::string& path)
    {
        (void)session.TapeFile.Flush();
        return ReadAll(path);
    }

    TempDir dir;
    MemoryControls window;
    FixedClock clock {
        std::chrono::year_month_day {std::chrono::year {2024}, std::chrono::January, std::chrono::day {5}}};
    TapeSession session {window, clock};
};

}  // namespace reelwright::test
