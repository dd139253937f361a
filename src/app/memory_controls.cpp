/*
 * Keeps a window's state in fixed arrays indexed by the control enums, so handlers can run with no
 * real window. Setters overwrite a slot and getters return copies of it. Log lines, message
 * processing and closing go through optional callbacks: without a sink, lines collect in memory,
 * and the other two calls do nothing.
 */
#include "app/memory_controls.hpp"

namespace reelwright {

namespace {

// The result is not range-checked: an enumerator must stay below the size its array has in the
// header.
template <typename E>
std::size_t Index(E value)
{
    return static_cast<std::size_t>(value);
}

}  // namespace

MemoryControls::MemoryControls()
{
    m_grids[Index(Grid::FileList)].resize(10);
    m_grids[Index(Grid::ExtLst)].resize(10);
    // The array has no initializer, so its flags would be indeterminate without this.
    m_enabled.fill(true);
}

std::string MemoryControls::Text(Field field) const
{
    return m_fields[Index(field)];
}

void MemoryControls::SetText(Field field, std::string_view text)
{
    m_fields[Index(field)] = std::string(text);
}

int MemoryControls::RowCount(Grid grid) const
{
    return static_cast<int>(m_grids[Index(grid)].size());
}

std::string MemoryControls::Row(Grid grid, int row) const
{
    const auto& rows = m_grids[Index(grid)];
    // A row outside the list reads as a blank one, and SetRow ignores it.
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) {
        return {};
    }
    return rows[static_cast<std::size_t>(row)];
}

void MemoryControls::SetRow(Grid grid, int row, std::string_view text)
{
    auto& rows = m_grids[Index(grid)];
    if (row >= 0 && static_cast<std::size_t>(row) < rows.size()) {
        rows[static_cast<std::size_t>(row)] = std::string(text);
    }
}

void MemoryControls::SetRowCount(Grid grid, int rows)
{
    // A negative count empties the list; growing from 10 to 12 keeps the ten rows and adds two
    // blank ones.
    m_grids[Index(grid)].resize(static_cast<std::size_t>(rows < 0 ? 0 : rows));
}

void MemoryControls::AppendLog(std::string_view line)
{
    if (LogSink) {
        LogSink(line);
    } else {
        m_log.emplace_back(line);
    }
}

void MemoryControls::ClearLog()
{
    // Lines already handed to LogSink are not recalled.
    m_log.clear();
}

void MemoryControls::ShowCounter(Counter counter, std::uint64_t value)
{
    m_counters[Index(counter)] = value;
}

void MemoryControls::ClearCounter(Counter counter)
{
    // Empty differs from a shown 0.
    m_counters[Index(counter)].reset();
}

std::optional<std::uint64_t> MemoryControls::CounterValue(Counter counter) const
{
    return m_counters[Index(counter)];
}

void MemoryControls::SetEnabled(Control control, bool enabled)
{
    m_enabled[Index(control)] = enabled;
}

bool MemoryControls::IsEnabled(Control control) const
{
    return m_enabled[Index(control)];
}

void MemoryControls::ProcessMessages()
{
    if (OnProcessMessages) {
        OnProcessMessages();
    }
}

void MemoryControls::CloseMainWindow()
{
    if (OnClose) {
        OnClose();
    }
}

}  // namespace reelwright
