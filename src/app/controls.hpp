#pragma once

// What the system needs of its window. The handlers read and write the
// window only through this interface; the Qt main window implements it for
// the desktop program, MemoryControls for the command line and the tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelwright {

// One-line input fields, and the three choices (their text is the chosen
// name: "vms", "auto", "simh").
enum class Field { Destination, TapeVolSer, OwnerName, LReclWnd, BlkSizeWnd, GuestWnd, TextWnd, FramingWnd };

// The two counter displays.
enum class Counter { FileNoWnd, BlkNoWnd };

// The single-column lists.
enum class Grid { FileList, ExtLst };

// Controls whose enabled state the system changes.
enum class Control { InitializeTape, ExitProc, Start, FileList, ExtLst, Destination, GuestWnd, TextWnd, FramingWnd };

// A place in pixels: the main window's on the screen, a control's in the window.
struct PixelRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
using WindowBounds = PixelRect;

// What Start does with an image that is there already when no tape is in
// hand: adds the files to the tape it holds, replaces it with a new tape,
// or writes nothing.
enum class TapeThere { Add, Replace, Cancel };

class Controls {
public:
    virtual ~Controls() = default;

    [[nodiscard]] virtual std::string Text(Field field) const = 0;
    virtual void SetText(Field field, std::string_view text) = 0;

    [[nodiscard]] virtual int RowCount(Grid grid) const = 0;
    [[nodiscard]] virtual std::string Row(Grid grid, int row) const = 0;
    virtual void SetRow(Grid grid, int row, std::string_view text) = 0;

    // The message log: one line appended as it stands, or everything removed.
    virtual void AppendLog(std::string_view line) = 0;
    virtual void ClearLog() = 0;

    // Shows a number in a counter display, or empties the display. Called
    // for every record written, so it must be cheap.
    virtual void ShowCounter(Counter counter, std::uint64_t value) = 0;
    virtual void ClearCounter(Counter counter) = 0;

    virtual void SetEnabled(Control control, bool enabled) = 0;

    // The run's progress: the share done (nothing while it is not known: a
    // busy bar) and a line of figures; Hide takes both away after the run.
    virtual void ShowProgress(std::optional<double> share, std::string_view text) = 0;
    virtual void HideProgress() = 0;

    // Lets the window handle the events waiting for it; handlers of enabled
    // controls may run inside this call.
    virtual void ProcessMessages() = 0;

    // Closes the main window, which runs its close handler.
    virtual void CloseMainWindow() = 0;

    // Asks the user what Start does with the image `image`, which is there
    // already (TapeThereQuestion words it). Asked on the window's thread.
    [[nodiscard]] virtual TapeThere AskTapeThere(std::string_view image) = 0;

    [[nodiscard]] virtual WindowBounds Bounds() const = 0;
    virtual void SetBounds(const WindowBounds& bounds) = 0;
};

}  // namespace reelwright
