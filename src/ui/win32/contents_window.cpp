/*
 * Shows what a tape holds in a native Win32 window and extracts its files into a folder. Open and
 * ExtractInto both hand a job to m_worker through Work, which switches the buttons around it. The
 * jobs leave the controls alone: they pass progress and log lines to Post, and the window runs
 * these tasks when its task message arrives. A finished reading goes through Show into m_contents,
 * and SortBy fills the table by way of m_order, the row indices in the order shown. Closing hides
 * the window, so it keeps its tape and can be shown again.
 */
#include "ui/win32/contents_window.hpp"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <memory>

#include "format/guest_profile.hpp"
#include "platform/windows/native.hpp"

namespace reelwright::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"ReelwrightTapeContents";
// The progress bar's full length; a share of 0.25 stands at 250.
constexpr int kProgressSteps = 1000;

std::wstring Wide(std::string_view text)
{
    std::wstring wide;
    // Text that cannot be converted is taken over byte by byte, so that its plain ASCII part at
    // least stays readable.
    if (!windows::Widen(text, wide)) {
        wide.assign(text.begin(), text.end());
    }
    return wide;
}

std::string ChosenText(HWND combo)
{
    const auto index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // The index is negative when nothing is chosen, and the answer is then empty.
    if (index < 0) {
        return {};
    }
    const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // The length leaves out the closing null that CB_GETLBTEXT writes, hence one more place:
    // "Auto" needs 5, and the resize below takes it back to 4. An error, reported as a negative
    // length, counts as 0.
    std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
    return windows::Narrow(text);
}

// The text of a cell of the table.
std::string Cell(const ContentsRow& row, int column)
{
    // The numbers are the table's column positions, with the last column under default. SortBy
    // compares columns 0, 6 and 7 as numbers, so a column that moves must move there too.
    switch (column) {
        case 0:
            return std::to_string(row.Number);
        case 1:
            return row.Incomplete ? row.Identifier + " (incomplete: the tape ends before its end)" : row.Identifier;
        case 2:
            return row.Format;
        case 3:
            return row.BlockLength;
        case 4:
            return row.RecordLength;
        case 5:
            return row.Created;
        case 6:
            return std::to_string(row.Blocks);
        default:
            return std::to_string(row.Bytes);
    }
}

}  // namespace

// The resolution is read before the first use of Scaled, and the window exists before Build makes
// its children. Messages that arrive while CreateWindowExW is still running find m_window null and
// get the default treatment.
ContentsWindow::ContentsWindow()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);  // NOLINT: the system's colour index
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered
    const HDC screen = GetDC(nullptr);
    m_dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Tall enough for a screenful of files, as far as the screen allows.
    RECT work {0, 0, 0, 800};
    (void)SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The height is 85 percent of the work area, held between 600 and 960 at 96 dpi: 1040 gives
    // 884. If the query fails, the preset 800 gives 680.
    const int tall = std::clamp(static_cast<int>((work.bottom - work.top) * 17 / 20), Scaled(600), Scaled(960));
    // The last argument hands this object to WindowProcedure, which stores it with the window.
    m_window = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, kWindowClass, kContentsCaption,
                               WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, Scaled(860), tall,
                               nullptr, nullptr, instance, this);
    Build();
    LayOut();
    // With no tape and no folder yet, this leaves Open Tape... as the one enabled button of those
    // it governs.
    SetBusy(false);
}

