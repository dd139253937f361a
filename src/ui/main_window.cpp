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
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

#include "app/field_checks.hpp"
#include "app/pick.hpp"
#include "app/run_control.hpp"
#include "app/settings.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "ui/log_view.hpp"

namespace reelwright {

namespace {

QString FromBytes(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToBytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

bool Within(const QWidget* widget, const QWidget* control)
{
    return widget == control || control->isAncestorOf(widget);
}

QTableWidget* MakeList(QWidget* parent, const char* name, int columnWidth, QAbstractItemView::EditTriggers triggers)
{
    auto* list = new QTableWidget(10, 1, parent);
    list->setObjectName(name);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(18);
    list->setColumnWidth(0, columnWidth);
    list->setShowGrid(true);
    list->setSelectionMode(QAbstractItemView::ContiguousSelection);
    list->setEditTriggers(triggers);
    for (int row = 0; row < 10; ++row) {
        list->setItem(row, 0, new QTableWidgetItem());
    }
    return list;
}

// The progress bar and its line, under the counters.
constexpr QRect kProgressBar(605, 78, 130, 14);
constexpr QRect kProgressLine(597, 96, 150, 80);

}  // namespace

void WorkerRunHost::Run(std::function<void()> job, std::function<void()> done)
{
    Join();
    m_worker = std::thread([this, job = std::move(job), done = std::move(done)]() mutable {
        job();
        QMetaObject::invokeMethod(
            &m_window,
            [this, done = std::move(done)] {
                Join();
                done();
            },
            Qt::QueuedConnection);
    });
}

void WorkerRunHost::Join()
{
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
        m_worker.join();
    }
}

MainWindow::MainWindow(const std::string& settingsPath, const Clock& clock, QWidget* parent)
    : QWidget(parent),
      m_controls(*this,
                 [this](std::function<void()> task) {
                     QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
                 }),
      m_host(*this), m_session(m_controls, clock)
{
    BuildControls();
    ConnectEvents();
    m_session.SetHost(&m_host);
    m_session.RunEnded = [this] {
        m_refresh.stop();
        UpdateDisplays();
        if (m_closeAfterRun) {
            m_closeAfterRun = false;
            close();
        }
    };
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
    m_controls.Close();
    m_host.Join();
    // The children go after this part of the window is gone, and their
    // focus moves on as they go; nothing may reach the handlers by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    m_destination->removeEventFilter(this);
    m_fileList->viewport()->removeEventFilter(this);
}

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
    resize(756, 543);

    struct LabelSpec {
        const char* name;
        int left, top, width, height;
        const char* caption;
    };
    const LabelSpec labels[9] = {
        {"Label1", 241, 7, 113, 13, "Source Directories/Files"},
        {"Label2", 241, 137, 122, 13, "OutputFile (SimH tape file)"},
        {"Label3", 234, 183, 81, 13, "Volume Serial No"},
        {"Label4", 287, 209, 31, 13, "Owner"},
        {"Label5", 293, 235, 28, 13, "LRecl"},
        {"Label6", 286, 261, 35, 13, "BlkSize"},
        {"Label7", 475, 7, 65, 13, "Extension List"},
        {"Label8", 631, 26, 36, 13, "File No "},
        {"Label9", 605, 52, 69, 13, "Blocks Written"},
    };
    for (int i = 0; i < 9; ++i) {
        m_labels[i] = new QLabel(labels[i].caption, this);
        m_labels[i]->setObjectName(labels[i].name);
        m_labels[i]->setGeometry(labels[i].left, labels[i].top, labels[i].width, labels[i].height);
        // Captions size themselves to their text, so a wider stand-in font
        // does not cut them off.
        if (m_labels[i]->sizeHint().width() > labels[i].width) {
            m_labels[i]->resize(m_labels[i]->sizeHint().width(), labels[i].height);
        }
    }

    const auto button = [this](const char* name, const char* caption, const char* hint, QRect place) {
        auto* made = new QPushButton(caption, this);
        made->setObjectName(name);
        made->setGeometry(place);
        if (hint != nullptr) {
            made->setToolTip(hint);
        }
        return made;
    };
    const auto edit = [this](const char* name, const char* hint, QRect place) {
        auto* made = new QLineEdit(this);
        made->setObjectName(name);
        made->setGeometry(place);
        if (hint != nullptr) {
            made->setToolTip(hint);
        }
        return made;
    };

    m_start = button("Start", "Start", "Start writing the tape", {478, 218, 105, 27});

