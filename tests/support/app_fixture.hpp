#pragma once

// The window's side over an in-memory window and a fixed date (5 January
// 2024), with a temporary directory for sources and the tape image. The
// engine reports to the session, so tests read its events as log lines.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_session.hpp"
#include "app/memory_controls.hpp"
#include "platform/clock.hpp"
#include "support/tape_bytes.hpp"
#include "support/temp_dir.hpp"

namespace reelwright::test {

class SessionTest : public ::testing::Test {
protected:
    SessionTest()
    {
        engine.Options().Style = PathStyle::Posix;
        engine.SetEventInterval(std::chrono::steady_clock::duration::zero());
        window.SetText(Field::LReclWnd, "512");
        window.SetText(Field::BlkSizeWnd, "512");
    }

    [[nodiscard]] const std::vector<std::string>& Log() const { return window.LogLines(); }

    void SetDestination(const std::string& path) { window.SetText(Field::Destination, path); }

    // Creates (or empties) the image the Destination field names.
    // (A failure is logged, as the tests that make one look for.)
    void CreateOutput() { (void)engine.OpenOutput(window.Text(Field::Destination)); }

    void SetLengths(std::uint32_t lrecl, std::uint32_t blkSize)
    {
        engine.Options().RecordLength = lrecl;
        engine.Options().BlockSize = blkSize;
    }

    // Every file selected, in the extension list and in the engine's options.
    void SelectEvery()
    {
        window.SetRow(Grid::ExtLst, 0, ".*");
        engine.Options().Extensions = {".*"};
    }

    [[nodiscard]] std::uint64_t FileNumber() const { return engine.Counters().FileNumber; }

    // The tape image as it stands on disk (pushing out what is buffered).
    Bytes Image(const std::string& path)
    {
        (void)engine.FlushImage();
        return ReadAll(path);
    }

    TempDir dir;
    MemoryControls window;
    FixedClock clock {
        std::chrono::year_month_day {std::chrono::year {2024}, std::chrono::January, std::chrono::day {5}}};
    AppSession session {window, clock};
    TapeEngine& engine = session.Engine;
};

}  // namespace reelwright::test