ContentsWindow::~ContentsWindow()
{
    // The jobs hold a pointer to this object, so the worker must be finished before anything else
    // is taken down.
    m_worker.Finish();
    if (m_window != nullptr) {
        // DestroyWindow sends further messages; with the pointer cleared they go to the default
        // procedure and not to an object being destroyed.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
    // Deleted after the window, since the controls use the font for as long as they exist.
    if (m_font != nullptr) {
        DeleteObject(m_font);
    }
}

int ContentsWindow::Scaled(int pixels) const
{
    // Sizes in this code are meant for 96 dpi: at 144 dpi a width of 110 becomes 165. MulDiv
    // rounds to the nearest whole pixel.
    return MulDiv(pixels, m_dpi, 96);
}

// Controls are made with no size, which LayOut gives them later, and are entered in m_named, where
// ControlNamed finds them. A label goes in under the control's name with " label" added.
HWND ContentsWindow::Make(const wchar_t* windowClass, const std::wstring& text, DWORD style, std::string_view name,
                          const wchar_t* label)
{
    // The label first: a screen reader names a control by the text that
    // stands before it.
    if (label != nullptr) {
        const HWND caption = CreateWindowExW(0, L"Static", label, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, 0, 0, 0,
                                             m_window, nullptr, GetModuleHandleW(nullptr), nullptr);
        SendMessageW(caption, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
        m_named.emplace_back(std::string(name) + " label", caption);
    }
    // Comparing with a string view compares the characters; two pointers to equal class names need
    // not be equal.
    const DWORD exStyle = windowClass == std::wstring_view(WC_LISTVIEWW) || windowClass == std::wstring_view(L"ListBox")
                              ? WS_EX_CLIENTEDGE
                              : 0;
    const HWND made = CreateWindowExW(exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                                      m_window, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
    m_named.emplace_back(name, made);
    return made;
}

// Children are made in the order the Tab key is to visit them, as dialog navigation follows the
// order of creation.
void ContentsWindow::Build()
{
    NONCLIENTMETRICSW metrics {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // Must come before the first Make, which sends the font to each control.
    m_font = CreateFontIndirectW(&metrics.lfMessageFont);

    m_volume = Make(L"Static", L"No tape open", SS_NOPREFIX, "Volume");
    m_system = Make(L"Static", L"", SS_NOPREFIX, "Written by");
    m_guest = Make(L"ComboBox", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, "Check for", L"Check for");
    // This entry has to stay first: Open takes index 0 to mean that no guest is named.
    SendMessageW(m_guest, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"the structure only"));
    for (const GuestProfile& profile : GuestProfiles()) {
        // One profile is left out and one entry stands before the rest, so an index in this list
        // is no index into GuestProfiles(); Open goes by the chosen text instead.
        if (profile.Id != Guest::Described) {
            SendMessageW(m_guest, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(profile.Name).c_str()));
        }
    }
    SendMessageW(m_guest, CB_SETCURSEL, 0, 0);
    m_files =
        Make(WC_LISTVIEWW, L"", WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, "Files on the tape", L"Files on the tape");
    ListView_SetExtendedListViewStyle(m_files, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    // One width for each of the eight columns, at 96 dpi, in the order of ContentsColumns() and of
    // the cases in Cell.
    const std::array<int, 8> widths = {36, 200, 50, 50, 50, 80, 60, 90};
    for (std::size_t column = 0; column < widths.size(); ++column) {
        const std::wstring head = Wide(ContentsColumns()[column]);
        LVCOLUMNW item {};
        item.mask = LVCF_TEXT | LVCF_WIDTH;
        item.cx = Scaled(widths[column]);
        item.pszText = const_cast<wchar_t*>(head.c_str());  // NOLINT(cppcoreguidelines-pro-type-const-cast): copied
        SendMessageW(m_files, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&item));
    }
    m_verdict = Make(L"ListBox", L"", WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, "Verdict", L"Verdict");
    // Most buttons are not kept in members. LayOut, SetBusy and OnCommand find them by the name
    // given last, so a changed name must be changed there as well.
    Make(L"Button", L"Open Tape...", WS_TABSTOP | BS_PUSHBUTTON, "Open Tape...");
    Make(L"Button", L"Extract All...", WS_TABSTOP | BS_DEFPUSHBUTTON, "Extract All...");
    Make(L"Button", L"Extract Selected...", WS_TABSTOP | BS_PUSHBUTTON, "Extract Selected...");
    m_text = Make(L"ComboBox", L"", WS_TABSTOP | CBS_DROPDOWNLIST, "Text", L"Text");
    for (const ExtractText mode : {ExtractText::Auto, ExtractText::Yes, ExtractText::Keep}) {
        SendMessageW(m_text, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(ExtractTextName(mode)).c_str()));
    }
    SendMessageW(m_text, CB_SETCURSEL, 0, 0);
    m_lower = Make(L"Button", L"Lower-case names", WS_TABSTOP | BS_AUTOCHECKBOX, "Lower-case names");
    Make(L"Button", L"Stop", WS_TABSTOP | BS_PUSHBUTTON, "Stop");
    Make(L"Button", L"Open Folder", WS_TABSTOP | BS_PUSHBUTTON, "Open Folder");
    Make(L"Button", L"Close", WS_TABSTOP | BS_PUSHBUTTON, "Close");
    m_progress = Make(PROGRESS_CLASSW, L"", 0, "Progress", L"Progress");
    SendMessageW(m_progress, PBM_SETRANGE32, 0, kProgressSteps);
    m_log = Make(L"ListBox", L"", WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, "Extraction log", L"Extraction log");
}

HWND ContentsWindow::ControlNamed(std::string_view name) const
{
    // The first match wins, so names must be unique; an unknown name gives null, which LayOut
    // passes over.
    for (const auto& [named, control] : m_named) {
        if (named == name) {
            return control;
        }
    }
    return nullptr;
}

void ContentsWindow::LayOut()
{
    RECT client {};
    GetClientRect(m_window, &client);
    // The client size is turned back into 96 dpi units, so the sums below stay in one unit and
    // Scaled is applied once, when a control is placed.
    const int width = MulDiv(client.right, 96, m_dpi);
    const int height = MulDiv(client.bottom, 96, m_dpi);
    // Leaves a margin of 8 on either side, but does not go below 300 in a narrow window.
    const int inner = std::max(width - 16, 300);
    const auto place = [this](std::string_view name, int left, int top, int w, int h) {
        if (const HWND control = ControlNamed(name)) {
            MoveWindow(control, Scaled(left), Scaled(top), Scaled(w), Scaled(h), TRUE);
        }
    };
    // The files' table takes what the rest leaves of the height; the
    // verdict and the log hold a few lines in view (and scroll).
    constexpr int kFewLines = 72;
    // Adds up to 370, the height of all but the table: a client height of 600 leaves 230 for it.
    // The terms mirror the steps of y below, so a changed step must be changed here too.
    const int fixed = 8 + 18 + 18 + 28 + 18 + 18 + kFewLines + 6 + 32 + 32 + 22 + 18 + kFewLines + 8;
    // The table keeps at least 80, however low the window is.
    const int table = std::max(height - fixed, 80);
    int y = 8;
    place("Volume", 8, y, inner, 16);
    y += 18;
    place("Written by", 8, y, inner, 16);
    y += 18;
    place("Check for label", 8, y + 4, 70, 16);
    // For a drop-down list the height includes the opened list, so 200 here is not the height of
    // the closed box.
    place("Check for", 80, y, 180, 200);
    y += 28;
    place("Files on the tape label", 8, y, 200, 16);
    y += 18;
    place("Files on the tape", 8, y, inner, table);
    y += table + 2;
    place("Verdict label", 8, y, 200, 16);
    y += 16;
    place("Verdict", 8, y, inner, kFewLines);
    y += kFewLines + 6;
    place("Open Tape...", 8, y, 110, 26);
    place("Extract All...", 124, y, 110, 26);
    place("Extract Selected...", 240, y, 120, 26);
    place("Text label", 372, y + 5, 30, 16);
    place("Text", 404, y, 70, 120);
    place("Lower-case names", 486, y + 3, 140, 20);
    y += 32;
    place("Stop", 8, y, 110, 26);
    place("Open Folder", 124, y, 110, 26);
    place("Close", 240, y, 120, 26);
    y += 32;
    place("Progress label", 8, y, 60, 16);
    // Starts 64 further right than the other wide controls and is 64 narrower, so its right edge
    // lines up with theirs.
    place("Progress", 72, y, inner - 64, 16);
    y += 22;
    place("Extraction log label", 8, y, 200, 16);
    y += 18;
    place("Extraction log", 8, y, inner, kFewLines);
}

LRESULT CALLBACK ContentsWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The creation message carries the pointer given to CreateWindowExW; stored with the window,
    // it leads later messages to their object.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ContentsWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The second test covers the time before CreateWindowExW has returned: the object is known by
    // then, but m_window, on which OnMessage relies, is not yet set.
    if (self == nullptr || self->m_window == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->OnMessage(message, wParam, lParam);
}

LRESULT ContentsWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_SIZE:
            LayOut();
            return 0;
        case WM_COMMAND:
            // Make gives the controls no ids, so a command is told by the control's handle in
            // lParam and the notification code in the high word.
            OnCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->hwndFrom == m_files && header->code == LVN_COLUMNCLICK) {
                SortBy(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
            }
            return 0;
        }
        case WM_DROPFILES: {
            const auto drop = reinterpret_cast<HDROP>(wParam);
            // Asks about the first file, so of several dropped together that one is opened. The
            // length does not count the closing null, hence the extra place below.
            const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
            std::wstring path(length + 1, L'\0');
            DragQueryFileW(drop, 0, path.data(), length + 1);
            path.resize(length);
            // The path has been copied, so the drop handle can be given back before Open is
            // called.
            DragFinish(drop);
            Open(windows::Narrow(path));
            return 0;
        }
        case kContentsTaskMessage:
            RunTasks();
            return 0;
        case WM_CLOSE:
            // A close stops the job and hides the window. The default handling would destroy it
            // and leave m_window pointing to nothing.
            m_worker.Stop();
            ShowWindow(m_window, SW_HIDE);
            return 0;
        default:
            return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

