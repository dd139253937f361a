/*
 * Shows what a tape image holds in a window of its own and extracts files from it. Open and
 * ExtractInto each give Work a job and a closing step that share one result object: the job fills
 * it and sends progress and log lines through Post, and the closing step puts the result into the
 * widgets. m_contents keeps the tape last shown; a new choice of guest, an extraction and the
 * enabling of the buttons all start from it. While a job runs, SetBusy blocks the controls that
 * would start another, and Open queues its request.
 */
#include "ui/contents_window.hpp"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QAbstractItemView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "format/guest_profile.hpp"

namespace reelwright {

namespace {

// The length is passed along, so a zero byte inside the text does not cut it short.
QString FromBytes(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToBytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

// A control as a screen reader meets it: its name, and its hint as the
// description and the tooltip.
template <typename Widget>
Widget* Named(Widget* widget, const char* name, const char* hint)
{
    widget->setAccessibleName(QString::fromUtf8(name));
    widget->setAccessibleDescription(QString::fromUtf8(hint));
    widget->setToolTip(QString::fromUtf8(hint));
    // Handed back with its own type, so a call can wrap the creation of a widget and still be
    // assigned to a typed member.
    return widget;
}

// The progress bar counts in thousandths: a share of 0.25 is shown as 250.
constexpr int kProgressSteps = 1000;

}  // namespace

// Qt::Window gives it a frame of its own even when it has a parent; otherwise it would be drawn
// inside the parent.
ContentsWindow::ContentsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("TapeContents");
    setWindowTitle("Tape contents");
    setAccessibleName("Tape contents");
    setAcceptDrops(true);
    Build();
    // Tall enough for a screenful of files: the table takes the height the
    // labels, the buttons, the verdict and the log leave.
    const int tall = screen() != nullptr ? screen()->availableGeometry().height() * 17 / 20 : 800;
    // The height is 85 percent of the usable screen, held between 560 and 960: 1000 gives 850,
    // 1200 gives 1020 and so 960, 600 gives 510 and so 560. Without a screen it is 800.
    resize(860, std::clamp(tall, 560, 960));
}

ContentsWindow::~ContentsWindow()
{
    // Jobs and posted tasks capture this window, so the worker is finished while the members they
    // use still exist.
    m_worker.Finish();
}

void ContentsWindow::Build()
{
    auto* layout = new QVBoxLayout(this);

    // Labels: a screen reader says what they show.
    m_volume = new QLabel("No tape open", this);
    m_volume->setToolTip("The tape's volume label, as list shows it");
    m_volume->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_system = new QLabel(this);
    m_system->setToolTip("The system that wrote the tape, as its labels say");
    layout->addWidget(m_volume);
    layout->addWidget(m_system);

    auto* checkRow = new QHBoxLayout;
    auto* guestLabel = new QLabel("&Check for", this);
    m_guest =
        Named(new QComboBox(this), "Check for", "Judge the tape by a guest system's rules too, as verify --guest does");
    // The item's data, not its text, is what Open passes on as the guest; here it is empty, for no
    // guest at all. The items below carry the profile's name as both.
    m_guest->addItem("the structure only", QString());
    for (const GuestProfile& profile : GuestProfiles()) {
        if (profile.Id != Guest::Described) {
            m_guest->addItem(FromBytes(std::string(profile.Name)), FromBytes(std::string(profile.Name)));
        }
    }
    // Makes the label's Alt+C shortcut move the focus to the box.
    guestLabel->setBuddy(m_guest);
    checkRow->addWidget(guestLabel);
    checkRow->addWidget(m_guest);
    checkRow->addStretch(1);
    layout->addLayout(checkRow);

    // Show fills columns 0 to 7 by number, so a change to the order or count of ContentsColumns
    // needs the same change there.
    m_files = Named(new QTableWidget(0, static_cast<int>(ContentsColumns().size()), this), "Files on the tape",
                    "The files on the tape, in the columns list gives; select some to extract them alone");
    QStringList heads;
    for (const char* head : ContentsColumns()) {
        heads << QString::fromUtf8(head);
    }
    m_files->setHorizontalHeaderLabels(heads);
    m_files->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_files->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_files->verticalHeader()->hide();
    // Rows as close as a file manager's list: more files in view.
    m_files->verticalHeader()->setDefaultSectionSize(m_files->fontMetrics().height() + 6);
    m_files->horizontalHeader()->setStretchLastSection(true);
    m_files->setSortingEnabled(true);
    m_files->sortByColumn(0, Qt::AscendingOrder);  // in the tape's order until told otherwise
    layout->addWidget(m_files, 1);

    // The verdict and the log hold a few lines in view (and scroll): the
    // files' table has the rest of the room.
    m_verdict = Named(new QListWidget(this), "Verdict", "Whether the tape is sound, and each finding, as verify says");
    // Five lines of text, the frame at top and bottom, and 4 pixels to spare.
    m_verdict->setMaximumHeight(m_verdict->fontMetrics().lineSpacing() * 5 + 2 * m_verdict->frameWidth() + 4);
    layout->addWidget(m_verdict, 0);

    // Creates the Text box and the buttons, so it has to run before the loop over the combo boxes
    // and the connections below.
    BuildActions(*layout);

    // A choice's list of values says whose it is.
    for (QComboBox* box : findChildren<QComboBox*>()) {
        box->view()->setAccessibleName(box->accessibleName() + " choices");
    }
    connect(m_open, &QPushButton::clicked, this, &ContentsWindow::ChooseTape);
    connect(m_extractAll, &QPushButton::clicked, this, [this] { Extract(false); });
    connect(m_extractSelected, &QPushButton::clicked, this, [this] { Extract(true); });
    // Stop only asks: a job learns of it through the StopAsked callback it was given, and its
    // closing step then reports what became of it.
    connect(m_stop, &QPushButton::clicked, this, [this] { m_worker.Stop(); });
    connect(m_openFolder, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(FromBytes(m_folder))); });
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    // The signal comes from a user's choice, not from a change made by the program. The verdict is
    // formed while the tape is read, so another guest means reading it again; before the first
    // tape there is nothing to read.
    connect(m_guest, &QComboBox::activated, this, [this] {
        if (!m_contents.Path.empty()) {
            Open(m_contents.Path, m_contents.Kept);
        }
    });
    // Puts the controls into their idle state; with no tape shown yet, the guest box and both
    // extract buttons start disabled.
    SetBusy(false);
}

