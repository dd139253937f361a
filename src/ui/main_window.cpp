/*
 * Builds the Qt main window from the form's table and carries traffic both ways between its
 * widgets and the session's handlers. A widget's signal calls a handler with the session, and the
 * handler can read and change the widgets through the Controls overrides further down. A run's job
 * goes to a worker thread; log lines and counters reported meanwhile are gathered in members, and
 * UpdateDisplays moves them to the screen, by timer during a run and at once outside it. The
 * widgets must exist before events are connected and before FormCreate gets the session. A close
 * asked for during a run is put off until that run has ended.
 */
#include "ui/main_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QResizeEvent>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/field_checks.hpp"
#include "app/form_layout.hpp"
#include "app/pick.hpp"
#include "app/run_control.hpp"
#include "format/simh.hpp"
#include "app/settings.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "ui/contents_window.hpp"
#include "ui/log_view.hpp"

namespace reelwright {

namespace {

QString FromBytes(std::string_view text)
{
    // The length goes along with the pointer, so the view need not end in a null byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToBytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

// The open cell editor of a table is a child of its viewport, two levels below the table, so
// comparing pointers alone would miss it; isAncestorOf looks through all levels.
bool Within(const QWidget* widget, const QWidget* control)
{
    return widget == control || control->isAncestorOf(widget);
}

// A single-column list of ten rows; a double click on the source list
// places a pick rather than editing.
QTableWidget* MakeList(QWidget* parent, std::string_view name)
{
    // The name decides between the two looks: any name but this one gives the narrow list, where a
    // double click opens the cell for editing.
    const bool sources = name == "FileList";
    auto* list = new QTableWidget(10, 1, parent);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(18);
    list->setColumnWidth(0, sources ? 430 : 90);
    list->setShowGrid(true);
    list->setSelectionMode(QAbstractItemView::ContiguousSelection);
    QAbstractItemView::EditTriggers triggers =
        QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;
    if (!sources) {
        triggers |= QAbstractItemView::DoubleClicked;
    }
    list->setEditTriggers(triggers);
    // A new QTableWidget has no items in its cells, so they are filled here with empty ones that
    // can be read and written straight away.
    for (int row = 0; row < 10; ++row) {
        list->setItem(row, 0, new QTableWidgetItem());
    }
    return list;
}

// Puts a control at `place`; captions size themselves to their text, so a
// wider stand-in font does not cut them off.
void Place(QWidget* widget, const FormControl& control, const PixelRect& place)
{
    // The width can grow but not shrink: a caption placed 60 wide whose text needs 74 gets 74, and
    // one whose text needs 50 keeps its 60.
    int width = place.Width;
    if (control.Kind == FormKind::Caption) {
        width = std::max(width, widget->sizeHint().width());
    }
    widget->setGeometry(place.Left, place.Top, width, place.Height);
    // A choice's label stands left of it, wherever it goes.
    if (control.Kind == FormKind::Choice && widget->parentWidget() != nullptr) {
        // The label is found by the name MakeControl gave it, the choice's own name with "Label"
        // added, so the two spellings must stay the same.
        if (auto* label = widget->parentWidget()->findChild<QLabel*>(FromBytes(control.Name) + "Label",
                                                                     Qt::FindDirectChildrenOnly)) {
            // The label's right edge ends 4 pixels before the choice: with the choice at 200 and a
            // label 46 wide, it starts at 150.
            label->move(place.Left - 4 - label->width(), place.Top + 4);
        }
    }
}

}  // namespace

void WorkerRunHost::Run(std::function<void()> job, std::function<void()> done)
{
    // An earlier job is waited for first, because assigning to a std::thread that is still
    // joinable ends the program through std::terminate. The caller blocks for that long.
    Join();
    // The lambda is mutable so that `done` can be moved on into the queued call. An exception that
    // left `job` would end the program, so a job has to deal with its own.
    m_worker = std::thread([this, job = std::move(job), done = std::move(done)]() mutable {
        job();
        // The call is queued on the window object, so it runs in the event loop of the window's
        // thread; if the window is destroyed first, Qt drops it and `done` does not run.
        QMetaObject::invokeMethod(
            &m_window,
            [this, done = std::move(done)] {
                // The worker has nothing left to do but return by now, so this wait is short.
                // Joining before `done` leaves the host free for `done` to start another job.
                Join();
                done();
            },
            Qt::QueuedConnection);
    });
}

void WorkerRunHost::Join()
{
    // A thread that joins itself gets an error instead of a wait, hence the comparison of ids.
    // After a join the thread is no longer joinable, so a second call returns at once.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
        m_worker.join();
    }
}

// The session is built on m_controls, not on the window itself, and the lambda gives m_controls
// its way to queue work on the window's thread. m_session is declared after m_controls and m_host,
// so it is also destroyed before them.
MainWindow::MainWindow(const std::string& settingsPath, const Clock& clock, QWidget* parent)
    : QWidget(parent),
      m_controls(*this,
                 [this](std::function<void()> task) {
                     // Qt owns the posted call and deletes it once it has run.
                     // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
                     QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
                 }),
      m_host(*this),
      m_session(m_controls, clock)
{
    // The widget pointers are null until this returns, and the Controls overrides use them without
    // a test, so it has to come before anything that can call a handler.
    BuildControls();
    ConnectEvents();
    m_session.SetHost(&m_host);
    m_session.RunEnded = [this] {
        // The timer stops first, and one last update then shows whatever was reported after its
        // final tick.
        m_refresh.stop();
        UpdateDisplays();
        if (m_closeAfterRun) {
            // The flag is cleared before close() because closeEvent may set it again if another
            // run is going on by then.
            m_closeAfterRun = false;
            close();
        }
    };
    // In milliseconds: between six and seven updates a second.
    m_refresh.setInterval(150);
    connect(&m_refresh, &QTimer::timeout, this, &MainWindow::UpdateDisplays);
    FormCreate(m_session, settingsPath);
    m_start->setFocus();
}

MainWindow::~MainWindow()
{
    // A run still going on ends at its next record; nothing it still asks of
    // the window waits for an answer, and it is waited for before the
    // session it uses goes.
    RunToken& token = m_session.Engine.Token();
    token.AbortRequested = token.StopRequested = token.CloseRequested = true;
    // This thread is about to block in Join. A worker still waiting for an answer from it would
    // leave both waiting for each other, so the controls are closed first.
    m_controls.Close();
    m_host.Join();
    // The children go after this part of the window is gone, and their
    // focus moves on as they go; nothing may reach the handlers by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    m_destination->removeEventFilter(this);
    m_fileList->viewport()->removeEventFilter(this);
}

// Works in two passes: the first makes and names the widgets in the table's order, the second
// looks them up by those names to fill the members. The choices and the tree need those members,
// so they are filled last.
void MainWindow::BuildControls()
{
    setObjectName("Form1");
    setWindowTitle("SimH Reelwright V1.1a");
    QFont font("MS Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    // The captions are sized for that narrow face; where it is missing, a
    // condensed stand-in keeps them within their places.
    font.setStretch(QFont::Condensed);
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
    resize(kFormWidth, kFormHeight);

    QWidget* previous = nullptr;
    for (const FormControl& control : FormControls()) {
        QWidget* made = MakeControl(control);
        // The name is what the lookups below go by, so it must be set before them.
        made->setObjectName(FromBytes(control.Name));
        Place(made, control, control.Place);
        if (!control.Hint.empty()) {
            made->setToolTip(FromBytes(control.Hint));
            made->setAccessibleDescription(FromBytes(control.Hint));
        }
        made->setAccessibleName(FromBytes(AccessibleName(control)));
        // Entry i here belongs to entry i of FormControls(); resizeEvent pairs the two by index,
        // so nothing may be left out or added in between.
        m_placed.push_back(made);
        // Tab order follows the table, passing over widgets that take no focus. It is chained pair
        // by pair: with A, a caption and B in the table, A is linked to B.
        if (made->focusPolicy() != Qt::NoFocus) {
            if (previous != nullptr) {
                setTabOrder(previous, made);
            }
            previous = made;
        }
    }
    // The widget type is deduced from the member passed in. findChild gives null if no direct
    // child has both that name and that type, so a member's type must agree with what MakeControl
    // makes.
    const auto find = [this]<typename Widget>(std::string_view name, Widget*& member) {
        member = findChild<Widget*>(FromBytes(name), Qt::FindDirectChildrenOnly);
    };
    find("Start", m_start);
    find("GetObject", m_getObject);
    find("FileList", m_fileList);
    find("ClearFileList", m_clearFileList);
    find("InitializeTape", m_initializeTape);
    find("Memo1", m_memo);
    find("Destination", m_destination);
    find("TapeVolSer", m_tapeVolSer);
    find("OwnerName", m_ownerName);
    find("LReclWnd", m_lreclWnd);
    find("BlkSizeWnd", m_blkSizeWnd);
    find("GuestWnd", m_guestWnd);
    find("TextWnd", m_textWnd);
    find("FramingWnd", m_framingWnd);
    find("ExtLst", m_extLst);
    find("ClrExtLst", m_clrExtLst);
    find("Stop", m_stop);
    find("FileNoWnd", m_fileNoWnd);
    find("BlkNoWnd", m_blkNoWnd);
    find("ExitProc", m_exitProc);
    find("Abort", m_abort);
    find("Progress", m_progressBar);
    find("OpenTape", m_openTape);
    find("ShowTape", m_showTape);
    find("ProgressLine", m_progressLine);
    FillChoices();
    OpenTreeOnHome();
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        label->raise();  // above the tree's frame, which they touch
    }
}

// Makes the widget as a child of the window, which thereby owns it. Name, place and hint are given
// by the caller, except for a choice's label: it has no entry of its own in m_placed and is named
// and placed here. The return after the switch serves a kind that has no case.
QWidget* MainWindow::MakeControl(const FormControl& control)
{
    switch (control.Kind) {
        case FormKind::Caption:
            return new QLabel(FromBytes(control.Caption), this);
        case FormKind::Button:
            return new QPushButton(FromBytes(control.Caption), this);
        case FormKind::Field:
            return new QLineEdit(this);
        case FormKind::Choice: {
            auto* label = new QLabel(FromBytes(control.Caption), this);
            label->setObjectName(FromBytes(control.Name) + "Label");
            // A new label does not yet have the size of its text, and the next line needs its
            // width to set the label to the left of the choice.
            label->adjustSize();
            label->move(control.Place.Left - 4 - label->width(), control.Place.Top + 4);
            auto* box = new QComboBox(this);
            label->setBuddy(box);  // a screen reader names the choice by its label
            box->view()->setAccessibleName(FromBytes(control.Caption) + " choices");
            return box;
        }
        case FormKind::List:
            return MakeList(this, control.Name);
        case FormKind::Tree:
            return MakeTree();
        case FormKind::Log:
            return new LogView(this);
        case FormKind::ProgressBar: {
            auto* bar = new QProgressBar(this);
            bar->setTextVisible(false);
            // Hidden until ShowProgress is called, as is the progress line below.
            bar->hide();
            return bar;
        }
        case FormKind::ProgressLine: {
            auto* line = new QLabel(this);
            line->setWordWrap(true);
            line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            line->hide();
            return line;
        }
    }
    return new QWidget(this);
}

// Also sets m_fileSystem, which OpenTreeOnHome and the tree's click handler use. Columns from 1 up
// are hidden, which leaves just the names.
QTreeView* MainWindow::MakeTree()
{
    m_fileSystem = new QFileSystemModel(this);
    m_fileSystem->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    m_fileSystem->setRootPath(QDir::rootPath());
    auto* tree = new QTreeView(this);
    tree->setModel(m_fileSystem);
    for (int column = 1; column < m_fileSystem->columnCount(); ++column) {
        tree->hideColumn(column);
    }
    tree->setHeaderHidden(true);
    tree->setIndentation(19);
    tree->setRootIsDecorated(false);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return tree;
}

void MainWindow::OpenTreeOnHome()
{
    // The tree opens on the user's home folder; the folders on the way there
    // are read in the background, so each is opened once it has been read.
    const QString home = QDir::homePath();
    m_getObject->expand(m_fileSystem->index(QDir::rootPath()));
    // Opening a folder makes the model read it, which brings the next signal, so the way to the
    // home folder opens step by step: for /home/user first "/", then "/home", then the folder
    // itself.
    connect(m_fileSystem, &QFileSystemModel::directoryLoaded, this, [this, home](const QString& loaded) {
        // The slash makes whole folder names match: for /home/user the folder /home/us gives
        // "/home/us/", which is no prefix, while without the slash it would be taken for one.
        const QString prefix = loaded.endsWith('/') ? loaded : loaded + '/';
        if (loaded == home || home.startsWith(prefix)) {
            m_getObject->expand(m_fileSystem->index(loaded));
            // Looked up and scrolled to at each stage, because rows that appear above the home
            // folder push it down.
            const QModelIndex target = m_fileSystem->index(home);
            m_getObject->expand(target);
            m_getObject->scrollTo(target, QAbstractItemView::PositionAtTop);
        }
    });
}

void MainWindow::OpenTape(const std::string& path)
{
    // Made at the first use and then kept, so later tapes are shown in the same window; m_contents
    // owns it until the main window goes.
    if (!m_contents) {
        m_contents = std::make_unique<ContentsWindow>();
    }
    m_contents->show();
    m_contents->raise();
    m_contents->activateWindow();
    m_contents->Open(path);
}

// The guest the tape is laid out for, and whether text files become its text.
void MainWindow::FillChoices()
{
    for (const GuestProfile& profile : GuestProfiles()) {
        // The name is stored both as the shown text and as the item's data. Text() and SetText()
        // go by the data, and SetText() looks for it in lower case, so a name with capitals would
        // not be found.
        m_guestWnd->addItem(FromBytes(profile.Name), FromBytes(profile.Name));
        // The index count() - 1 is that of the entry just added.
        m_guestWnd->setItemData(m_guestWnd->count() - 1, FromBytes(profile.Title), Qt::ToolTipRole);
    }
    for (const TextMode mode : {TextMode::Auto, TextMode::Yes, TextMode::No}) {
        m_textWnd->addItem(FromBytes(TextModeName(mode)), FromBytes(TextModeName(mode)));
    }
    for (const Framing framing : {Framing::SimH, Framing::E11}) {
        m_framingWnd->addItem(FromBytes(FramingName(framing)), FromBytes(FramingName(framing)));
    }
}

// Each lambda is connected with a receiver in this window, so Qt drops the connection when that
// receiver goes. The handlers are plain functions that get the session.
void MainWindow::ConnectEvents()
{
    connect(m_start, &QPushButton::clicked, this, &MainWindow::OnStart);
    connect(m_stop, &QPushButton::clicked, this, [this] { StopClick(m_session); });
    connect(m_abort, &QPushButton::clicked, this, [this] { AbortClick(m_session); });
    connect(m_exitProc, &QPushButton::clicked, this, [this] { ExitProcClick(m_session); });
    connect(m_initializeTape, &QPushButton::clicked, this, [this] {
        InitializeTapeClick(m_session);
        UpdateDisplays();
    });
    connect(m_clearFileList, &QPushButton::clicked, this, [this] { ClearFileListClick(m_session); });
    connect(m_openTape, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, "Open Tape", QString(),
            "Tape images (*.tap *.tpc *.aws *.het *.e11 *.p7b *.gz *.bz2 *.xz *.zst);;All files (*)");
        // A cancelled dialog gives an empty path, and the tape shown so far stays.
        if (!path.isEmpty()) {
            OpenTape(ToBytes(path));
        }
    });
    connect(m_showTape, &QPushButton::clicked, this, [this] {
        if (const std::string tape = ShowTapeClick(m_session); !tape.empty()) {
            OpenTape(tape);
        }
    });
    connect(m_clrExtLst, &QPushButton::clicked, this, [this] { ClrExtLstClick(m_session); });
    connect(m_getObject, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { GetObjectClick(m_session, ToBytes(m_fileSystem->filePath(index))); });
    connect(m_fileList, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int /*column*/) { FileListDblClick(m_session, row); });
    // The activated signal comes from a choice made by the user, not from setCurrentIndex, so a
    // handler that sets a choice through SetText does not set itself off again.
    connect(m_guestWnd, &QComboBox::activated, this, [this] {
        GuestWndChange(m_session);
        UpdateDisplays();
    });
    connect(m_textWnd, &QComboBox::activated, this, [this] { (void)TakeGuestChoice(m_session); });
    connect(m_framingWnd, &QComboBox::activated, this, [this] { (void)TakeGuestChoice(m_session); });
    // OutputFile shows its whole path in its tooltip, however long.
    connect(m_destination, &QLineEdit::textChanged, m_destination,
            [this](const QString& text) { m_destination->setToolTip(text); });
    m_destination->installEventFilter(this);
    m_destination->setAcceptDrops(true);
    m_fileList->setAcceptDrops(true);
    // Qt delivers the drag and drop events of an item view to its viewport, so the filter has to
    // sit there and not on the table.
    m_fileList->viewport()->setAcceptDrops(true);
    m_fileList->viewport()->installEventFilter(this);
    // This signal covers the whole application, other windows included; OnFocusChanged sorts out
    // the moves that matter here.
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::OnFocusChanged);
}