// Meant for the message loop: true says that the message has been dealt with and must not be
// dispatched again.
bool ContentsWindow::TakeDialogKey(MSG& message)
{
    // The message may be for a child at any depth, so its topmost window is compared; messages for
    // other windows are left alone.
    if (message.hwnd != m_window && GetAncestor(message.hwnd, GA_ROOT) != m_window) {
        return false;
    }
    // Tested before IsDialogMessageW, which would turn Escape into a cancel command that OnCommand
    // does not act on.
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
        SendMessageW(m_window, WM_CLOSE, 0, 0);
        return true;
    }
    return IsDialogMessageW(m_window, &message) != 0;
}

void ContentsWindow::OnCommand(HWND control, int code)
{
    // Another guest means the verdict must be worked out again, so the tape is opened anew, with
    // the stream kept from the last reading passed along. Without a tape the choice just waits for
    // the next Open.
    if (code == CBN_SELCHANGE && control == m_guest && !m_contents.Path.empty()) {
        Open(m_contents.Path, m_contents.Kept);
        return;
    }
    if (code != BN_CLICKED) {
        return;
    }
    if (control == ControlNamed("Open Tape...")) {
        ChooseTape();
    } else if (control == ControlNamed("Extract All...")) {
        Extract(false);
    } else if (control == ControlNamed("Extract Selected...")) {
        Extract(true);
    } else if (control == ControlNamed("Stop")) {
        // This is a request: the job ends when it next asks StopAsked.
        m_worker.Stop();
    } else if (control == ControlNamed("Open Folder")) {
        ShellExecuteW(m_window, L"open", Wide(m_folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } else if (control == ControlNamed("Close")) {
        SendMessageW(m_window, WM_CLOSE, 0, 0);
    }
}

void ContentsWindow::Post(std::function<void()> task)
{
    m_worker.Post(std::move(task));
}

void ContentsWindow::RunTasks()
{
    m_worker.RunPosted();
}

// SetBusy(false) has to follow `done`, because it reads m_contents, which Show replaces there; the
// other way round, the buttons would reflect the tape before.
void ContentsWindow::Work(std::function<void()> job, std::function<void()> done)
{
    SetBusy(true);
    m_worker.Run(std::move(job), [this, done = std::move(done)] {
        done();
        SetBusy(false);
    });
}

void ContentsWindow::SetBusy(bool busy)
{
    // Extraction is offered for a tape that was read without a problem and has at least one file.
    const bool shown = !m_contents.Path.empty() && m_contents.Problem.empty() && !m_contents.Rows.empty();
    EnableWindow(ControlNamed("Open Tape..."), busy ? FALSE : TRUE);
    EnableWindow(ControlNamed("Extract All..."), !busy && shown ? TRUE : FALSE);
    EnableWindow(ControlNamed("Extract Selected..."), !busy && shown ? TRUE : FALSE);
    EnableWindow(ControlNamed("Stop"), busy ? TRUE : FALSE);
    // Needs a folder from an earlier extraction, which ExtractInto records.
    EnableWindow(ControlNamed("Open Folder"), !busy && !m_folder.empty() ? TRUE : FALSE);
}

void ContentsWindow::Log(const std::string& line)
{
    SendMessageW(m_log, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(line).c_str()));
}

void ContentsWindow::Open(const std::string& path, const std::shared_ptr<const KeptStream>& kept)
{
    if (Busy()) {
        // Chosen while another tape is read or extracted: taken after that.
        Log(TapeWaitsLine(path));
        // The lambda keeps its own copies of the path and the stream, as the caller's may be gone
        // when the job ends.
        m_worker.AfterJob([this, path, kept] { Open(path, kept); });
        return;
    }
    SetWindowTextW(m_window, (std::wstring(kContentsCaption) + L" - " + Wide(path)).c_str());
    SetWindowTextW(m_volume, (L"Reading " + Wide(path) + L" ...").c_str());
    SendMessageW(m_progress, PBM_SETPOS, 0, 0);
    // The job writes the result and the closing step reads it; both share ownership, so it lives
    // until the last of them is done.
    auto result = std::make_shared<TapeContents>();
    const auto chosen = SendMessageW(m_guest, CB_GETCURSEL, 0, 0);
    // The guest is read from the control here, before the job starts, so a later change of the
    // choice does not affect this reading. The first entry, or none, gives an empty name.
    const std::string guest = chosen > 0 ? ChosenText(m_guest) : std::string();
    Work(
        [this, path, guest, result, kept] {
            *result = ReadTapeContents(
                path, guest, [this] { return m_worker.StopAsked(); },
                [this](double share) {
                    // The share is captured by value, because the job has moved on by the time the
                    // task runs.
                    Post([this, share] {
                        SendMessageW(m_progress, PBM_SETPOS, static_cast<WPARAM>(share * kProgressSteps), 0);
                    });
                },
                kept);
        },
        [this, result] {
            SendMessageW(m_progress, PBM_SETPOS, kProgressSteps, 0);
            Show(*result);
        });
}

void ContentsWindow::Show(const TapeContents& contents)
{
    // A reading that was stopped leaves an empty record, not a partial one, so its rows are not
    // shown and the extract buttons stay disabled.
    m_contents = contents.Interrupted ? TapeContents {} : contents;
    SendMessageW(m_verdict, LB_RESETCONTENT, 0, 0);
    if (contents.Interrupted) {
        SetWindowTextW(m_volume, (L"Reading stopped: " + Wide(contents.Path) + L" is not shown").c_str());
    } else if (!contents.Problem.empty()) {
        SetWindowTextW(m_volume, Wide(contents.Problem).c_str());
        SendMessageW(m_verdict, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(contents.Problem).c_str()));
    } else {
        SetWindowTextW(m_volume, Wide(contents.Volume).c_str());
        SetWindowTextW(m_system, contents.System.empty() ? L"" : (L"Written by " + Wide(contents.System)).c_str());
        // The verdict's first line is the judgement with its summary; the findings follow, one
        // line each.
        const std::string first = (contents.Judged.Sound ? "sound: " : "not sound: ") + contents.Judged.Summary;
        SendMessageW(m_verdict, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(first).c_str()));
        for (const std::string& finding : contents.Judged.Findings) {
            SendMessageW(m_verdict, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(finding).c_str()));
        }
    }
    // Rebuilt before SortBy runs, because indices from the previous tape may lie beyond the new
    // rows.
    m_order.clear();
    for (std::size_t i = 0; i < m_contents.Rows.size(); ++i) {
        m_order.push_back(i);
    }
    m_sortColumn = 0;
    m_sortDown = false;
    // A negative column fills the table in the order just set, without turning it round.
    SortBy(-1);
}

