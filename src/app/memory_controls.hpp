#pragma once

// A window held in memory: the command line drives the handlers through it,
// and the tests use it to set fields and read the log.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/controls.hpp"

namespace reelwright {

class MemoryControls : public Controls {
public:
    MemoryControls();

    [[nodiscard]] std::string Text(Field field) const override;
    void SetText(Field field, std::string_view text) override;

    [[nodiscard]] int RowCount(Grid grid) const override;
    [[nodiscard]] std::string Row(Grid grid, int row) const override;
    void SetRow(Grid grid, int row, std::string_view text) override;
    // Grows or shrinks a list (the window's lists have 10 rows).
    void SetRowCount(Grid grid, int rows);

    void AppendLog(std::string_view line) override;
    void ClearLog() override;

    void ShowCounter(Counter counter, std::uint64_t value) override;
    void ClearCounter(Counter counter) override;
    // The number a counter shows, or nothing when it is empty.
    [[nodiscard]] std::optional<std::uint64_t> CounterValue(Counter counter) const;

    void SetEnabled(Control control, bool enabled) override;

    void ShowProgress(std::optional<double> share, std::string_view text) override
    {
        ProgressShown = true;
        ProgressShare = share;
        ProgressLine = std::string(text);
        ++ProgressUpdates;
    }
    void HideProgress() override { ProgressShown = false; }
    bool ProgressShown = false;
    std::optional<double> ProgressShare;
    std::string ProgressLine;
    int ProgressUpdates = 0;
    [[nodiscard]] bool IsEnabled(Control control) const;

    void ProcessMessages() override;
    void CloseMainWindow() override;

    // The answer given (Replace unless a test says otherwise), and every
    // image asked about, in turn.
    [[nodiscard]] TapeThere AskTapeThere(std::string_view image) override
    {
        TapeThereAsked.emplace_back(image);
        return TapeThereAnswer;
    }
    TapeThere TapeThereAnswer = TapeThere::Replace;
    std::vector<std::string> TapeThereAsked;

    [[nodiscard]] WindowBounds Bounds() const override { return m_bounds; }
    void SetBounds(const WindowBounds& bounds) override { m_bounds = bounds; }

    // The lines now in the log (kept only while no LogSink is set).
    [[nodiscard]] const std::vector<std::string>& LogLines() const { return m_log; }

    // When set, every line goes here instead of being kept.
    std::function<void(std::string_view)> LogSink;
    // Runs inside ProcessMessages: the "events" a test or the CLI delivers.
    std::function<void()> OnProcessMessages;
    std::function<void()> OnClose;

private:
    std::array<std::string, 8> m_fields;
    std::array<std::vector<std::string>, 2> m_grids;
    std::vector<std::string> m_log;
    std::array<std::optional<std::uint64_t>, 2> m_counters;
    std::array<bool, 9> m_enabled;
    WindowBounds m_bounds;
};

}  // namespace reelwright