    m_fileSystem = new QFileSystemModel(this);
    m_fileSystem->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    m_fileSystem->setRootPath(QDir::rootPath());
    m_getObject = new QTreeView(this);
    m_getObject->setObjectName("GetObject");
    m_getObject->setGeometry(1, 26, 234, 241);
    m_getObject->setToolTip("Single click on a desired directory or file");
    m_getObject->setModel(m_fileSystem);
    for (int column = 1; column < m_fileSystem->columnCount(); ++column) {
        m_getObject->hideColumn(column);
    }
    m_getObject->setHeaderHidden(true);
    m_getObject->setIndentation(19);
    m_getObject->setRootIsDecorated(false);
    m_getObject->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tree opens on the user's home folder; the folders on the way there
    // are read in the background, so each is opened once it has been read.
    const QString home = QDir::homePath();
    m_getObject->expand(m_fileSystem->index(QDir::rootPath()));
    connect(m_fileSystem, &QFileSystemModel::directoryLoaded, this, [this, home](const QString& loaded) {
        const QString prefix = loaded.endsWith('/') ? loaded : loaded + '/';
        if (loaded == home || home.startsWith(prefix)) {
            m_getObject->expand(m_fileSystem->index(loaded));
            const QModelIndex target = m_fileSystem->index(home);
            m_getObject->expand(target);
            m_getObject->scrollTo(target, QAbstractItemView::PositionAtTop);
        }
    });

    // A double click on the source list places a pick rather than editing.
    m_fileList = MakeList(
        this, "FileList", 430,
        QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_fileList->setGeometry(241, 26, 221, 98);
    m_fileList->setToolTip("Double click on me after selecting a file or directory");

    m_clearFileList = button("ClearFileList", "ClearFileList", nullptr, {378, 0, 81, 20});
    m_initializeTape = button("InitializeTape", "InitializeTape", "wipe the tape and start over", {478, 183, 105, 27});

    m_memo = new LogView(this);
    m_memo->setObjectName("Memo1");
    m_memo->setGeometry(46, 358, 637, 117);

    m_destination = edit("Destination", nullptr, {241, 157, 351, 21});
    m_tapeVolSer = edit("TapeVolSer", "Enter the tape Vol Ser", {325, 183, 98, 21});
    m_ownerName = edit("OwnerName", "Enter the owner ", {325, 209, 98, 21});
    m_lreclWnd = edit("LReclWnd", "Enter the tape Logical Record Length", {325, 235, 98, 21});
    m_blkSizeWnd = edit("BlkSizeWnd", "Enter the tape blocksize", {325, 261, 98, 21});

    // The guest the tape is laid out for, and whether text files become its text.
    const auto choice = [this](const char* name, const char* caption, const char* hint, int top) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(QString(name) + "Label");
        label->adjustSize();
        label->move(321 - label->width(), top + 4);
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->setGeometry(325, top, 98, 21);
        box->setToolTip(hint);
        return std::pair {label, box};
    };
    std::tie(m_guestLabel, m_guestWnd) =
        choice("GuestWnd", "Guest", "The system that reads the tape: labels, names and text as it keeps them", 287);
    for (const GuestProfile& profile : GuestProfiles()) {
        m_guestWnd->addItem(FromBytes(profile.Name), FromBytes(profile.Name));
        m_guestWnd->setItemData(m_guestWnd->count() - 1, FromBytes(profile.Title), Qt::ToolTipRole);
    }
    std::tie(m_textLabel, m_textWnd) =
        choice("TextWnd", "Text", "auto: files that read as text become the guest's text files", 313);
    for (const TextMode mode : {TextMode::Auto, TextMode::Yes, TextMode::No}) {
        m_textWnd->addItem(FromBytes(TextModeName(mode)), FromBytes(TextModeName(mode)));
    }

    m_extLst = MakeList(this, "ExtLst", 90,
                        QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                            QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_extLst->setGeometry(475, 26, 98, 98);
    m_extLst->setToolTip("Enter desired extensions or *");

    m_clrExtLst = button("ClrExtLst", "Clear Extentions", nullptr, {546, 0, 85, 20});
    m_stop = button("Stop", "Stop", "Hit to stop after the current file is written", {478, 253, 105, 27});
    m_fileNoWnd = edit("FileNoWnd", "Last File No written to tape", {683, 26, 52, 21});
    m_blkNoWnd = edit("BlkNoWnd", "Last block written to tape", {683, 52, 52, 21});
    m_exitProc = button("ExitProc", "ExitProc", "Exit this program", {478, 323, 105, 27});
    m_abort = button("Abort", "Abort", "Hit to Abort tape writing", {478, 288, 105, 25});

    // The run's progress, under the counters: a bar and a line of figures.
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName("Progress");
    m_progressBar->setGeometry(kProgressBar);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();
    m_progressLine = new QLabel(this);
    m_progressLine->setObjectName("ProgressLine");
    m_progressLine->setGeometry(kProgressLine);
    m_progressLine->setWordWrap(true);
    m_progressLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_progressLine->hide();

    for (QLabel* label : m_labels) {
        label->raise();  // above the tree's frame, which they touch
    }

    QWidget* const tabOrder[] = {m_start,      m_getObject,   m_fileList,   m_clearFileList, m_initializeTape,
                                 m_memo,       m_destination, m_tapeVolSer, m_ownerName,     m_lreclWnd,
                                 m_blkSizeWnd, m_guestWnd,    m_textWnd,    m_extLst,        m_clrExtLst,
                                 m_stop,       m_fileNoWnd,   m_blkNoWnd,   m_exitProc,      m_abort};
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
    }
}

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
    connect(m_clrExtLst, &QPushButton::clicked, this, [this] { ClrExtLstClick(m_session); });
    connect(m_getObject, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { GetObjectClick(m_session, ToBytes(m_fileSystem->filePath(index))); });
    connect(m_fileList, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int /*column*/) { FileListDblClick(m_session, row); });
    connect(m_guestWnd, &QComboBox::activated, this, [this] {
        GuestWndChange(m_session);
        UpdateDisplays();
    });
    connect(m_textWnd, &QComboBox::activated, this, [this] { (void)TakeGuestChoice(m_session); });
    m_destination->installEventFilter(this);
    m_destination->setAcceptDrops(true);
    m_fileList->setAcceptDrops(true);
    m_fileList->viewport()->setAcceptDrops(true);
    m_fileList->viewport()->installEventFilter(this);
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
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths.push_back(ToBytes(url.toLocalFile()));
        }
    }
    return paths;
}

}  // namespace

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_destination && event->type() == QEvent::MouseButtonDblClick) {
        DestinationDblClick(m_session);
    }
    // Files dragged from a file manager: onto the source list, or (one)
    // onto the destination field.
    const bool onList = watched == m_fileList->viewport();
    if (onList || watched == m_destination) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            const auto paths = DroppedFiles(drag->mimeData());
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
        if (Within(old, exit.control) && !Within(now, exit.control)) {
            exit.handler(m_session);
            UpdateDisplays();
        }
    }
}

