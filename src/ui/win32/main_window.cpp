/*
 * Runs the program's main window: it builds the controls from the form's table, turns their
 * messages into calls on the session, and paints what the session hands back. A run works on a
 * thread owned by ThreadRunHost, and its end comes back as a posted message, so the joining and
 * the closing callback happen on the window's own thread. Tasks from other threads wait in a list
 * under a mutex until a posted message has RunTasks take them. Log lines and counters are gathered
 * first and painted by UpdateDisplays, which a timer calls while a run goes on. The window and its
 * controls must exist before the session fills the form, and the run's thread must be joined
 * before the session goes.
 */
#include "ui/win32/main_window.hpp"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/field_checks.hpp"
#include "app/pick.hpp"
#include "app/run_control.hpp"
#include "format/simh.hpp"
#include "app/settings.hpp"
#include "format/guest_profile.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/windows/native.hpp"

namespace reelwright::win32 {

namespace {

// Where a choice's label is kept: one for each of the form's choices.
std::size_t ChoiceIndex(std::string_view name)
{
    // Any name but the first two falls to slot 2, so a fourth choice on the form would need a slot
    // of its own here and in m_choiceLabels.
    return name == "GuestWnd" ? 0 : name == "TextWnd" ? 1 : 2;
}

using windows::Narrow;

// The class name is shared by every MainWindow of the process; what belongs to one window hangs on
// its GWLP_USERDATA instead.
constexpr wchar_t kWindowClass[] = L"ReelwrightForm1";
// Posted after a task is put in m_tasks. The message carries nothing itself, so several may arrive
// for a list that the first has already emptied.
constexpr UINT kTaskMessage = WM_APP + 1;     // tasks from the run's thread wait
constexpr UINT kRunDoneMessage = WM_APP + 2;  // the run's thread has ended its job
constexpr UINT_PTR kRefreshTimer = 1;
// At 150 ms the log and counters are painted between six and seven times a second, however fast
// the run reports.
constexpr UINT kRefreshMilliseconds = 150;
// Ids count up from here in the order of the form's table. Starting at 100 keeps them clear of 1
// and 2 (IDOK and IDCANCEL), which IsDialogMessageW sends for Enter and Escape.
constexpr int kFirstControlId = 100;
// Both lists are made with this fixed number of rows; RowCount reports it, and Row and SetRow
// check against it.
constexpr int kRows = 10;

std::wstring Wide(std::string_view text)
{
    std::wstring wide;
    if (!windows::Widen(text, wide)) {
        // Not UTF-8: shown byte for byte, each as the character of its value.
        wide.assign(text.begin(), text.end());
    }
    return wide;
}

// The length asked for first may be larger than what is then copied, so the text is cut to the
// count GetWindowTextW returns. The extra character is room for the terminating zero; an empty
// window gives an empty string.
std::wstring WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

// The class chosen here and the style bits from StyleOf go into the same CreateWindowExW call.
// Style bits are read by the class they belong to, so a kind changed in one function must be
// changed in the other.
const wchar_t* ClassOf(FormKind kind)
{
    switch (kind) {
        case FormKind::Caption:
        case FormKind::ProgressLine:
            return L"Static";
        case FormKind::Button:
            return L"Button";
        case FormKind::Field:
            return L"Edit";
        case FormKind::Choice:
            return L"ComboBox";
        case FormKind::List:
            return WC_LISTVIEWW;
        case FormKind::Tree:
            return WC_TREEVIEWW;
        case FormKind::Log:
            return L"ListBox";
        case FormKind::ProgressBar:
            return PROGRESS_CLASSW;
    }
    return L"Static";
}

// Some bits carry behaviour that other methods lean on: LVS_EDITLABELS lets OnNotify open a row's
// editor, and CBS_DROPDOWNLIST rules out typed text, which is why Text reads a choice by its
// selected index.
DWORD StyleOf(FormKind kind)
{
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    switch (kind) {
        case FormKind::Caption:
            return kChild | SS_LEFT | SS_NOPREFIX;
        case FormKind::ProgressLine:
            return WS_CHILD | SS_LEFT | SS_NOPREFIX;  // shown during a run only
        case FormKind::Button:
            return kChild | WS_TABSTOP | BS_PUSHBUTTON;
        case FormKind::Field:
            return kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
        case FormKind::Choice:
            return kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
        case FormKind::List:
            // One column with its header hidden makes the report list look like a plain grid of
            // rows.
            return kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_EDITLABELS |
                   LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_NOSORTHEADER;
        case FormKind::Tree:
            return kChild | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                   TVS_SHOWSELALWAYS;
        case FormKind::Log:
            return kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOSEL;
        case FormKind::ProgressBar:
            return WS_CHILD;  // shown during a run only
    }
    return kChild;
}

// The text of row `row` of a list view.
std::wstring ItemText(HWND list, int row)
{
    // Room for 1023 characters and the terminating zero; a longer row comes back cut to that. The
    // message returns the number of characters copied, which sets the final length.
    std::wstring text(1024, L'\0');
    LVITEMW item {};
    item.iSubItem = 0;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    const auto length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
    return text;
}

// The list view keeps its own copy of the text, so the caller may pass a string that ends with the
// call.
void SetItemText(HWND list, int row, const std::wstring& text)
{
    LVITEMW item {};
    item.iSubItem = 0;
    item.pszText = const_cast<wchar_t*>(text.c_str());  // NOLINT(cppcoreguidelines-pro-type-const-cast): read only
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The files a drop carries, as UTF-8 paths.
std::vector<std::string> DroppedPaths(HDROP drop)
{
    std::vector<std::string> paths;
    // The index 0xFFFFFFFF asks for the number of files instead of a name. The drop handle is left
    // open, since OnDrop still needs the drop point before it frees it.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Without a buffer the call returns the length less the terminating zero, so the buffer
        // gets one character more and is cut back afterwards.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(length);
        paths.push_back(Narrow(path));
    }
    return paths;
}

}  // namespace

// ------------------------------------------------------------ the run host

void ThreadRunHost::Run(std::function<void()> job, std::function<void()> done)
{
    // The thread of an earlier run must be joined first: assigning to a std::thread that is still
    // joinable ends the program.
    Join();
    // Set before the thread starts, so that Finish finds the callback however quickly the job
    // ends.
    m_done = std::move(done);
    m_worker = std::thread([this, job = std::move(job)] {
        job();
        // Still on the run's thread: this just posts a message. The callback itself waits for
        // Finish on the window's thread.
        m_postDone();
    });
}

// Called for kRunDoneMessage. The thread posts that message as its last act and may not have
// returned yet, so it is joined before the callback runs.
void ThreadRunHost::Finish()
{
    Join();
    if (m_done) {
        // Taken out of m_done before the call, so that a callback which starts another run can set
        // a new m_done without losing it here. A second Finish with nothing waiting does no more
        // than join.
        auto done = std::move(m_done);
        m_done = nullptr;
        done();
    }
}

void ThreadRunHost::Join()
{
    // Nothing is joinable before the first run or after a join. The second test keeps the run's
    // thread from waiting for itself, which std::thread reports as an error.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
        m_worker.join();
    }
}