namespace {

// The local files a drag carries, as byte strings; none for anything else.
std::vector<std::string> DroppedFiles(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    // Each address is judged alone: a drag of two local files and a web address gives two paths.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths.push_back(ToBytes(url.toLocalFile()));
        }
    }
    return paths;
}

}  // namespace

// Returning true ends the event here, so the table's and the field's own drag handling does not
// run; what is passed to the base class goes on to the widget.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // There is no return after this, so the field also gets the double click and treats it in its
    // usual way.
    if (watched == m_destination && event->type() == QEvent::MouseButtonDblClick) {
        DestinationDblClick(m_session);
    }
    // Files dragged from a file manager: onto the source list, or (one)
    // onto the destination field.
    const bool onList = watched == m_fileList->viewport();
    if (onList || watched == m_destination) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so one cast serves
            // the two.
            auto* drag = static_cast<QDropEvent*>(event);
            const auto paths = DroppedFiles(drag->mimeData());
            // Two files held over the destination are turned away, while the same two are taken
            // over the list.
            if (!paths.empty() && (onList || paths.size() == 1)) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const auto paths = DroppedFiles(drop->mimeData());
            if (paths.empty() || (!onList && paths.size() != 1)) {
                drop->ignore();
                return true;
            }
            if (onList) {
                // The position is relative to the viewport, as rowAt expects; a drop below the
                // last row gives -1.
                FileListDrop(m_session, m_fileList->rowAt(drop->position().toPoint().y()), paths);
            } else {
                DestinationDrop(m_session, paths.front());
            }
            drop->acceptProposedAction();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A field is left when the focus moves from it to another control of this