void ContentsWindow::BuildActions(QVBoxLayout& layout)
{
    auto* buttons = new QGridLayout;
    m_open = Named(new QPushButton("&Open Tape...", this), "Open Tape...", "Open another tape image");
    m_extractAll = Named(new QPushButton("Extract &All...", this), "Extract All...",
                         "Bring every file of the tape home into a folder");
    m_extractSelected = Named(new QPushButton("Extract &Selected...", this), "Extract Selected...",
                              "Bring the files selected in the table home into a folder");
    auto* textLabel = new QLabel("&Text", this);
    m_text = Named(new QComboBox(this), "Text",
                   "auto: text comes home as host text; yes: every stream and variable file as text; keep: as "
                   "on the tape");
    for (const ExtractText mode : {ExtractText::Auto, ExtractText::Yes, ExtractText::Keep}) {
        // The name is stored as data too, and ExtractInto parses it back into the mode, so the
        // visible text could change without harm.
        m_text->addItem(ExtractTextName(mode), ExtractTextName(mode));
    }
    textLabel->setBuddy(m_text);
    m_lower =
        Named(new QCheckBox("&Lower-case names", this), "Lower-case names", "Write the files' names in lower case");
    m_stop = Named(new QPushButton("S&top", this), "Stop", "Stop the reading or the extraction");
    m_openFolder = Named(new QPushButton("Open &Folder", this), "Open Folder",
                         "Show the folder the files came home to in the file manager");
    m_close = Named(new QPushButton("Close", this), "Close", "Close this window");
    buttons->addWidget(m_open, 0, 0);
    buttons->addWidget(m_extractAll, 0, 1);
    buttons->addWidget(m_extractSelected, 0, 2);
    buttons->addWidget(textLabel, 0, 3);
    buttons->addWidget(m_text, 0, 4);
    buttons->addWidget(m_lower, 0, 5);
    buttons->addWidget(m_stop, 1, 0);
    buttons->addWidget(m_openFolder, 1, 1);
    buttons->addWidget(m_close, 1, 2);
    layout.addLayout(buttons);

    m_progress = Named(new QProgressBar(this), "Progress", "How far the reading or the extraction is");
    m_progress->setRange(0, kProgressSteps);
    m_progress->setValue(0);
    layout.addWidget(m_progress);
    m_log = Named(new QPlainTextEdit(this), "Extraction log", "Each file brought home, as extract says it");
    m_log->setReadOnly(true);
    // Sized like the verdict list: five lines and the frame, with a little more room to spare.
    m_log->setMaximumHeight(m_log->fontMetrics().lineSpacing() * 5 + 2 * m_log->frameWidth() + 8);
    layout.addWidget(m_log, 0);
}