// -------------------------------------------------------------- the window

MainWindow::MainWindow(const std::string& settingsPath, const Clock& clock)
    : m_controls(*this,
                 [this](std::function<void()> task) {
                     {
                         // The inner block gives the mutex back before the message is posted, so
                         // the window's thread does not wake to a lock that is still held.
                         const std::lock_guard lock(m_tasksMutex);
                         m_tasks.push_back(std::move(task));
                     }
                     // m_window is read when a task arrives, not when the lambda is made; at that
                     // moment the window has not been created yet.
                     PostMessageW(m_window, kTaskMessage, 0, 0);
                 }),
      m_host([this] { PostMessageW(m_window, kRunDoneMessage, 0, 0); }),
      m_session(m_controls, clock)
{
    // The order matters: ControlNamed finds nothing until the controls are made, and the host and
    // the RunEnded callback are in place before FormCreate puts the session to work on the form.
    BuildControls();
    m_session.SetHost(&m_host);
    // Undoes what OnStart set up. The last UpdateDisplays paints the lines and counters gathered
    // since the latest tick, and a close put off by OnClose is then carried out.
    m_session.RunEnded = [this] {
        KillTimer(m_window, kRefreshTimer);
        UpdateDisplays();
        if (m_closeAfterRun) {
            // Cleared first, so the close is asked for once for each request the user made during
            // a run.
            m_closeAfterRun = false;
            OnClose();
        }
    };
    FormCreate(m_session, settingsPath);
    SetFocus(ControlNamed("Start"));
}

MainWindow::~MainWindow()
{
    // A run still going on ends at its next record and is waited for
    // before the session it uses goes.
    RunToken& token = m_session.Engine.Token();
    // All three requests are set together, before the wait in Join, because the wait lasts until
    // the job returns.
    token.AbortRequested = token.StopRequested = token.CloseRequested = true;
    m_controls.Close();
    // Join and not Finish: the run's callback is dropped, as it would work on a window that is
    // going away.
    m_host.Join();
    if (m_window != nullptr) {
        // With the pointer cleared, WindowProcedure gives the messages of the destruction to the
        // system's default handling, so none of them reaches OnMessage in a half-destroyed object,
        // and WM_DESTROY posts no quit message.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
    if (m_font != nullptr) {
        // Deleted after the window, since the controls use the font until they are destroyed.
        DeleteObject(m_font);
    }
}

void MainWindow::Show(int how)
{
    ShowWindow(m_window, how);
    UpdateWindow(m_window);
}

// Looks the name up in the form's table and returns the window at the same index of m_placed, so
// the two must stay in the same order. An unknown name gives nullptr.
HWND MainWindow::ControlNamed(std::string_view name) const
{
    const std::span<const FormControl> controls = FormControls();
    // The second bound counts while BuildControls is still adding controls: one not made yet is
    // reported as missing instead of read past the end.
    for (std::size_t i = 0; i < controls.size() && i < m_placed.size(); ++i) {
        if (controls[i].Name == name) {
            return m_placed[i];
        }
    }
    return nullptr;
}

// The contents window is made at the first use and kept, so a later tape opens in the same window.
void MainWindow::OpenTape(const std::string& path)
{
    if (!m_contents) {
        m_contents = std::make_unique<ContentsWindow>();
    }
    ShowWindow(m_contents->Handle(), SW_SHOWNORMAL);
    SetForegroundWindow(m_contents->Handle());
    if (!path.empty()) {
        m_contents->Open(path);
    } else {
        // With no path, a click on the window's own open button is imitated, and the choosing is
        // left to it. The message is sent, not posted, so the call returns after the click has
        // been handled.
        SendMessageW(m_contents->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
                     reinterpret_cast<LPARAM>(m_contents->ControlNamed("Open Tape...")));
    }
}

// Called by the main loop for each message before it is dispatched. True means the message is used
// up and must not be dispatched again. The contents window is asked first, as its keys are its
// own.
bool MainWindow::TakeDialogKey(MSG& message)
{
    if (m_contents && m_contents->TakeDialogKey(message)) {
        return true;
    }
    // The editor of a list row takes Enter and Escape itself.
    const HWND focus = GetFocus();
    // The test for null is needed because a list with no open editor gives a null handle too;
    // without it, having no focus at all would look like editing a row.
    if (focus != nullptr && (focus == ListView_GetEditControl(ControlNamed("FileList")) ||
                             focus == ListView_GetEditControl(ControlNamed("ExtLst")))) {
        return false;
    }
    return IsDialogMessageW(m_window, &message) != 0;
}

// MulDiv rounds to the nearest pixel: 10 stays 10 at 96 dots per inch, becomes 15 at 144, and 13
// at 120 becomes 16 (from 16.25).
int MainWindow::Scaled(int pixels) const
{
    return MulDiv(pixels, m_dpi, 96);
}

// Run once when the controls are built and again whenever the dots per inch change. LayOut must
// follow, because it measures the captions in this font.
void MainWindow::MakeFont()
{
    if (m_font != nullptr) {
        DeleteObject(m_font);
    }
    // "MS Sans Serif", 10 pixels high at 96 dots per inch.
    m_font = CreateFontW(-Scaled(10), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
    // WM_SETFONT hands over no ownership: one font serves all the controls and this window deletes
    // it. Just the controls already in m_placed are reached, so the controls have to be made
    // first.
    for (HWND control : m_placed) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
    }
    for (HWND label : m_choiceLabels) {
        if (label != nullptr) {
            SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
        }
    }
}

// Works in a fixed order: window, controls, their stacking order, the choices' entries, the font,
// the places, then the tree, whose walk to the user's folder starts from the drives.
void MainWindow::BuildControls()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));  // NOLINT: the system's cursor id
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);  // NOLINT: the system's colour index
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly for a second window

    // There is no window to ask yet, so the screen's value sets the first scale; WM_DPICHANGED
    // replaces it later.
    const HDC screen = GetDC(nullptr);
    m_dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    // The form's size is that of the client area. AdjustWindowRectEx adds the frame and caption
    // around it, moving left and top below zero, so the outer size is right minus left and bottom
    // minus top.
    RECT outer {0, 0, Scaled(kFormWidth), Scaled(kFormHeight)};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
    // The last argument, this, comes back to WindowProcedure in WM_NCCREATE and ties the window to
    // its object.
    m_window = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, kCaption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                               CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                               nullptr, nullptr, instance, this);

    int id = kFirstControlId;
    // One entry per table row, in table order, even if a control could not be made, which keeps
    // the indexes ControlNamed and LayOut rely on.
    for (const FormControl& control : FormControls()) {
        m_placed.push_back(MakeControl(control, id++));
    }
    // Each label just before the control it names, as a screen reader
    // looks for it (the labels take no focus: the tab order stays).
    const std::span<const FormControl> controls = FormControls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (const FormControl* label = LabelOf(controls[i])) {
            const HWND labelWindow = ControlNamed(label->Name);
            // SetWindowPos puts a window just behind the one named. With the stacking order A,
            // control, label, the window before the control is A, and placing the label behind A
            // gives A, label, control. A control with nothing before it gets its label at the top.
            const HWND before = GetWindow(m_placed[i], GW_HWNDPREV);
            SetWindowPos(labelWindow, before == nullptr ? HWND_TOP : before, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    // The font comes before LayOut, which measures with it, and the drives come before OpenTreeOn,
    // which starts at the tree's root.
    FillChoices();
    MakeFont();
    LayOut();
    FillDrives();
    wchar_t profile[MAX_PATH] {};
    // When the variable is not set the result is 0, and the tree stays at the list of drives.
    if (GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH) > 0) {
        OpenTreeOn(profile);
    }
}

