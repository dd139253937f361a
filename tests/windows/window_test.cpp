// The native Windows window, driven through its controls as a user or an
// automation tool would: fields typed into and left, buttons clicked, files
// dropped from Explorer. Runs under Wine (with its null display driver) in
// the cross build.

#include "ui/win32/main_window.hpp"

#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/run_control.hpp"
#include "examine/extract.hpp"
#include "examine/tape_end.hpp"
#include "examine/tape_examine.hpp"
#include "platform/windows/native.hpp"
#include "support/run_gate.hpp"
#include "support/temp_dir.hpp"

namespace reelwright::win32 {
namespace {

using test::TempDir;

std::wstring W(const std::string& text)
{
    std::wstring wide;
    EXPECT_TRUE(windows::Widen(text, wide));
    return wide;
}

std::string Text(HWND control)
{
    wchar_t text[2048] {};
    GetWindowTextW(control, text, 2048);
    return windows::Narrow(text);
}

// What the file at `path` holds, byte for byte.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Handles the window's messages until `done` holds (or 60 seconds pass).
bool PumpUntil(MainWindow& window, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        MSG message {};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            if (!window.TakeDialogKey(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Pump(MainWindow& window)
{
    int rounds = 0;
    (void)PumpUntil(window, [&rounds] { return ++rounds > 3; });
}

// A drop of `paths` from Explorer, as the shell hands it over.
HDROP MakeDrop(const std::vector<std::string>& paths, POINT at)
{
    std::wstring list;
    for (const std::string& path : paths) {
        list += W(path);
        list.push_back(L'\0');
    }
    list.push_back(L'\0');
    const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    const HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = at;
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

std::vector<std::string> LogLines(const MainWindow& window)
{
    const HWND log = window.ControlNamed("Memo1");
    std::vector<std::string> lines;
    const auto count = SendMessageW(log, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const auto length = SendMessageW(log, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring line(static_cast<std::size_t>(length) + 1, L'\0');
        SendMessageW(log, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        line.resize(static_cast<std::size_t>(length));
        lines.push_back(windows::Narrow(line));
    }
    return lines;
}

bool Logged(const MainWindow& window, const std::string& part)
{
    for (const std::string& line : LogLines(window)) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The hint `control` shows when the mouse rests on it, as an automation
// tool reads it from the window's tooltip control; nullopt when it has none.
std::optional<std::string> HintOf(const MainWindow& window, HWND control)
{
    struct Search {
        HWND owner;
        HWND control;
        std::optional<std::string> hint;
    } search {window.Handle(), control, std::nullopt};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM context) -> BOOL {
            auto& found = *reinterpret_cast<Search*>(context);
            wchar_t name[64] {};
            GetClassNameW(candidate, name, 64);
            if (std::wstring(name) != TOOLTIPS_CLASSW) {
                return TRUE;
            }
            wchar_t text[4096] {};
            TTTOOLINFOW tool {};
            tool.cbSize = sizeof tool;
            tool.hwnd = found.owner;
            tool.uId = reinterpret_cast<UINT_PTR>(found.control);
            if (SendMessageW(candidate, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) == 0) {
                return TRUE;
            }
            tool.lpszText = text;
            SendMessageW(candidate, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
            found.hint = windows::Narrow(text);
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.hint;
}

// Answers the question Start asks about an image there already, from a
// thread of its own as an automation tool would: once the box shows, its
// text is read and the button `id` pressed (IDYES adds to the tape, IDNO
// replaces it, IDCANCEL writes nothing).
class TapeThereAnswer {
public:
    explicit TapeThereAnswer(int id)
        : m_thread([this, id] {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
              while (!m_over && std::chrono::steady_clock::now() < deadline) {
                  if (const HWND box = FindWindowW(L"#32770", L"Tape exists"); box != nullptr) {
                      wchar_t text[4096] {};
                      GetDlgItemTextW(box, 0xFFFF, text, 4096);  // a message box's text
                      m_asked = windows::Narrow(text);
                      PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                   reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    TapeThereAnswer(const TapeThereAnswer&) = delete;
    TapeThereAnswer& operator=(const TapeThereAnswer&) = delete;
    ~TapeThereAnswer() { Asked(); }

    // The question's text, once answered (empty when none was asked).
    const std::string& Asked()
    {
        m_over = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_asked;
    }

private:
    std::atomic<bool> m_over {false};
    std::string m_asked;
    std::thread m_thread;
};

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : window(dir / "reelwright.ini", clock) {}

    // Types `text` into a field and leaves it for the next control, as Tab does.
    void Type(const char* field, const std::string& text)
    {
        const HWND control = window.ControlNamed(field);
        SetFocus(control);
        Pump(window);
        SetWindowTextW(control, W(text).c_str());
        SetFocus(window.ControlNamed("Start"));
        Pump(window);
    }

    // Clicks the child Button with `caption`, found as automation finds it.
    void Click(const wchar_t* caption)
    {
        const HWND button = FindWindowExW(window.Handle(), nullptr, L"Button", caption);
        ASSERT_NE(button, nullptr) << "no button";
        SendMessageW(button, BM_CLICK, 0, 0);
    }

    void SetSourceRow(int row, const std::string& text)
    {
        LVITEMW item {};
        std::wstring wide = W(text);
        item.pszText = wide.data();
        SendMessageW(window.ControlNamed("FileList"), LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }

    TempDir dir;
    SystemClock clock;
    MainWindow window;
};

TEST_F(WindowTest, ItsControlsAreWindowsControlsWithTheirCaptions)
{
    window.Show(SW_SHOWNORMAL);
    Pump(window);
    EXPECT_EQ(FindWindowW(L"ReelwrightForm1", L"SimH Reelwright V1.1a"), window.Handle());
    for (const FormControl& control : FormControls()) {
        const HWND made = window.ControlNamed(control.Name);
        ASSERT_NE(made, nullptr) << control.Name;
        wchar_t className[64] {};
        GetClassNameW(made, className, 64);
        const std::string kind = windows::Narrow(className);
        switch (control.Kind) {
            case FormKind::Button:
                EXPECT_EQ(kind, "Button") << control.Name;
                EXPECT_EQ(Text(made), control.Caption);
                EXPECT_EQ(FindWindowExW(window.Handle(), nullptr, L"Button", W(std::string(control.Caption)).c_str()),
                          made);
                break;
            case FormKind::Field:
                EXPECT_EQ(kind, "Edit") << control.Name;
                break;
            case FormKind::Caption:
                EXPECT_EQ(kind, "Static") << control.Name;
                EXPECT_EQ(Text(made), control.Caption);
                break;
            case FormKind::Choice:
                EXPECT_EQ(kind, "ComboBox") << control.Name;
                break;
            default:
                break;
        }
    }
    // The places of the form's table, at the designed size and larger.
    for (const auto& [width, height] : {std::pair {kFormWidth, kFormHeight}, {1200, 900}}) {
        RECT outer {0, 0, width, height};
        AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(window.Handle(), GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window.Handle(), GWL_EXSTYLE)));
        SetWindowPos(window.Handle(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOZORDER | SWP_NOMOVE);
        Pump(window);
        RECT client {};
        GetClientRect(window.Handle(), &client);
        const std::vector<PixelRect> places = FormPlaces(client.right, client.bottom);
        for (const char* name : {"GetObject", "Memo1", "Start", "FileList", "Destination"}) {
            const auto controls = FormControls();
            std::size_t i = 0;
            while (controls[i].Name != name) {
                ++i;
            }
            RECT at {};
            GetWindowRect(window.ControlNamed(name), &at);
            MapWindowPoints(nullptr, window.Handle(), reinterpret_cast<POINT*>(&at), 2);
            EXPECT_EQ((PixelRect {at.left, at.top, at.right - at.left, at.bottom - at.top}), places[i])
                << name << " at " << width << "x" << height;
        }
    }
}

// A screen reader names a control by the label that stands before it.
TEST_F(WindowTest, EachFieldAndListFollowsTheLabelThatNamesIt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"TapeVolSer", "Label3"},  {"OwnerName", "Label4"}, {"LReclWnd", "Label5"}, {"BlkSizeWnd", "Label6"},
        {"Destination", "Label2"}, {"FileList", "Label1"},  {"ExtLst", "Label7"},   {"FileNoWnd", "Label8"},
    };
    for (const auto& [control, label] : cases) {
        EXPECT_EQ(GetWindow(window.ControlNamed(control), GW_HWNDPREV), window.ControlNamed(label)) << control;
    }
    // What shows no text of its own carries its name.
    EXPECT_EQ(Text(window.ControlNamed("GetObject")), "Folders and files");
    EXPECT_EQ(Text(window.ControlNamed("Memo1")), "Log");
    EXPECT_EQ(Text(window.ControlNamed("Progress")), "Progress");
}

TEST_F(WindowTest, LeavingAFieldChecksIt)
{
    Type("LReclWnd", "70000");
    EXPECT_EQ(Text(window.ControlNamed("LReclWnd")), "512");
    EXPECT_FALSE(LogLines(window).empty());
    Type("TapeVolSer", "abc");
    EXPECT_EQ(Text(window.ControlNamed("TapeVolSer")).rfind("ABC", 0), 0u);  // as the label holds it
}

TEST_F(WindowTest, FilesDroppedFromExplorerLandOnTheListAndTheDestination)
{
    const std::string first = dir.Write("a.txt", "a\n");
    const std::string second = dir.Write("b.txt", "b\n");
    SendMessageW(window.ControlNamed("FileList"), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(MakeDrop({first, second}, {5, 500})), 0);
    Pump(window);
    EXPECT_EQ(window.Row(Grid::FileList, 0), first);
    EXPECT_EQ(window.Row(Grid::FileList, 1), second);

    const std::string image = dir / "dropped.tap";
    SendMessageW(window.ControlNamed("Destination"), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({image}, {5, 5})),
                 0);
    Pump(window);
    EXPECT_EQ(Text(window.ControlNamed("Destination")), image);
}

// A path too long for OutputFile shows whole in its hint, whichever way it
// came; the other fields keep their own hints.
TEST_F(WindowTest, OutputFileShowsItsWholePathAsItsHint)
{
    const HWND destination = window.ControlNamed("Destination");
    EXPECT_EQ(HintOf(window, destination), std::optional<std::string>(""));
    const std::string deep =
        dir / (std::string(120, 'd') + "/" + std::string(120, 'e') + "/" + std::string(60, 'f') + ".tap");
    SetWindowTextW(destination, W(deep).c_str());
    Pump(window);
    EXPECT_EQ(HintOf(window, destination), deep);
    const std::string image = dir / "dropped.tap";
    SendMessageW(destination, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({image}, {5, 5})), 0);
    Pump(window);
    EXPECT_EQ(HintOf(window, destination), image);
    SetWindowTextW(destination, L"");
    Pump(window);
    EXPECT_EQ(HintOf(window, destination), std::optional<std::string>(""));
    EXPECT_EQ(HintOf(window, window.ControlNamed("TapeVolSer")), std::optional<std::string>("Enter the tape Vol Ser"));
}

// The mouse over a source row shows its path whole, however narrow the
// column; over an empty row, the list's own hint.
TEST_F(WindowTest, ASourceRowShowsItsWholePathAsItsHint)
{
    const HWND list = window.ControlNamed("FileList");
    const std::string deep = dir / (std::string(150, 's') + "/" + std::string(100, 't') + ".txt");
    SetSourceRow(0, deep);
    const auto over = [&](int row) {
        RECT place {};
        place.left = LVIR_LABEL;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&place));
        SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(place.left + 4, (place.top + place.bottom) / 2));
        Pump(window);
        return HintOf(window, list);
    };
    const std::optional<std::string> listHint("Double click on me after selecting a file or directory");
    EXPECT_EQ(over(2), listHint);
    EXPECT_EQ(over(0), deep);
    EXPECT_EQ(over(3), listHint);
}

// Tab walks the controls in the form's tab order, starting from Start.
TEST_F(WindowTest, TabFollowsTheFormsOrder)
{
    window.Show(SW_SHOWNORMAL);
    SetFocus(window.ControlNamed("Start"));
    Pump(window);
    std::vector<std::string> expected;
    for (const FormControl& control : FormControls()) {
        const bool focusable = control.Kind != FormKind::Caption && control.Kind != FormKind::ProgressBar &&
                               control.Kind != FormKind::ProgressLine;
        if (focusable) {
            expected.emplace_back(control.Name);
        }
    }
    std::vector<std::string> visited;
    for (std::size_t step = 0; step < expected.size(); ++step) {
        HWND focus = GetFocus();
        while (focus != nullptr && GetParent(focus) != window.Handle()) {
            focus = GetParent(focus);  // the edit inside a combo box
        }
        std::string name = "?";
        for (const FormControl& control : FormControls()) {
            if (window.ControlNamed(control.Name) == focus) {
                name = std::string(control.Name);
            }
        }
        visited.push_back(name);
        MSG tab {GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
        if (window.TakeDialogKey(tab)) {
            Pump(window);
        }
    }
    EXPECT_EQ(visited, expected);
}

// A folder picked in the tree goes to the source-list row double-clicked,
// as the pattern of all its entries.
TEST_F(WindowTest, APickInTheTreeGoesToTheRowDoubleClicked)
{
    window.Show(SW_SHOWNORMAL);
    const HWND tree = window.ControlNamed("GetObject");
    const HTREEITEM drive = TreeView_GetRoot(tree);
    ASSERT_NE(drive, nullptr);
    TreeView_SelectItem(tree, drive);
    Pump(window);
    const HWND list = window.ControlNamed("FileList");
    RECT row {};
    ListView_GetItemRect(list, 2, &row, LVIR_BOUNDS);
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(row.left + 5, row.top + 3));
    Pump(window);
    const std::string placed = window.Row(Grid::FileList, 2);
    EXPECT_EQ(placed.substr(0, 2), "C:") << placed;
    EXPECT_EQ(placed.substr(placed.size() - 3), "*.*") << placed;
}

TEST_F(WindowTest, StartThenExitProcWritesEveryFileAndSavesTheSettings)
{
    const std::string source = dir.MakeDir("src");
    dir.Write("src/notes.txt", "first line\nsecond line\n");
    dir.Write("src/data.bin", std::string(5000, '\x01'));
    dir.Write("src/sub/deeper.txt", "deep\n");
    const std::string image = dir / "out.tap";
    window.Show(SW_SHOWNORMAL);
    SetSourceRow(0, source + "\\*.*");
    Type("Destination", image);
    Type("TapeVolSer", "WINDOW");
    Type("OwnerName", "TESTER");

    Click(L"Start");
    ASSERT_TRUE(PumpUntil(window, [this] { return !window.Running(); }));
    EXPECT_TRUE(Logged(window, "All Done"));
    Click(L"ExitProc");
    ASSERT_TRUE(PumpUntil(window, [this] { return window.Closed(); }));

    const TapeReport report = ExamineTape(FileSource(image));
    EXPECT_TRUE(report.Faults.empty());
    EXPECT_EQ(report.VolumeId, "WINDOW");
    ASSERT_EQ(report.Files.size(), 3u);
    std::ifstream ini(dir / "reelwright.ini");
    const std::string saved((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("WINDOW"), std::string::npos);
    EXPECT_NE(saved.find("out.tap"), std::string::npos);
}

// The text of a row's column in a report list.
std::string ItemText(HWND list, int row, int column)
{
    std::wstring text(512, L'\0');
    LVITEMW item {};
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    const auto length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    text.resize(static_cast<std::size_t>(length));
    return windows::Narrow(text);
}

std::string ListBoxLine(HWND list, int line)
{
    const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(line), 0);
    if (length < 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return windows::Narrow(text);
}

// The tape just written opens from the window in one step; the contents
// window shows its volume, files and verdict, its controls are named by
// the labels before them, the table sorts by a click on a column, and the
// files come home as extract brings them. A tape cut short shows its last
// file incomplete.
TEST_F(WindowTest, TheWrittenTapeOpensItsFilesShowAndComeHome)
{
    const std::string source = dir.MakeDir("src");
    dir.Write("src/notes.txt", "first line\nsecond line\n");
    dir.Write("src/data.bin", std::string(3000, '\x01'));
    const std::string image = dir / "home.tap";
    window.Show(SW_SHOWNORMAL);
    SetSourceRow(0, source + "\\*.*");
    Type("Destination", image);
    Type("TapeVolSer", "HOME");
    Click(L"Start");
    ASSERT_TRUE(PumpUntil(window, [this] { return !window.Running(); }));
    Click(L"Show Tape");
    ContentsWindow* contents = window.Contents();
    ASSERT_NE(contents, nullptr);
    ASSERT_TRUE(PumpUntil(window, [&] { return !contents->Busy() && !contents->Shown().Path.empty(); }));
    EXPECT_FALSE(window.Session().Engine.OutputOpen());  // ended, to be read whole

    EXPECT_EQ(FindWindowW(L"ReelwrightTapeContents", nullptr), contents->Handle());
    const HWND files = contents->ControlNamed("Files on the tape");
    ASSERT_EQ(SendMessageW(files, LVM_GETITEMCOUNT, 0, 0), 2);
    // At its first size (17/20 of the screen's height), the table has the
    // room: 16 rows in view on Wine's 768-line screen, where 10 were.
    const LRESULT rows = SendMessageW(files, LVM_GETCOUNTPERPAGE, 0, 0);
    RECT work {};
    (void)SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_GE(rows, (work.bottom - work.top) >= 1000 ? 25 : 15) << rows << " rows in view";
    EXPECT_EQ(ItemText(files, 0, 1), "DATA.BIN");
    EXPECT_EQ(ItemText(files, 1, 1), "NOTES.TXT");
    EXPECT_EQ(ItemText(files, 0, 6), "6");  // 3000 bytes in 512-byte blocks
    const HWND verdict = contents->ControlNamed("Verdict");
    EXPECT_EQ(ListBoxLine(verdict, 0).rfind("sound: OK: volume HOME, 2 file(s)", 0), 0u) << ListBoxLine(verdict, 0);
    // Each control after the label that names it, as a screen reader reads them.
    for (const char* name : {"Files on the tape", "Verdict", "Check for", "Text", "Progress", "Extraction log"}) {
        const HWND label = contents->ControlNamed(std::string(name) + " label");
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(GetWindow(label, GW_HWNDNEXT), contents->ControlNamed(name)) << name;
    }
    for (const wchar_t* caption :
         {L"Open Tape...", L"Extract All...", L"Extract Selected...", L"Stop", L"Open Folder", L"Close"}) {
        EXPECT_NE(FindWindowExW(contents->Handle(), nullptr, L"Button", caption), nullptr);
    }
    // Sorted by bytes, largest first: a click on the column, then another.
    NMLISTVIEW click {};
    click.hdr.hwndFrom = files;
    click.hdr.code = LVN_COLUMNCLICK;
    click.iSubItem = 7;
    SendMessageW(contents->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
    SendMessageW(contents->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(ItemText(files, 0, 1), "DATA.BIN");
    EXPECT_EQ(ItemText(files, 1, 1), "NOTES.TXT");

    contents->ExtractInto(dir / "home", {});
    ASSERT_TRUE(PumpUntil(window, [&] { return !contents->Busy(); }));
    const ExtractResult direct = ExtractTape(FileSource(image), dir / "direct", {});
    ASSERT_EQ(direct.Written.size(), 2u);
    for (const ExtractedFile& file : direct.Written) {
        std::ifstream a(dir / ("home/" + file.Name), std::ios::binary);
        std::ifstream b(dir / ("direct/" + file.Name), std::ios::binary);
        const std::string fromWindow((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
        const std::string fromExtract((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(fromWindow.empty()) << file.Name;
        EXPECT_EQ(fromWindow, fromExtract) << file.Name;
    }
    const HWND log = contents->ControlNamed("Extraction log");
    EXPECT_NE(ListBoxLine(log, 0).find("DATA.BIN (binary)"), std::string::npos) << ListBoxLine(log, 0);

    // A tape chosen while the window extracts is not dropped: it opens once
    // the extraction has ended, and the log says so.
    const std::string again = dir / "again.tap";
    std::filesystem::copy_file(image, again);
    contents->ExtractInto(dir / "home-again", {});
    ASSERT_TRUE(contents->Busy());
    contents->Open(again);
    ASSERT_TRUE(PumpUntil(window, [&] { return !contents->Busy() && contents->Shown().Path == again; }));
    bool said = false;
    for (LRESULT i = 0; i < SendMessageW(log, LB_GETCOUNT, 0, 0); ++i) {
        said = said ||
               ListBoxLine(log, static_cast<int>(i)) == "The tape " + again + " opens once the work in hand has ended";
    }
    EXPECT_TRUE(said);

    // Cut short.
    std::ifstream whole(image, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    bytes.resize(bytes.size() - 300);
    const std::string cut = dir.Write("cut.tap", bytes);
    contents->Open(cut);
    ASSERT_TRUE(PumpUntil(window, [&] { return !contents->Busy() && contents->Shown().Path == cut; }));
    EXPECT_NE(ItemText(files, 1, 1).find("incomplete"), std::string::npos) << ItemText(files, 1, 1);
    EXPECT_EQ(ListBoxLine(verdict, 0).rfind("not sound: ", 0), 0u);
}

// Start on a tape there already asks once: Cancel writes nothing, Yes adds
// the files after the tape's own, and the tape is then the tape in hand.
TEST_F(WindowTest, StartOnATapeThereAsksAndAddsToIt)
{
    dir.Write("a.txt", "first\n");
    const std::string b = dir.Write("b.txt", "second\n");
    const std::string c = dir.Write("c.txt", "third\n");
    const std::string image = dir / "add.tap";
    window.Show(SW_SHOWNORMAL);
    SetSourceRow(0, dir / "a.txt");
    Type("Destination", image);
    Type("TapeVolSer", "ADD1");
    Click(L"Start");
    ASSERT_TRUE(PumpUntil(window, [this] { return !window.Running(); }));
    window.Session().Engine.CloseOutput();  // the tape ended, as a restart of the program finds it
    const std::string first = FileBytes(image);
    ASSERT_GT(first.size(), 8u);

    SetSourceRow(0, b);
    {
        TapeThereAnswer cancel(IDCANCEL);
        Click(L"Start");
        EXPECT_EQ(cancel.Asked(), TapeThereQuestion(image) +
                                      "\n\nYes: add to this tape.\nNo: replace it with a new tape.\nCancel: write "
                                      "nothing.");
    }
    EXPECT_FALSE(window.Running());
    EXPECT_TRUE(IsWindowEnabled(window.ControlNamed("Start")));
    {
        TapeThereAnswer add(IDYES);
        Click(L"Start");
        EXPECT_FALSE(add.Asked().empty());
    }
    ASSERT_TRUE(PumpUntil(window, [this] { return !window.Running(); }));
    const std::vector<std::string> lines = LogLines(window);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Adding to " + image + ": its tape holds 1 file(s), volume ADD1");
    EXPECT_TRUE(Logged(window, "b.txt Written to tape as file 2")) << ::testing::PrintToString(lines);

    SetSourceRow(0, c);
    {
        TapeThereAnswer none(IDCANCEL);
        Click(L"Start");
        ASSERT_TRUE(PumpUntil(window, [this] { return !window.Running(); }));
        EXPECT_EQ(none.Asked(), "");
    }
    Click(L"ExitProc");
    ASSERT_TRUE(PumpUntil(window, [this] { return window.Closed(); }));

    const std::string after = FileBytes(image);
    ASSERT_GT(after.size(), first.size());
    EXPECT_EQ(after.substr(0, first.size() - 8), first.substr(0, first.size() - 8));  // all but its closing marks
    const TapeEnd end = ReadTapeEnd(image, {});
    EXPECT_EQ(end.Refusal, "");
    EXPECT_EQ(end.Names, (std::vector<std::string> {"A.TXT", "B.TXT", "C.TXT"}));
    EXPECT_EQ(end.VolumeId, "ADD1");
}

// Abort and Stop are clicked while the run is held in the middle of the
// first of two files: Abort cuts it short, Stop lets it end whole and the
// second file is never begun.
TEST_F(WindowTest, AbortCutsTheFileShortAndStopLetsItEnd)
{
    const std::string first = dir.Write("first.bin", std::string(std::size_t {512} * 400, 'f'));
    const std::string second = dir.Write("second.bin", "never begun after Stop or Abort");
    SetSourceRow(0, first);
    SetSourceRow(1, second);
    Type("Destination", dir / "abort.tap");
    const auto inTheMiddle = [](const Progress& progress) { return progress.FileBlocks > 20; };

    test::Gate abortGate;
    abortGate.HoldWhen = inTheMiddle;
    window.Session().Watcher = &abortGate;
    Click(L"Start");
    ASSERT_TRUE(PumpUntil(window, [&] { return abortGate.Holding() || !window.Running(); }));
    ASSERT_TRUE(abortGate.Holding());
    Click(L"Abort");
    abortGate.Release();
    ASSERT_TRUE(PumpUntil(window, [this] { return !window.Running(); }));
    EXPECT_TRUE(Logged(window, "first.bin cut short")) << ::testing::PrintToString(LogLines(window));
    EXPECT_FALSE(Logged(window, "second.bin")) << ::testing::PrintToString(LogLines(window));

    test::Gate stopGate;
    stopGate.HoldWhen = inTheMiddle;
    window.Session().Watcher = &stopGate;
    Click(L"Start");
    ASSERT_TRUE(PumpUntil(window, [&] { return stopGate.Holding() || !window.Running(); }));
    ASSERT_TRUE(stopGate.Holding());
    Click(L"Stop");
    stopGate.Release();
    ASSERT_TRUE(PumpUntil(window, [this] { return !window.Running(); }));
    window.Session().Watcher = nullptr;
    const std::vector<std::string> lines = LogLines(window);
    EXPECT_TRUE(Logged(window, "first.bin Written to tape as file 1")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Logged(window, "Stop issued"));
    EXPECT_FALSE(Logged(window, "second.bin")) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace reelwright::win32

namespace reelwright::win32 {
namespace {

// A tape on a named pipe is read once and kept: its files come home from
// the copy, the pipe never opened again; a pipe no one writes to never
// holds the window, and Stop ends the wait.
TEST_F(WindowTest, ATapeOnAPipeIsKeptAndStopEndsAWaitOnOne)
{
    dir.MakeDir("src");
    dir.Write("src/notes.txt", "piped notes\n");
    const std::string image = dir / "piped.tap";
    window.Show(SW_SHOWNORMAL);
    SetSourceRow(0, dir / "src" + "\\*.*");
    Type("Destination", image);
    Click(L"Start");
    ASSERT_TRUE(PumpUntil(window, [this] { return !window.Running(); }));
    Click(L"Show Tape");
    ContentsWindow* contents = window.Contents();
    ASSERT_NE(contents, nullptr);
    ASSERT_TRUE(PumpUntil(window, [&] { return !contents->Busy() && !contents->Shown().Path.empty(); }));
    const std::string tape = FileBytes(image);
    ASSERT_FALSE(tape.empty());

    const std::wstring name = L"\\\\.\\pipe\\reelwright-window-" + std::to_wstring(GetCurrentProcessId());
    const std::string pipe(name.begin(), name.end());
    const HANDLE server =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::thread writer([&] {
        (void)ConnectNamedPipe(server, nullptr);
        DWORD put = 0;
        (void)WriteFile(server, tape.data(), static_cast<DWORD>(tape.size()), &put, nullptr);
        FlushFileBuffers(server);
        DisconnectNamedPipe(server);
        CloseHandle(server);
    });
    contents->Open(pipe);
    ASSERT_TRUE(PumpUntil(window, [&] { return !contents->Busy() && contents->Shown().Path == pipe; }));
    writer.join();
    const HWND verdict = contents->ControlNamed("Verdict");
    EXPECT_EQ(ListBoxLine(verdict, 0).rfind("sound: OK: volume", 0), 0u) << ListBoxLine(verdict, 0);
    EXPECT_NE(ListBoxLine(verdict, 1).find("can be read only once (a pipe)"), std::string::npos)
        << ListBoxLine(verdict, 1);
    contents->ExtractInto(dir / "pipe-home", {});
    ASSERT_TRUE(PumpUntil(window, [&] { return !contents->Busy(); }));
    EXPECT_TRUE(std::filesystem::exists(dir / "pipe-home/NOTES.TXT"));

    // No one writes to this one: Stop ends the reading.
    const HANDLE silent =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    ASSERT_NE(silent, INVALID_HANDLE_VALUE);
    contents->Open(pipe);
    ASSERT_TRUE(contents->Busy());
    Pump(window);
    SendMessageW(contents->ControlNamed("Stop"), BM_CLICK, 0, 0);
    EXPECT_TRUE(PumpUntil(window, [&] { return !contents->Busy(); }));
    CloseHandle(silent);
}

}  // namespace
}  // namespace reelwright::win32