// window, changed or not. A list counts together with its cell editor.
void MainWindow::OnFocusChanged(QWidget* old, QWidget* now)
{
    // Either pointer is null when the focus comes from or goes to another program, so switching
    // programs does not count as leaving a field. The window tests do the same for dialogs and the
    // tape contents window.
    if (old == nullptr || now == nullptr || now->window() != this || old->window() != this) {
        return;
    }
    struct Exit {
        QWidget* control;
        void (*handler)(AppSession&);
    };
    const Exit exits[] = {{m_destination, DestinationExit}, {m_tapeVolSer, TapeVolSerExit},
                          {m_ownerName, OwnerNameExit},     {m_lreclWnd, LReclWndExit},
                          {m_blkSizeWnd, BlkSizeWndExit},   {m_extLst, ExtLstExit}};
    for (const Exit& exit : exits) {
        // When a cell of m_extLst opens its editor, both the old and the new widget lie within the
        // table, so its handler is not called.
        if (Within(old, exit.control) && !Within(now, exit.control)) {
            exit.handler(m_session);
            UpdateDisplays();
        }
    }
}

void MainWindow::OnStart()
{
    // The timer starts before the run does, so that an end reported before StartClick returns
    // still finds it ticking and stops it; started afterwards, it would tick on.
    m_refresh.start();
    StartClick(m_session);  // the run goes on beside the window, which hears of its end
    UpdateDisplays();
}