void ContentsWindow::SortBy(int column)
{
    // A click on the column the rows are sorted by turns the order round.
    if (column >= 0) {
        // A first click on column 3 sorts upward, a second downward, and a click on column 6 then
        // starts upward again. Column 0 is the sorted one after a reading, so its first click
        // already turns the order.
        m_sortDown = column == m_sortColumn ? !m_sortDown : false;
        m_sortColumn = column;
    }
    // Number columns use the first half of the pair and text columns the second, so that 9 comes
    // before 10; compared as text, "10" would come first.
    const auto key = [this](std::size_t index) {
        const ContentsRow& row = m_contents.Rows[index];
        switch (m_sortColumn) {
            case 0:
                return std::pair<std::uint64_t, std::string>(static_cast<std::uint64_t>(row.Number), "");
            case 6:
                return std::pair<std::uint64_t, std::string>(row.Blocks, "");
            case 7:
                return std::pair<std::uint64_t, std::string>(row.Bytes, "");
            default:
                return std::pair<std::uint64_t, std::string>(0, Cell(row, m_sortColumn));
        }
    };
    // Rows with equal keys keep the order they had, so sorting by one column and then another
    // leaves the first order within equal values. Downward swaps the operands, which keeps that
    // true in both directions.
    std::stable_sort(m_order.begin(), m_order.end(),
                     [&](std::size_t a, std::size_t b) { return m_sortDown ? key(b) < key(a) : key(a) < key(b); });
    // The rows are made afresh, so a selection does not outlast a sort.
    SendMessageW(m_files, LVM_DELETEALLITEMS, 0, 0);
    for (std::size_t shown = 0; shown < m_order.size(); ++shown) {
        const ContentsRow& row = m_contents.Rows[m_order[shown]];
        for (int cell = 0; cell < 8; ++cell) {
            const std::wstring text = Wide(Cell(row, cell));
            LVITEMW item {};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(shown);
            item.iSubItem = cell;
            item.pszText = const_cast<wchar_t*>(text.c_str());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
            // Cell 0 inserts the row and the others set text in it, so the cells must go in rising
            // order.
            SendMessageW(m_files, cell == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, shown,
                         reinterpret_cast<LPARAM>(&item));
        }
    }
}