// The way for a job to reach the widgets: Qt allows them to be touched on the window's thread
// only, so a job posts a task instead of calling them.
void ContentsWindow::Post(std::function<void()> task)
{
    m_worker.Post(std::move(task));
}

void ContentsWindow::RunTasks()
{
    m_worker.RunPosted();
}

// Runs one job with the controls blocked. The order at the end matters: done stores the new
// contents first, SetBusy then judges the buttons by them, and WorkEnded goes out last, so a
// listener finds the window in its final state.
void ContentsWindow::Work(std::function<void()> job, std::function<void()> done)
{
    SetBusy(true);
    m_worker.Run(std::move(job), [this, done = std::move(done)] {
        done();
        SetBusy(false);
        emit WorkEnded();
    });
}

void ContentsWindow::SetBusy(bool busy)
{
    // True for a tape that was read without a problem. One that has no files can still be judged
    // for another guest, but offers nothing to extract, hence the extra test of Rows below.
    const bool shown = !m_contents.Path.empty() && m_contents.Problem.empty();
    m_open->setEnabled(!busy);
    m_guest->setEnabled(!busy && shown);
    m_extractAll->setEnabled(!busy && shown && !m_contents.Rows.empty());
    m_extractSelected->setEnabled(!busy && shown && !m_contents.Rows.empty());
    m_stop->setEnabled(busy);
    // m_folder is set when an extraction starts, so there is nothing to open before the first one.
    m_openFolder->setEnabled(!busy && !m_folder.empty());
    if (!busy) {
        m_progress->setRange(0, kProgressSteps);
    }
}

void ContentsWindow::Open(const std::string& path, const std::shared_ptr<const KeptStream>& kept)
{
    if (Busy()) {
        // Chosen while another tape is read or extracted: taken after that.
        m_log->appendPlainText(FromBytes(TapeWaitsLine(path)));
        // Path and kept are captured by value, since the caller's objects may be gone by then. The
        // queued call enters Open from the top and so tests Busy again.
        m_worker.AfterJob([this, path, kept] { Open(path, kept); });
        return;
    }
    setWindowTitle("Tape contents - " + FromBytes(path));
    m_volume->setText("Reading " + FromBytes(path) + " ...");
    m_progress->setValue(0);
    // Held by both the job and the closing step, so it lives until the later of them is done with
    // it. m_contents stays as it was until Show replaces it.
    auto result = std::make_shared<TapeContents>();
    // Read from the box here, before the job starts, because the job must not touch widgets.
    const std::string guest = ToBytes(m_guest->currentData().toString());
    Work(
        [this, path, guest, result, kept] {
            *result = ReadTapeContents(
                path, guest, [this] { return m_worker.StopAsked(); },
                [this](double share) {
                    // The share is taken by value, as the task runs after this callback has
                    // returned. The product is cut to a whole step: 0.5 gives 500.
                    Post([this, share] { m_progress->setValue(static_cast<int>(share * kProgressSteps)); });
                },
                kept);
        },
        [this, result] {
            // The bar is filled whatever the result, so a reading that was stopped or failed does
            // not leave it halfway.
            m_progress->setValue(kProgressSteps);
            Show(*result);
        });
}