// The controls stand at their places as designed for a window of 756 x 543.
// A larger window gives its extra room to the shell tree and the log: the
// tree grows downward by half the extra height, the log moves down by that
// half and takes the other, and grows right to the window's edge. Every other
// control keeps its place.
void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const std::vector<PixelRect> places = FormPlaces(width(), height());
    const std::span<const FormControl> controls = FormControls();
    // Both limits are tested because a resize may come when fewer widgets have been made than the
    // table has places.
    for (std::size_t i = 0; i < places.size() && i < m_placed.size(); ++i) {
        Place(m_placed[i], controls[i], places[i]);
    }
}

// Has three ways out: a window already closed accepts at once, a run going on refuses and leaves
// the closing to RunEnded, and otherwise the settings are saved and the window closes.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (CloseRequestedDuringRun(m_session)) {
        // The window closes when the run returns.
        m_closeAfterRun = true;
        event->ignore();
        return;
    }
    // Set before FormClose, so that another close event, even one raised from inside it, does not
    // save a second time.
    m_closed = true;
    // A failed save is reported on the error stream, and the window closes all the same.
    if (const Status saved = FormClose(m_session); !saved) {
        std::fprintf(stderr, "reelwright: the settings could not be saved to %s: %s\n",
                     m_session.Settings.Path().c_str(), ErrorText(saved.Code()).c_str());
    }
    event->accept();
}