void ContentsWindow::ChooseTape()
{
    // Zeroed because the dialog takes whatever stands in the buffer as the name to begin with.
    std::array<wchar_t, 32768> path {};
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_window;
    // Descriptions and patterns alternate, each closed by a null, and a second null ends the list:
    // the literal's own terminator supplies it.
    dialog.lpstrFilter = L"Tape images\0*.tap;*.tpc;*.aws;*.het;*.e11;*.p7b;*.gz;*.bz2;*.xz;*.zst\0All files\0*.*\0";
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrTitle = L"Open Tape";
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER;
    // Zero means the dialog was cancelled or failed, and the current tape stays.
    if (GetOpenFileNameW(&dialog) != 0) {
        Open(windows::Narrow(path.data()));
    }
}

void ContentsWindow::Extract(bool selectedOnly)
{
    std::vector<int> files;
    if (selectedOnly) {
        // The search starts before the first row with -1, goes on from the last hit, and ends when
        // no selected row is left and -1 comes back.
        for (int shown = -1; (shown = ListView_GetNextItem(m_files, shown, LVNI_SELECTED)) >= 0;) {
            // A position in the table leads through m_order to the row, and the row gives the
            // file's number, so the right files are taken however the table is sorted.
            files.push_back(m_contents.Rows[m_order[static_cast<std::size_t>(shown)]].Number);
        }
        // An empty list is what Extract All... passes on, so an empty selection has to be turned
        // back here.
        if (files.empty()) {
            Log("Select the files to extract in the table first");
            return;
        }
        // Puts the numbers back in rising order, since the table may be sorted by another column.
        std::sort(files.begin(), files.end());
    }
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BROWSEINFOW browse {};
    browse.hwndOwner = m_window;
    browse.lpszTitle = L"Extract into folder";
    // The new dialog style needs COM started on this thread, hence the call above.
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (chosen == nullptr) {
        return;
    }
    std::array<wchar_t, MAX_PATH> folder {};
    const bool got = SHGetPathFromIDListW(chosen, folder.data()) != 0;
    // The item list belongs to the caller and is freed before the result is looked at, so both
    // outcomes free it.
    CoTaskMemFree(chosen);
    if (got) {
        ExtractInto(windows::Narrow(folder.data()), std::move(files));
    }
}