void ContentsWindow::ChooseTape()
{
    const QString path = QFileDialog::getOpenFileName(
        this, "Open Tape", QString(),
        "Tape images (*.tap *.tpc *.aws *.het *.e11 *.p7b *.gz *.bz2 *.xz *.zst);;All files (*)");
    // An empty path means the dialog was cancelled; the tape shown stays.
    if (!path.isEmpty()) {
        Open(ToBytes(path));
    }
}

void ContentsWindow::Show(const TapeContents& contents)
{
    if (contents.Interrupted) {
        m_volume->setText("Reading stopped: " + FromBytes(contents.Path) + " is not shown");
        // With the path gone, SetBusy leaves the guest box and the extract buttons disabled, so
        // the tape shown before cannot be extracted from an empty table.
        m_contents = {};
        m_files->setRowCount(0);
        m_verdict->clear();
        return;
    }
    // Stored before the problem is looked at: SetBusy needs Problem to keep the extract buttons
    // disabled for a tape that could not be read.
    m_contents = contents;
    // With sorting on, setting a cell of the sorted column can move its row at once, and the
    // remaining cells would land in another file's row.
    m_files->setSortingEnabled(false);
    m_files->setRowCount(0);
    m_verdict->clear();
    if (!contents.Problem.empty()) {
        m_volume->setText(FromBytes(contents.Problem));
        m_system->clear();
        m_verdict->addItem(FromBytes(contents.Problem));
        return;
    }
    m_volume->setText(FromBytes(contents.Volume));
    m_system->setText(contents.System.empty() ? QString() : "Written by " + FromBytes(contents.System));
    m_files->setRowCount(static_cast<int>(contents.Rows.size()));
    for (int row = 0; row < static_cast<int>(contents.Rows.size()); ++row) {
        const ContentsRow& file = contents.Rows[static_cast<std::size_t>(row)];
        const auto number = [](auto value) {
            auto* item = new QTableWidgetItem;
            // Stored as a number and not as text, so that sorting puts file 2 before file 10.
            item->setData(Qt::DisplayRole, QVariant::fromValue(value));
            return item;
        };
        m_files->setItem(row, 0, number(file.Number));
        QString identifier = FromBytes(file.Identifier);
        if (file.Incomplete) {
            // Added to the cell only; the identifier in m_contents stays as it was read.
            identifier += " (incomplete: the tape ends before its end)";
        }
        m_files->setItem(row, 1, new QTableWidgetItem(identifier));
        m_files->setItem(row, 2, new QTableWidgetItem(FromBytes(file.Format)));
        m_files->setItem(row, 3, new QTableWidgetItem(FromBytes(file.BlockLength)));
        m_files->setItem(row, 4, new QTableWidgetItem(FromBytes(file.RecordLength)));
        m_files->setItem(row, 5, new QTableWidgetItem(FromBytes(file.Created)));
        // Dates, like the other text columns, sort as the strings they are; only the number
        // columns sort by value.
        m_files->setItem(row, 6, number(static_cast<qulonglong>(file.Blocks)));
        // The cast gives the variant an integer type that table items compare by value.
        m_files->setItem(row, 7, number(static_cast<qulonglong>(file.Bytes)));
    }
    // Sorts the rows by the column chosen last. From here on a table row no longer tells the index
    // in Rows, which is why SelectedFiles reads the file number from the cell.
    m_files->setSortingEnabled(true);
    m_files->resizeColumnsToContents();
    m_verdict->addItem((contents.Judged.Sound ? "sound: " : "not sound: ") + FromBytes(contents.Judged.Summary));
    for (const std::string& finding : contents.Judged.Findings) {
        m_verdict->addItem(FromBytes(finding));
    }
}

std::vector<int> ContentsWindow::SelectedFiles() const
{
    std::vector<int> files;
    for (const QModelIndex& index : m_files->selectionModel()->selectedRows(0)) {
        files.push_back(m_files->item(index.row(), 0)->data(Qt::DisplayRole).toInt());
    }
    // The selection comes in no order to rely on; sorted, files 7 and 3 are requested as 3 and 7.
    std::sort(files.begin(), files.end());
    return files;
}