// ------------------------------------------------------------------ Controls

QLineEdit* MainWindow::FieldWidget(Field field) const
{
    switch (field) {
        case Field::Destination:
            return m_destination;
        case Field::TapeVolSer:
            return m_tapeVolSer;
        case Field::OwnerName:
            return m_ownerName;
        case Field::LReclWnd:
            return m_lreclWnd;
        case Field::BlkSizeWnd:
            return m_blkSizeWnd;
        case Field::GuestWnd:
        case Field::TextWnd:
        case Field::FramingWnd:
            break;  // choices, not line fields
    }
    return m_destination;
}

QTableWidget* MainWindow::GridWidget(Grid grid) const
{
    return grid == Grid::FileList ? m_fileList : m_extLst;
}

// Null tells the caller that the field is a line edit.
QComboBox* MainWindow::ChoiceWidget(Field field) const
{
    switch (field) {
        case Field::GuestWnd:
            return m_guestWnd;
        case Field::TextWnd:
            return m_textWnd;
        case Field::FramingWnd:
            return m_framingWnd;
        default:
            return nullptr;
    }
}

std::string MainWindow::Text(Field field) const
{
    if (QComboBox* box = ChoiceWidget(field)) {
        // With no entry chosen the data is empty, and so is the text returned.
        return ToBytes(box->currentData().toString());
    }
    return ToBytes(FieldWidget(field)->text());
}