void MainWindow::OnStart()
{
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
    constexpr QSize kDesigned(756, 543);
    constexpr QRect kTree(1, 26, 234, 241);
    constexpr QRect kLog(46, 358, 637, 117);
    const int extraWidth = std::max(0, width() - kDesigned.width());
    const int extraHeight = std::max(0, height() - kDesigned.height());
    const int treeShare = extraHeight / 2;
    m_getObject->setGeometry(kTree.adjusted(0, 0, 0, treeShare));
    m_memo->setGeometry(kLog.adjusted(0, treeShare, extraWidth, extraHeight));
    m_progressLine->setGeometry(kProgressLine.adjusted(0, 0, extraWidth, 0));
}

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
    m_closed = true;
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
            break;  // choices, not line fields
    }
    return m_destination;
}

QTableWidget* MainWindow::GridWidget(Grid grid) const
{
    return grid == Grid::FileList ? m_fileList : m_extLst;
}

QComboBox* MainWindow::ChoiceWidget(Field field) const
{
    return field == Field::GuestWnd ? m_guestWnd : field == Field::TextWnd ? m_textWnd : nullptr;
}

std::string MainWindow::Text(Field field) const
{
    if (QComboBox* box = ChoiceWidget(field)) {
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
    return 10;
}

std::string MainWindow::Row(Grid grid, int row) const
{
    const QTableWidgetItem* item = row < 0 || row >= 10 ? nullptr : GridWidget(grid)->item(row, 0);
    return item == nullptr ? std::string() : ToBytes(item->text());
}

void MainWindow::SetRow(Grid grid, int row, std::string_view text)
{
    QTableWidget* list = GridWidget(grid);
    if (list->item(row, 0) == nullptr) {
        list->setItem(row, 0, new QTableWidgetItem());
    }
    list->item(row, 0)->setText(FromBytes(text));
}

void MainWindow::AppendLog(std::string_view line)
{
    m_pendingLog.emplace_back(line);
    if (!m_session.RunActive) {
        UpdateDisplays();
    }
}

void MainWindow::ClearLog()
{
    m_pendingLog.clear();
    m_memo->Clear();
}

void MainWindow::ShowCounter(Counter counter, std::uint64_t value)
{
    m_counters[static_cast<std::size_t>(counter)] = value;
    m_countersChanged = true;
    if (!m_session.RunActive) {
        UpdateDisplays();
    }
}

void MainWindow::ClearCounter(Counter counter)
{
    m_counters[static_cast<std::size_t>(counter)].reset();
    m_countersChanged = true;
    if (!m_session.RunActive) {
        UpdateDisplays();
    }
}

void MainWindow::ShowProgress(std::optional<double> share, std::string_view text)
{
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
        const std::array<QLineEdit*, 2> displays = {m_fileNoWnd, m_blkNoWnd};
        for (std::size_t i = 0; i < displays.size(); ++i) {
            displays[i]->setText(m_counters[i] ? QString::number(*m_counters[i]) : QString());
        }
    }
}

void MainWindow::SetEnabled(Control control, bool enabled)
{
    QWidget* widgets[] = {m_initializeTape, m_exitProc,    m_start,    m_fileList,
                          m_extLst,         m_destination, m_guestWnd, m_textWnd};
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
    close();
}

WindowBounds MainWindow::Bounds() const
{
    return {x(), y(), width(), height()};
}

void MainWindow::SetBounds(const WindowBounds& bounds)
{
    WindowBounds fitted = bounds;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        fitted = FitToScreen(bounds, {area.x(), area.y(), area.width(), area.height()});
    }
    move(fitted.Left, fitted.Top);
    resize(fitted.Width, fitted.Height);
}

}  // namespace reelwright