void ContentsWindow::Extract(bool selectedOnly)
{
    std::vector<int> files = selectedOnly ? SelectedFiles() : std::vector<int> {};
    // An empty list stands for the whole tape, as the other button passes it. Without this test,
    // extracting a selection of nothing would extract everything.
    if (selectedOnly && files.empty()) {
        m_log->appendPlainText("Select the files to extract in the table first");
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(this, "Extract into folder", FromBytes(m_folder));
    if (!folder.isEmpty()) {
        ExtractInto(ToBytes(folder), std::move(files));
    }
}

// Everything the extraction needs is gathered into the request here, from the widgets and
// m_contents, and the job gets a copy of it. An empty list of files means all of them.
void ContentsWindow::ExtractInto(const std::string& directory, std::vector<int> files)
{
    const QString folder = FromBytes(directory);
    ExtractionRequest request;
    request.Tape = m_contents.Source();
    request.Directory = directory;
    request.Files = std::move(files);
    // Text that does not parse as a mode falls back to Auto.
    request.Text = ParseExtractText(ToBytes(m_text->currentData().toString())).value_or(ExtractText::Auto);
    request.Lower = m_lower->isChecked();
    // Files that stand there already: asked about once for the whole run.
    const std::vector<std::string> taken = NamesTaken(m_contents, request.Files, request.Directory, request.Lower);
    if (!taken.empty()) {
        QMessageBox ask(QMessageBox::Question, "Files exist",
                        QString::number(taken.size()) + " of these files are in " + folder + " already (" +
                            FromBytes(taken.front()) + (taken.size() > 1 ? ", ..." : "") + ").",
                        QMessageBox::NoButton, this);
        QPushButton* replace = ask.addButton("&Replace", QMessageBox::DestructiveRole);
        QPushButton* both = ask.addButton("&Keep Both", QMessageBox::AcceptRole);
        QPushButton* skip = ask.addButton("&Skip", QMessageBox::RejectRole);
        ask.addButton(QMessageBox::Cancel);
        // Return alone picks Keep Both, so existing files are replaced only by a deliberate
        // choice.
        ask.setDefaultButton(both);
        ask.exec();
        if (ask.clickedButton() == replace) {
            request.Existing = ExistingFile::Replace;
        } else if (ask.clickedButton() == both) {
            request.Existing = ExistingFile::KeepBoth;
        } else if (ask.clickedButton() == skip) {
            request.Existing = ExistingFile::Skip;
        } else {
            // Cancel ends up here, before the folder, the log or the progress bar has been
            // changed.
            return;
        }
    }
    // Remembered only once the extraction goes ahead; it is where the next folder dialog starts
    // and what Open Folder shows.
    m_folder = request.Directory;
    m_log->clear();
    m_progress->setValue(0);
    auto outcome = std::make_shared<ExtractionOutcome>();
    Work(
        [this, request, outcome] {
            *outcome = ExtractFromTape(
                request,
                [this](const std::string& line) {
                    // The line is converted into a copy the task owns, because the reference need
                    // not outlive this call.
                    Post([this, text = FromBytes(line)] { m_log->appendPlainText(text); });
                },
                [this] { return m_worker.StopAsked(); },
                [this](double share) {
                    Post([this, share] { m_progress->setValue(static_cast<int>(share * kProgressSteps)); });
                });
        },
        [this, outcome] {
            m_progress->setValue(kProgressSteps);
            // The parts join into one sentence: 3 written, 1 problem and a stop give "3 file(s)
            // written, 1 problem(s) before the extraction was stopped".
            m_log->appendPlainText(
                QString::number(outcome->Written) + " file(s) written" +
                (outcome->Problems != 0 ? ", " + QString::number(outcome->Problems) + " problem(s)" : QString()) +
                (outcome->Stopped ? " before the extraction was stopped" : ""));
        });
}

void ContentsWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URL is let in here; whether one is a local file is tested when it is dropped.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void ContentsWindow::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            // The first local file is taken and the rest of the drop is ignored. During a job,
            // Open queues it.
            Open(ToBytes(url.toLocalFile()));
            event->acceptProposedAction();
            return;
        }
    }
}

void ContentsWindow::closeEvent(QCloseEvent* event)
{
    // The destructor calls Finish too, so the worker has to bear being finished twice.
    m_worker.Finish();
    event->accept();
}

void ContentsWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Goes through closeEvent like the Close button does, so the worker is finished this way
        // as well.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace reelwright