void MainWindow::SetText(Field field, std::string_view text)
{
    if (QComboBox* box = ChoiceWidget(field)) {
        // A name the list does not hold chooses its first entry.
        const int index = box->findData(FromBytes(Trim(text)).toLower());
        box->setCurrentIndex(index < 0 ? 0 : index);
        return;
    }
    FieldWidget(field)->setText(FromBytes(text));
}

int MainWindow::RowCount(Grid /*grid*/) const
{
    // Must agree with the ten rows MakeList creates and with the limit in Row.
    return 10;
}

std::string MainWindow::Row(Grid grid, int row) const
{
    // A row outside 0 to 9, or a cell without an item, reads as empty text.
    const QTableWidgetItem* item = row < 0 || row >= 10 ? nullptr : GridWidget(grid)->item(row, 0);
    return item == nullptr ? std::string() : ToBytes(item->text());
}

// The row must be from 0 to 9; a cell that has no item yet gets one first.
void MainWindow::SetRow(Grid grid, int row, std::string_view text)
{
    QTableWidget* list = GridWidget(grid);
    if (list->item(row, 0) == nullptr) {
        list->setItem(row, 0, new QTableWidgetItem());
    }
    list->item(row, 0)->setText(FromBytes(text));
    list->item(row, 0)->setToolTip(FromBytes(text));  // a path too long for the list shows whole here
}

void MainWindow::AppendLog(std::string_view line)
{
    // The line is copied, since the view may not outlive the call. Outside a run the timer is not
    // there to show it, so it is shown at once.
    m_pendingLog.emplace_back(line);
    if (!m_session.RunActive) {
        UpdateDisplays();
    }
}

void MainWindow::ClearLog()
{
    // Lines still waiting go too, or they would turn up in the log after it was cleared.
    m_pendingLog.clear();
    m_memo->Clear();
}