void ContentsWindow::ExtractInto(const std::string& directory, std::vector<int> files)
{
    // Nothing happens while another job is going on or when no tape is shown.
    if (Busy() || m_contents.Path.empty()) {
        return;
    }
    ExtractionRequest request;
    request.Tape = m_contents.Source();
    request.Directory = directory;
    request.Files = std::move(files);
    // A text that names no mode falls back to Auto.
    request.Text = ParseExtractText(ChosenText(m_text)).value_or(ExtractText::Auto);
    request.Lower = SendMessageW(m_lower, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // Files that stand there already: asked about once for the whole run.
    const std::vector<std::string> taken = NamesTaken(m_contents, request.Files, request.Directory, request.Lower);
    if (!taken.empty()) {
        // Names the first file and hints at the rest: with three taken the brackets hold the first
        // name followed by three dots, with one just that name.
        const std::wstring question =
            std::to_wstring(taken.size()) + L" of these files are in " + Wide(directory) + L" already (" +
            Wide(taken.front()) + (taken.size() > 1 ? L", ...)." : L").") +
            L"\n\nYes: replace them.\nNo: keep both (the new files under names of their own).\nCancel: skip them.";
        switch (MessageBoxW(m_window, question.c_str(), L"Files exist", MB_YESNOCANCEL | MB_ICONQUESTION)) {
            case IDYES:
                request.Existing = ExistingFile::Replace;
                break;
            case IDNO:
                request.Existing = ExistingFile::KeepBoth;
                break;
            default:
                // Closing the box counts as Cancel too: files already there are skipped, and the
                // extraction of the others still goes ahead.
                request.Existing = ExistingFile::Skip;
                break;
        }
    }
    // Set before Work, whose last step enables Open Folder if a folder is known.
    m_folder = directory;
    SendMessageW(m_log, LB_RESETCONTENT, 0, 0);
    SendMessageW(m_progress, PBM_SETPOS, 0, 0);
    auto outcome = std::make_shared<ExtractionOutcome>();
    // The job holds its own copy of the request, as this function returns while the job may still
    // be going on.
    Work(
        [this, request, outcome] {
            *outcome = ExtractFromTape(
                request, [this](const std::string& line) { Post([this, line] { Log(line); }); },
                [this] { return m_worker.StopAsked(); },
                [this](double share) {
                    Post([this, share] {
                        SendMessageW(m_progress, PBM_SETPOS, static_cast<WPARAM>(share * kProgressSteps), 0);
                    });
                });
        },
        [this, outcome] {
            SendMessageW(m_progress, PBM_SETPOS, kProgressSteps, 0);
            // Reads, for instance, "12 file(s) written, 1 problem(s) before the extraction was
            // stopped"; the middle and last parts are left out when they do not apply.
            Log(std::to_string(outcome->Written) + " file(s) written" +
                (outcome->Problems != 0 ? ", " + std::to_string(outcome->Problems) + " problem(s)" : "") +
                (outcome->Stopped ? " before the extraction was stopped" : ""));
        });
}

}  // namespace reelwright::win32