// Makes the control without size or place, which LayOut gives it later, and then does the work its
// kind needs. The handle returned goes into m_placed.
HWND MainWindow::MakeControl(const FormControl& control, int id)
{
    // Only buttons and captions show the table's caption as their own text. A choice's caption
    // goes into a separate label, made below.
    const std::wstring caption =
        control.Kind == FormKind::Button || control.Kind == FormKind::Caption ? Wide(control.Caption) : std::wstring();
    const DWORD exStyle = control.Kind == FormKind::Field || control.Kind == FormKind::List ? WS_EX_CLIENTEDGE : 0;
    // For a child window the menu argument carries the control's id, hence the cast from a number.
    const HWND made = CreateWindowExW(exStyle, ClassOf(control.Kind), caption.c_str(), StyleOf(control.Kind), 0, 0, 0,
                                      0, m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),  // NOLINT
                                      GetModuleHandleW(nullptr), nullptr);
    // A control that shows no text of its own (the tree, the log, the
    // progress bar) carries its name as its window text, for screen readers.
    if (control.Kind == FormKind::Tree || control.Kind == FormKind::Log || control.Kind == FormKind::ProgressBar) {
        SetWindowTextW(made, Wide(AccessibleName(control)).c_str());
    }
    switch (control.Kind) {
        case FormKind::Choice: {
            const HWND label = CreateWindowExW(0, L"Static", Wide(control.Caption).c_str(),
                                               WS_CHILD | WS_VISIBLE | SS_RIGHT | SS_NOPREFIX, 0, 0, 0, 0, m_window,
                                               nullptr, GetModuleHandleW(nullptr), nullptr);
            // Labels of choices are not in the form's table, so they are kept apart from m_placed,
            // and MakeFont and LayOut handle them separately.
            m_choiceLabels[ChoiceIndex(control.Name)] = label;
            break;
        }
        case FormKind::List: {
            ListView_SetExtendedListViewStyle(made, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
            LVCOLUMNW column {};
            column.mask = LVCF_WIDTH;
            column.cx = Scaled(control.Name == "FileList" ? 430 : 90);
            // A report list shows no rows until it has a column, even with the column header
            // hidden.
            SendMessageW(made, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
            // All rows are inserted empty at the start. From then on only their text changes, so a
            // row number stays valid for the window's life.
            for (int row = 0; row < kRows; ++row) {
                LVITEMW item {};
                item.mask = LVIF_TEXT;
                item.iItem = row;
                item.pszText = const_cast<wchar_t*>(L"");  // NOLINT(cppcoreguidelines-pro-type-const-cast): read only
                SendMessageW(made, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            }
            DragAcceptFiles(made, control.Name == "FileList" ? TRUE : FALSE);
            // Drops, mouse moves and double clicks go to the child window and not to this one, so
            // the child's messages are caught by a subclass. OnChildMessage takes it off again, by
            // the same procedure and id 1.
            SetWindowSubclass(made, ChildProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
            break;
        }
        case FormKind::Field:
            if (control.Name == "Destination") {
                DragAcceptFiles(made, TRUE);
                SetWindowSubclass(made, ChildProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
                // The empty hint registers the field with the tooltip window; ChangeHint can
                // update only a control that has been registered.
                AddHint(made, L"");  // its whole path, however long, once there is one (EN_CHANGE)
            }
            break;
        case FormKind::Log:
            // A list box does not work out the width of its lines itself; without an extent its
            // horizontal scroll bar would have nothing to scroll over.
            SendMessageW(made, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(Scaled(4000)), 0);
            break;
        case FormKind::ProgressBar:
            // The bar counts in thousandths, which is why ShowProgress multiplies its share by
            // 1000.
            SendMessageW(made, PBM_SETRANGE32, 0, 1000);
            break;
        default:
            break;
    }
    if (!control.Hint.empty()) {
        AddHint(made, Wide(control.Hint));
    }
    return made;
}

// The hint shown when the mouse rests on `control`.
void MainWindow::AddHint(HWND control, const std::wstring& hint)
{
    // One tooltip window serves all hints. It is made for the first hint and is owned by this
    // window, so it is destroyed along with it.
    if (m_hints == nullptr) {
        m_hints = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_window, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    TTTOOLINFOW tool {};
    tool.cbSize = sizeof tool;
    // The first flag says that the id is a window's handle; the second has the tooltip watch that
    // window's mouse messages itself, so none need be passed on to it.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_window;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(hint.c_str());  // NOLINT(cppcoreguidelines-pro-type-const-cast): copied
    SendMessageW(m_hints, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The tool is found by the pair of window and control handle, which must be the same two that
// AddHint registered.
void MainWindow::ChangeHint(HWND control, const std::wstring& hint)
{
    TTTOOLINFOW tool {};
    tool.cbSize = sizeof tool;
    tool.hwnd = m_window;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(hint.c_str());  // NOLINT(cppcoreguidelines-pro-type-const-cast): copied
    SendMessageW(m_hints, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The guest the tape is laid out for, and whether text files become its text.
void MainWindow::FillChoices()
{
    // The entries are added in the order of the program's own lists. The first entry is the one
    // chosen at the start, and SetText falls back to it for a name it cannot find.
    const HWND guest = ControlNamed("GuestWnd");
    for (const GuestProfile& profile : GuestProfiles()) {
        SendMessageW(guest, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(profile.Name).c_str()));
    }
    const HWND text = ControlNamed("TextWnd");
    for (const TextMode mode : {TextMode::Auto, TextMode::Yes, TextMode::No}) {
        SendMessageW(text, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(TextModeName(mode)).c_str()));
    }
    const HWND framing = ControlNamed("FramingWnd");
    for (const Framing choice : {Framing::SimH, Framing::E11}) {
        SendMessageW(framing, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(FramingName(choice)).c_str()));
    }
    // Choosing an entry by message sends no CBN_SELCHANGE, so filling the form does not run the
    // handlers in OnCommand.
    SendMessageW(guest, CB_SETCURSEL, 0, 0);
    SendMessageW(text, CB_SETCURSEL, 0, 0);
    SendMessageW(framing, CB_SETCURSEL, 0, 0);
}

// Every control at its place for the client area's present size (in
// pixels at 96 dots per inch, scaled to the screen's).
void MainWindow::LayOut()
{
    RECT client {};
    GetClientRect(m_window, &client);
    // The client size is turned back into units of 96 dots per inch before the places are worked
    // out: 1500 pixels at 144 dots per inch count as 1000. Each place is scaled up again below.
    const int width = MulDiv(client.right, 96, m_dpi);
    const int height = MulDiv(client.bottom, 96, m_dpi);
    const std::vector<PixelRect> places = FormPlaces(width, height);
    const std::span<const FormControl> controls = FormControls();
    const HDC dc = GetDC(m_window);
    // Text is measured in the font selected into the device context, so the controls' font has to
    // be selected first.
    const HGDIOBJ old = SelectObject(dc, m_font);
    for (std::size_t i = 0; i < places.size() && i < m_placed.size(); ++i) {
        const PixelRect& place = places[i];
        int placeWidth = Scaled(place.Width);
        int placeHeight = Scaled(place.Height);
        if (controls[i].Kind == FormKind::Caption) {
            // Captions size themselves to their text, so a wider stand-in font does not cut them off.
            const std::wstring text = Wide(controls[i].Caption);
            SIZE extent {};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            // The two pixels are slack. A caption given 50 pixels whose text measures 61 becomes
            // 63 wide; one whose text fits keeps its 50.
            placeWidth = std::max(placeWidth, static_cast<int>(extent.cx) + 2);
        }
        if (controls[i].Kind == FormKind::Choice) {
            placeHeight = Scaled(160);  // the height of the open drop-down
            const HWND label = m_choiceLabels[ChoiceIndex(controls[i].Name)];
            // The label takes 60 units ending 4 units left of the choice: for a choice at 200 it
            // runs from 136 to 196, with its text set to the right.
            MoveWindow(label, Scaled(place.Left - 64), Scaled(place.Top + 4), Scaled(60), Scaled(13), TRUE);
        }
        MoveWindow(m_placed[i], Scaled(place.Left), Scaled(place.Top), placeWidth, placeHeight, TRUE);
    }
    // The old font goes back before the context is released, so that m_font is not left selected
    // in it when MakeFont deletes it.
    SelectObject(dc, old);
    ReleaseDC(m_window, dc);
    // Controls moved far (the window maximised) leave their old places to
    // the background: all of it is painted again, none of it left stale.
    RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// ------------------------------------------------------------- the tree

HTREEITEM MainWindow::AddTreeItem(HTREEITEM parent, const std::wstring& label, const std::wstring& path, bool folder)
{
    // The item carries the path's index, not its address: the vector may move its strings as it
    // grows, but an index stays right.
    m_treePaths.push_back(path);
    TVINSERTSTRUCTW insert {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = const_cast<wchar_t*>(label.c_str());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    insert.item.lParam = static_cast<LPARAM>(m_treePaths.size() - 1);
    // The count gives the folder its button before any child exists. FillFolder reads the folder
    // when it is opened and takes the button away if nothing is found.
    insert.item.cChildren = folder ? 1 : 0;  // a folder can be opened; it is read then
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(ControlNamed("GetObject"), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// The system returns the roots one after another, each ended by a zero. For "C:\" the step is 3
// characters and the zero, 4 in all. If the call fails the length is 0 and the tree stays empty.
void MainWindow::FillDrives()
{
    wchar_t drives[512] {};
    const DWORD length = GetLogicalDriveStringsW(511, drives);
    for (const wchar_t* drive = drives; drive < drives + length && *drive != L'\0'; drive += wcslen(drive) + 1) {
        std::wstring root = drive;  // "C:\"
        AddTreeItem(TVI_ROOT, root.substr(0, 2), root, true);
    }
}

// Reads one folder level into the tree, the first time the item is opened. Called from OnNotify as
// an item expands and from OpenTreeOn on its way down.
void MainWindow::FillFolder(HTREEITEM item)
{
    const HWND tree = ControlNamed("GetObject");
    if (TreeView_GetChild(tree, item) != nullptr) {
        return;  // read already
    }
    TVITEMW facts {};
    facts.mask = TVIF_PARAM;
    facts.hItem = item;
    TreeView_GetItem(tree, &facts);
    const std::wstring folder = m_treePaths.at(static_cast<std::size_t>(facts.lParam));
    // A drive's root already ends in a backslash and is kept as it is, while "C:\Users" becomes
    // "C:\Users\", so that names can simply be added.
    const std::wstring base = folder.empty() || folder.back() == L'\\' ? folder : folder + L'\\';
    std::vector<std::pair<std::wstring, bool>> entries;
    WIN32_FIND_DATAW found {};
    const HANDLE search = FindFirstFileExW((base + L'*').c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    // A folder that cannot be read skips the loop and is then treated like an empty one.
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                entries.emplace_back(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
            }
        } while (FindNextFileW(search, &found) != 0);
        FindClose(search);
    }
    // Folders first, then files, each by name.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // When just one of the two is a folder, that one comes first; otherwise the names are
        // compared without regard to case.
        return a.second != b.second ? a.second : _wcsicmp(a.first.c_str(), b.first.c_str()) < 0;
    });
    for (const auto& [name, isFolder] : entries) {
        AddTreeItem(item, name, base + name, isFolder);
    }
    if (entries.empty()) {
        // The item's handle is still in facts from the read above, so changing the mask is enough
        // to write the child count alone.
        facts.mask = TVIF_CHILDREN;
        facts.cChildren = 0;
        TreeView_SetItem(tree, &facts);
    }
}

// Opens the tree along `path`, folder by folder, and shows the last.
void MainWindow::OpenTreeOn(const std::wstring& path)
{
    const HWND tree = ControlNamed("GetObject");
    HTREEITEM item = TreeView_GetRoot(tree);
    HTREEITEM last = nullptr;
    while (item != nullptr) {
        TVITEMW facts {};
        facts.mask = TVIF_PARAM;
        facts.hItem = item;
        TreeView_GetItem(tree, &facts);
        // This refers into m_treePaths, which FillFolder may make grow and move, so it must not be
        // used after that call.
        const std::wstring& itemPath = m_treePaths.at(static_cast<std::size_t>(facts.lParam));
        // The backslash at the end makes whole folder names match: "C:\Us\" is no beginning of
        // "C:\Users\", although "C:\Us" would be one of "C:\Users".
        const std::wstring prefix = itemPath.back() == L'\\' ? itemPath : itemPath + L'\\';
        const bool on = _wcsicmp(itemPath.c_str(), path.c_str()) == 0 ||
                        _wcsnicmp(prefix.c_str(), (path + L'\\').c_str(), prefix.size()) == 0;
        if (!on) {
            item = TreeView_GetNextSibling(tree, item);
            continue;
        }
        last = item;
        if (_wcsicmp(itemPath.c_str(), path.c_str()) == 0) {
            break;
        }
        // The children must be in the tree before TreeView_GetChild asks for the first. If the
        // expanding also sends its notification, FillFolder runs again, finds the children and
        // returns.
        FillFolder(item);
        TreeView_Expand(tree, item, TVE_EXPAND);
        item = TreeView_GetChild(tree, item);
    }
    if (last != nullptr) {
        // When the walk stopped at the path itself, that folder has not been read yet; the
        // notification this first expansion sends has OnNotify fill it.
        TreeView_Expand(tree, last, TVE_EXPAND);
        TreeView_EnsureVisible(tree, last);
    }
}

// ----------------------------------------------------------- the messages

LRESULT CALLBACK MainWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The first message that carries the object's address. From here on the address is kept with
    // the window.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The pointer is null before WM_NCCREATE and again once the destructor clears it. m_window is
    // null until CreateWindowExW returns, so messages sent during creation also go to the default
    // handling, as OnMessage works with m_window.
    if (self == nullptr || self->m_window == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->OnMessage(message, wParam, lParam);
}

LRESULT MainWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_SIZE:
            LayOut();
            return 0;
        case WM_DPICHANGED: {
            // The scale is changed first, then the font, then the places, as each step uses the
            // one before.
            m_dpi = HIWORD(wParam);
            MakeFont();
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            // Done even though a change of size lays the controls out too: the suggested size may
            // equal the present one, and then no WM_SIZE comes.
            LayOut();
            return 0;
        }
        case WM_COMMAND:
            OnCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY:
            return OnNotify(*reinterpret_cast<const NMHDR*>(lParam), lParam);
        case WM_TIMER:
            if (wParam == kRefreshTimer) {
                UpdateDisplays();
            }
            return 0;
        case kTaskMessage:
            RunTasks();
            return 0;
        case kRunDoneMessage:
            // Joins the run's thread and calls its callback here, on the window's thread.
            m_host.Finish();
            return 0;
        case WM_CLOSE:
            // Not passed on to the default handling, which would destroy the window at once;
            // OnClose may put the close off, and otherwise just hides the window.
            OnClose();
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

// Controls are told apart by handle, not by id. The codes repeat between control classes, so the
// branches check the handle as well as the code.
void MainWindow::OnCommand(HWND control, int code)
{
    if (code == BN_CLICKED) {
        struct Click {
            const char* name;
            void (*handler)(AppSession&);
        };
        // The handlers that need nothing but the session. Start, OpenTape and ShowTape are handled
        // before the table because they also need the timer or the contents window.
        static constexpr Click kClicks[] = {{"Stop", StopClick},
                                            {"Abort", AbortClick},
                                            {"ExitProc", ExitProcClick},
                                            {"InitializeTape", InitializeTapeClick},
                                            {"ClearFileList", ClearFileListClick},
                                            {"ClrExtLst", ClrExtLstClick}};
        if (control == ControlNamed("Start")) {
            OnStart();
            return;
        }
        if (control == ControlNamed("OpenTape")) {
            OpenTape({});
            return;
        }
        if (control == ControlNamed("ShowTape")) {
            // An empty answer means there is no tape to show, so no window is opened. An empty
            // path must not reach OpenTape, which would take it as a request to choose one.
            if (const std::string tape = ShowTapeClick(m_session); !tape.empty()) {
                OpenTape(tape);
            }
            return;
        }
        for (const Click& click : kClicks) {
            if (control == ControlNamed(click.name)) {
                click.handler(m_session);
                UpdateDisplays();
                return;
            }
        }
        return;
    }
    if (code == EN_CHANGE && control == ControlNamed("Destination")) {
        // Keeps the field's hint equal to its text, so that a path longer than the field can be
        // read whole.
        ChangeHint(control, WindowText(control));
        return;
    }
    if (code == EN_KILLFOCUS) {
        struct Exit {
            const char* name;
            void (*handler)(AppSession&);
        };
        static constexpr Exit kExits[] = {{"Destination", DestinationExit},
                                          {"TapeVolSer", TapeVolSerExit},
                                          {"OwnerName", OwnerNameExit},
                                          {"LReclWnd", LReclWndExit},
                                          {"BlkSizeWnd", BlkSizeWndExit}};
        // Hiding the window takes the focus from its field. By then FormClose has run, so the
        // field's exit handler must not work on the session any more.
        if (m_closed) {
            return;
        }
        for (const Exit& exit : kExits) {
            if (control == ControlNamed(exit.name)) {
                exit.handler(m_session);
                UpdateDisplays();
                return;
            }
        }
        return;
    }
    if (code == CBN_SELCHANGE) {
        if (control == ControlNamed("GuestWnd")) {
            // A change of guest may alter other parts of the form, so the displays are refreshed
            // here; the other two choices are just taken over.
            GuestWndChange(m_session);
            UpdateDisplays();
        } else if (control == ControlNamed("TextWnd") || control == ControlNamed("FramingWnd")) {
            (void)TakeGuestChoice(m_session);
        }
    }
}

// Handles the tree and the two lists; anything else gets 0. For the notifications answered here, 0
// lets the control go on with its own action.
LRESULT MainWindow::OnNotify(const NMHDR& header, LPARAM lParam)
{
    const HWND tree = ControlNamed("GetObject");
    const HWND fileList = ControlNamed("FileList");
    const HWND extList = ControlNamed("ExtLst");
    if (header.hwndFrom == tree) {
        if (header.code == TVN_ITEMEXPANDINGW) {
            const auto* expanding = reinterpret_cast<const NMTREEVIEWW*>(lParam);
            if (expanding->action == TVE_EXPAND) {
                // Sent before the item opens, so the children read here are already there when it
                // does.
                FillFolder(expanding->itemNew.hItem);
            }
        } else if (header.code == TVN_SELCHANGEDW) {
            const auto* changed = reinterpret_cast<const NMTREEVIEWW*>(lParam);
            const std::wstring& path = m_treePaths.at(static_cast<std::size_t>(changed->itemNew.lParam));
            GetObjectClick(m_session, Narrow(path));
        }
        return 0;
    }
    if (header.hwndFrom == fileList || header.hwndFrom == extList) {
        if (header.code == NM_DBLCLK) {
            const auto* activated = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            // A double click beside the rows reports row -1 and is ignored.
            if (activated->iItem >= 0) {
                if (header.hwndFrom == fileList) {
                    FileListDblClick(m_session, activated->iItem);
                } else {
                    (void)ListView_EditLabel(extList, activated->iItem);
                }
            }
        } else if (header.code == LVN_ENDLABELEDITW) {
            const auto* edited = reinterpret_cast<const NMLVDISPINFOW*>(lParam);
            // The text is null when the edit was cancelled, and the row then keeps its old text.
            if (edited->item.pszText != nullptr) {
                // The row is written here and not left to the list, so that it already holds the
                // new text when ExtLstExit runs just below.
                SetItemText(header.hwndFrom, edited->item.iItem, edited->item.pszText);
            }
            if (header.hwndFrom == extList && GetFocus() != extList) {
                ExtLstExit(m_session);  // the focus left the list from its row editor
            }
            return 0;
        } else if (header.code == NM_KILLFOCUS && header.hwndFrom == extList && !m_closed &&
                   GetFocus() != ListView_GetEditControl(extList)) {
            // Reached when the focus leaves the list for anything but its own row editor; opening
            // the editor does not count as leaving. Leaving from the editor itself is handled in
            // the branch above.
            ExtLstExit(m_session);
        }
        return 0;
    }
    return 0;
}

LRESULT CALLBACK MainWindow::ChildProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                            DWORD_PTR data)
{
    // The data value is the window's address, given when the subclass was set.
    return reinterpret_cast<MainWindow*>(data)->OnChildMessage(window, message, wParam, lParam);
}

// Handles what the subclassed lists and the Destination field receive themselves. Apart from a
// drop, every message still goes on to the control's own procedure at the end.
LRESULT MainWindow::OnChildMessage(HWND child, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DROPFILES) {
        OnDrop(child, reinterpret_cast<HDROP>(wParam));
        return 0;
    }
    if (message == WM_LBUTTONDBLCLK && child == ControlNamed("Destination")) {
        DestinationDblClick(m_session);
    }
    if (message == WM_MOUSEMOVE && child == ControlNamed("FileList")) {
        // Over a row that holds a path, the path whole (the column may cut
        // it short); elsewhere the list's own hint.
        LVHITTESTINFO hit {};
        // These macros keep the sign of the coordinates, which can be negative; taking the plain
        // low and high words would not.
        hit.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const auto row = SendMessageW(child, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        std::wstring hint = row >= 0 ? ItemText(child, static_cast<int>(row)) : std::wstring();
        // Covers both cases: no row under the mouse, and a row that is still empty.
        if (hint.empty()) {
            hint = Wide(FindFormControl("FileList")->Hint);
        }
        // Mouse moves come in great numbers, so the tooltip is touched only when the hint differs
        // from the last one set.
        if (hint != m_fileListHint) {
            m_fileListHint = hint;
            ChangeHint(child, hint);
        }
    }
    if (message == WM_NCDESTROY) {
        // The subclass must be off before the control is gone. The message still goes on below, so
        // the control can finish its own cleaning up.
        RemoveWindowSubclass(child, ChildProcedure, 1);
    }
    return DefSubclassProc(child, message, wParam, lParam);
}

// Files dragged from Explorer: onto the source list, or (one) onto the
// destination field.
void MainWindow::OnDrop(HWND control, HDROP drop)
{
    // The names and the point are both copied out before DragFinish frees the drop.
    const std::vector<std::string> paths = DroppedPaths(drop);
    POINT at {};
    DragQueryPoint(drop, &at);
    DragFinish(drop);
    if (paths.empty()) {
        return;
    }
    if (control == ControlNamed("FileList")) {
        LVHITTESTINFO hit {};
        hit.pt = at;
        const auto row = SendMessageW(control, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        // The point is in the list's own coordinates. A drop below the last row gives row -1,
        // which is passed on for FileListDrop to deal with.
        FileListDrop(m_session, static_cast<int>(row), paths);
    } else if (paths.size() == 1) {
        // Several files dropped on the field at once are ignored, as it holds a single path.
        DestinationDrop(m_session, paths.front());
    }
    UpdateDisplays();
}

void MainWindow::OnStart()
{
    // Set before the run starts, so that if the end is reported from within StartClick, RunEnded
    // already has a timer to stop.
    SetTimer(m_window, kRefreshTimer, kRefreshMilliseconds, nullptr);
    StartClick(m_session);  // the run goes on beside the window, which hears of its end
    UpdateDisplays();
}

// Reached from WM_CLOSE, from CloseMainWindow and from RunEnded. During a run the close is just
// noted, and RunEnded calls again once the run is over.
void MainWindow::OnClose()
{
    if (m_closed) {
        return;
    }
    if (CloseRequestedDuringRun(m_session)) {
        m_closeAfterRun = true;  // the window closes when the run returns
        return;
    }
    // Set before the settings are saved, because the message box below handles messages while it
    // is open and a second WM_CLOSE could come in.
    m_closed = true;
    // A failure to save is reported, but the window closes all the same.
    if (const Status saved = FormClose(m_session); !saved) {
        const std::wstring text =
            Wide("The settings could not be saved to " + m_session.Settings.Path() + ": " + ErrorText(saved.Code()));
        MessageBoxW(m_window, text.c_str(), kCaption, MB_OK | MB_ICONWARNING);
    }
    // Hidden, not destroyed: the destructor destroys it after the main loop has ended.
    ShowWindow(m_window, SW_HIDE);
    PostQuitMessage(0);
}

void MainWindow::RunTasks()
{
    std::vector<std::function<void()>> tasks;
    {
        // The list is swapped out under the lock and run without it, so a task may post another
        // without a deadlock. When three tasks are posted before the first message is handled,
        // that message runs all three in order and the other two find an empty list.
        const std::lock_guard lock(m_tasksMutex);
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks) {
        task();
    }
}

// ------------------------------------------------------------------ Controls

HWND MainWindow::FieldControl(Field field) const
{
    // The names stand in the order of the Field values, which index them; a new value needs its
    // name at the same place, or at() throws.
    constexpr std::array<std::string_view, 8> kNames = {"Destination", "TapeVolSer", "OwnerName", "LReclWnd",
                                                        "BlkSizeWnd",  "GuestWnd",   "TextWnd",   "FramingWnd"};
    return ControlNamed(kNames.at(static_cast<std::size_t>(field)));
}

HWND MainWindow::GridControl(Grid grid) const
{
    return ControlNamed(grid == Grid::FileList ? "FileList" : "ExtLst");
}

std::string MainWindow::Text(Field field) const
{
    const HWND control = FieldControl(field);
    // The choices are read from the selected entry. When nothing is selected the index is negative
    // and the text is empty.
    if (field == Field::GuestWnd || field == Field::TextWnd || field == Field::FramingWnd) {
        const auto index = SendMessageW(control, CB_GETCURSEL, 0, 0);
        if (index < 0) {
            return {};
        }
        const auto length = SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        // CB_GETLBTEXT writes a terminating zero as well, so the buffer is one character longer
        // than the length reported and is cut back afterwards.
        std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
        return Narrow(text);
    }
    return Narrow(WindowText(control));
}

void MainWindow::SetText(Field field, std::string_view text)
{
    const HWND control = FieldControl(field);
    if (field == Field::GuestWnd || field == Field::TextWnd || field == Field::FramingWnd) {
        // A name the list does not hold chooses its first entry.
        std::string name(Trim(text));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        // The start index -1 has the search cover the list from its beginning. The match must be
        // the whole entry but ignores case.
        const auto index = SendMessageW(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(Wide(name).c_str()));
        SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(index < 0 ? 0 : index), 0);
        return;
    }
    // For an edit field this sends EN_CHANGE, so a Destination set by the program renews its hint
    // just as a typed one does.
    SetWindowTextW(control, Wide(text).c_str());
}

int MainWindow::RowCount(Grid /*grid*/) const
{
    return kRows;
}

std::string MainWindow::Row(Grid grid, int row) const
{
    // A row outside 0 to 9 reads as empty, and SetRow likewise ignores it.
    if (row < 0 || row >= kRows) {
        return {};
    }
    return Narrow(ItemText(GridControl(grid), row));
}

void MainWindow::SetRow(Grid grid, int row, std::string_view text)
{
    if (row >= 0 && row < kRows) {
        SetItemText(GridControl(grid), row, Wide(text));
    }
}

void MainWindow::AppendLog(std::string_view line)
{
    // There is no lock here or in UpdateDisplays, so both belong on the window's thread. During a
    // run the line waits for the next tick; otherwise it is shown at once.
    m_pendingLog.emplace_back(line);
    if (!m_session.RunActive) {
        UpdateDisplays();
    }
}

void MainWindow::ClearLog()
{
    // Waiting lines go as well, or they would appear in the emptied log at the next refresh.
    m_pendingLog.clear();
    SendMessageW(ControlNamed("Memo1"), LB_RESETCONTENT, 0, 0);
}

void MainWindow::ShowCounter(Counter counter, std::uint64_t value)
{
    // Keeps the latest value only: during a run, values that come between two ticks are
    // overwritten without being painted.
    m_counters.at(static_cast<std::size_t>(counter)) = value;
    m_countersChanged = true;
    if (!m_session.RunActive) {
        UpdateDisplays();
    }
}

void MainWindow::ClearCounter(Counter counter)
{
    // An empty value blanks the display, which is not the same as showing 0.
    m_counters.at(static_cast<std::size_t>(counter)).reset();
    m_countersChanged = true;
    if (!m_session.RunActive) {
        UpdateDisplays();
    }
}

void MainWindow::SetEnabled(Control control, bool enabled)
{
    // The names stand in the order of the Control values, which index them.
    constexpr std::array<std::string_view, 9> kNames = {"InitializeTape", "ExitProc", "Start",   "FileList",  "ExtLst",
                                                        "Destination",    "GuestWnd", "TextWnd", "FramingWnd"};
    EnableWindow(ControlNamed(kNames.at(static_cast<std::size_t>(control))), enabled ? TRUE : FALSE);
}

// A share from 0 to 1 moves the bar to its place; no share makes it run back and forth. The style
// bit remembers which of the two is on, so the switch is made only when it changes.
void MainWindow::ShowProgress(std::optional<double> share, std::string_view text)
{
    const HWND bar = ControlNamed("Progress");
    const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
    if (share) {
        if ((style & PBS_MARQUEE) != 0) {
            SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
            SetWindowLongPtrW(bar, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
        }
        // The bar's range is 1000, so a share of 0.256 sets it to 256.
        SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(std::lround(*share * 1000.0)), 0);
    } else if ((style & PBS_MARQUEE) == 0) {
        // The style must be on before the message that starts the movement.
        SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);  // busy until the totals are known
        SendMessageW(bar, PBM_SETMARQUEE, TRUE, 0);
    }
    const HWND line = ControlNamed("ProgressLine");
    SetWindowTextW(line, Wide(text).c_str());
    // Shown without being activated, so the focus stays where the user has it.
    ShowWindow(bar, SW_SHOWNA);
    ShowWindow(line, SW_SHOWNA);
}

void MainWindow::HideProgress()
{
    ShowWindow(ControlNamed("Progress"), SW_HIDE);
    ShowWindow(ControlNamed("ProgressLine"), SW_HIDE);
}

// Paints what has been gathered and forgets it, so calling it with nothing new costs next to
// nothing. This is where the log and the counters reach the screen.
void MainWindow::UpdateDisplays()
{
    if (!m_pendingLog.empty()) {
        const HWND log = ControlNamed("Memo1");
        // Painting is held back while lines are added, so a large batch is drawn once and not line
        // by line.
        SendMessageW(log, WM_SETREDRAW, FALSE, 0);
        for (const std::string& line : m_pendingLog) {
            SendMessageW(log, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(line).c_str()));
        }
        m_pendingLog.clear();
        const auto count = SendMessageW(log, LB_GETCOUNT, 0, 0);
        // Scrolls to the newest line: with 5 lines the top index asked for is 4.
        SendMessageW(log, LB_SETTOPINDEX, static_cast<WPARAM>(std::max<LRESULT>(count - 1, 0)), 0);
        SendMessageW(log, WM_SETREDRAW, TRUE, 0);
        // Switching the painting on again does not draw what was added meanwhile, so the whole
        // list is marked for painting.
        InvalidateRect(log, nullptr, TRUE);
    }
    if (m_countersChanged) {
        m_countersChanged = false;
        // The displays stand in the order of the Counter values that index m_counters.
        const std::array<HWND, 2> displays = {ControlNamed("FileNoWnd"), ControlNamed("BlkNoWnd")};
        for (std::size_t i = 0; i < displays.size(); ++i) {
            SetWindowTextW(displays.at(i), m_counters.at(i) ? std::to_wstring(*m_counters.at(i)).c_str() : L"");
        }
    }
}

void MainWindow::ProcessMessages()
{
    // Runs go on beside the window's own thread, which handles its messages
    // as they come: nothing to pump from inside a run.
    UpdateDisplays();
}

void MainWindow::CloseMainWindow()
{
    OnClose();
}

// Asks in a modal box, so the caller waits for the answer. Whatever is not a clear Yes or No,
// Escape or a box that could not be shown included, counts as Cancel and writes nothing.
TapeThere MainWindow::AskTapeThere(std::string_view image)
{
    const std::wstring question =
        Wide(TapeThereQuestion(image)) +
        L"\n\nYes: add to this tape.\nNo: replace it with a new tape.\nCancel: write nothing.";
    switch (MessageBoxW(m_window, question.c_str(), L"Tape exists", MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES:
            return TapeThere::Add;
        case IDNO:
            return TapeThere::Replace;
        default:
            return TapeThere::Cancel;
    }
}

// Gives the place of the window in its normal state, even while it is maximised or minimised, so
// that this is what gets remembered.
WindowBounds MainWindow::Bounds() const
{
    WINDOWPLACEMENT placement {};
    placement.length = sizeof placement;
    GetWindowPlacement(m_window, &placement);
    const RECT& r = placement.rcNormalPosition;
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void MainWindow::SetBounds(const WindowBounds& bounds)
{
    RECT area {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // The bounds are fitted into the work area, which leaves out the taskbar, so that bounds
    // remembered from a larger screen can be brought back into view.
    const WindowBounds fitted =
        FitToScreen(bounds, {area.left, area.top, area.right - area.left, area.bottom - area.top});
    SetWindowPos(m_window, nullptr, fitted.Left, fitted.Top, fitted.Width, fitted.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Needed when the size stays the same, as no WM_SIZE comes then.
    LayOut();
}

}  // namespace reelwright::win32