void MainWindow::ShowCounter(Counter counter, std::uint64_t value)
{
    // The counter's enum value is the index, and a new value replaces the waiting one: 1, 2 and 3
    // reported between two ticks show as 3 alone.
    m_counters[static_cast<std::size_t>(counter)] = value;
    m_countersChanged = true;
    if (!m_session.RunActive) {
        UpdateDisplays();
    }
}

void MainWindow::ClearCounter(Counter counter)
{
    // An empty slot shows as a blank field, which tells it apart from a count of 0.
    m_counters[static_cast<std::size_t>(counter)].reset();
    m_countersChanged = true;
    if (!m_session.RunActive) {
        UpdateDisplays();
    }
}

void MainWindow::ShowProgress(std::optional<double> share, std::string_view text)
{
    // A share of 0.4567 puts the bar at 457 of 1000. The range is set again here because the busy
    // state leaves it at 0 to 0.
    if (share) {
        m_progressBar->setRange(0, 1000);
        m_progressBar->setValue(static_cast<int>(std::lround(*share * 1000.0)));
    } else {
        m_progressBar->setRange(0, 0);  // busy until the totals are known
    }
    m_progressLine->setText(FromBytes(text));
    m_progressBar->show();
    m_progressLine->show();
}

void MainWindow::HideProgress()
{
    m_progressBar->hide();
    m_progressLine->hide();
}

void MainWindow::UpdateDisplays()
{
    if (!m_pendingLog.empty()) {
        m_memo->Append(m_pendingLog);
    }
    if (m_countersChanged) {
        m_countersChanged = false;
        // The order here must be that of the Counter values, which index m_counters.
        const std::array<QLineEdit*, 2> displays = {m_fileNoWnd, m_blkNoWnd};
        for (std::size_t i = 0; i < displays.size(); ++i) {
            displays[i]->setText(m_counters[i] ? QString::number(*m_counters[i]) : QString());
        }
    }
}

void MainWindow::SetEnabled(Control control, bool enabled)
{
    // Indexed by the enum value, so these entries must stand in the order of Control, and a new
    // value there needs its widget at the same position here.
    QWidget* widgets[] = {m_initializeTape, m_exitProc, m_start,   m_fileList,  m_extLst,
                          m_destination,    m_guestWnd, m_textWnd, m_framingWnd};
    widgets[static_cast<std::size_t>(control)]->setEnabled(enabled);
}

void MainWindow::ProcessMessages()
{
    // Runs go on beside the window's own thread, which handles its events as
    // they come: nothing to pump from inside a run.
    UpdateDisplays();
}

void MainWindow::CloseMainWindow()
{
    // Goes through closeEvent, so a close asked for by a handler also waits for a run to end.
    close();
}

TapeThere MainWindow::AskTapeThere(std::string_view image)
{
    QMessageBox ask(QMessageBox::Question, "Tape exists", FromBytes(TapeThereQuestion(image)), QMessageBox::NoButton,
                    this);
    QPushButton* add = ask.addButton("&Add to This Tape", QMessageBox::AcceptRole);
    QPushButton* replace = ask.addButton("&Replace It", QMessageBox::DestructiveRole);
    ask.addButton(QMessageBox::Cancel);
    // Enter picks adding, which keeps what is on the tape.
    ask.setDefaultButton(add);
    ask.exec();
    if (ask.clickedButton() == add) {
        return TapeThere::Add;
    }
    // Anything but a click on one of the two buttons, Escape included, counts as Cancel, so a tape
    // is replaced on an explicit answer alone.
    return ask.clickedButton() == replace ? TapeThere::Replace : TapeThere::Cancel;
}

WindowBounds MainWindow::Bounds() const
{
    // x() and y() include the window frame while width() and height() do not. move() and resize()
    // in SetBounds count the same way, so bounds read here can be set again unchanged.
    return {x(), y(), width(), height()};
}

void MainWindow::SetBounds(const WindowBounds& bounds)
{
    WindowBounds fitted = bounds;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available area leaves out task bars and docks. Without a primary screen the bounds
        // are used as given.
        const QRect area = screen->availableGeometry();
        fitted = FitToScreen(bounds, {area.x(), area.y(), area.width(), area.height()});
    }
    move(fitted.Left, fitted.Top);
    resize(fitted.Width, fitted.Height);
}

}  // namespace reelwright
