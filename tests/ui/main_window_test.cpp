// The main window in a real (offscreen) Qt session: focus changes, clicks
// and double clicks, the settings file across two windows, and runs that
// are stopped, aborted or closed while they process events.

#include <QAbstractItemView>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QApplication>
#include <QProcess>
#include <QProgressBar>
#include <QMimeData>
#include <QDropEvent>
#include <QUrl>
#include <QLabel>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <variant>
#include <iterator>
#include <memory>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/run_control.hpp"
#include "examine/tape_end.hpp"
#include "platform/clock.hpp"
#include "ui/contents_window.hpp"
#include "ui/log_view.hpp"
#include <QAccessible>
#include <QListWidget>
#include <QPlainTextEdit>
#include "ui/main_window.hpp"
#include "support/run_gate.hpp"

using namespace reelwright;

namespace {

// The date given to each main window. windowAndCommandLineWriteTheSameTape passes the same day to
// the command line as --date, so the two must be changed together.
const FixedClock kDate(std::chrono::year_month_day {std::chrono::year {2024}, std::chrono::January,
                                                    std::chrono::day {5}});

// A file that cannot be opened reads as an empty string, not as an error. Tests that compare two
// files therefore check first that one of them is not empty.
std::string ReadFile(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces a file that is there already. The stream closes on return, so the content is complete
// before a window or the command line opens the file.
void WriteFile(const QString& path, const std::string& content)
{
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << content;
}

QStringList LogLines(MainWindow& window)
{
    return window.findChild<LogView*>("Memo1")->Lines();
}

}  // namespace

using reelwright::test::Gate;

// Counts the paint events a widget gets.
class PaintCounter final : public QObject {
public:
    // Keeps a reference to the caller's counter, which must live at least as long as this filter
    // does.
    explicit PaintCounter(int& paints) : m_paints(paints) {}
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++m_paints;
        }
        // False passes the event on, so the widget still paints; true would swallow it.
        return false;
    }

private:
    int& m_paints;
};

// Qt Test calls the private slots in the order they are declared, all on one object, so the tests
// share one temporary directory. Each test picks file names of its own there, but RunWindow writes
// run.ini afresh at each call. The helpers above the slots open a window, find its controls by
// object name, and drive them with simulated keys and clicks.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // Key and focus tests need an active window, because QApplication::focusWidget and the checks
    // made on losing focus depend on it. A window that stays inactive gives a warning here, and
    // the test goes on to its own checks.
    std::unique_ptr<MainWindow> Open(const QString& settings)
    {
        auto window = std::make_unique<MainWindow>(settings.toStdString(), kDate);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) {
            qWarning("window did not become active");
        }
        return window;
    }

    // Looks for both the type and the object name. QVERIFY cannot be used in a function that
    // returns a value, so a control that is not found ends the whole program through qFatal;
    // callers can use the result without testing for null.
    template <typename T>
    static T* Child(QWidget& window, const char* name)
    {
        T* child = window.findChild<T*>(name);
        if (child == nullptr) {
            qFatal("no control %s", name);
        }
        return child;
    }

    // Types into a field that has the focus, replacing its text.
    static void Type(QLineEdit* edit, const QString& text)
    {
        // Taking the focus also makes the field that had it before run its check, so calls of Type
        // in a row check each field but the last. The last one needs a further move of the focus.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // Answers the question Start asks about an image there already with the
    // button captioned `caption`, once the question is shown; the question
    // (its title and text) goes to `asked`. The watch ends with the answer,
    // or when the timer returned is deleted.
    static QTimer* AnswerTapeThere(const QString& caption, const std::shared_ptr<QString>& asked)
    {
        // Must be started before Start is clicked: the click does not return while the question is
        // open, so only a timer, run by the question's own event loop, can answer it.
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [timer, caption, asked] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // No question yet, or another box: look again at the next tick, 20 ms later.
            if (box == nullptr || box->windowTitle() != "Tape exists") {
                return;
            }
            for (QAbstractButton* button : box->buttons()) {
                // Button texts may carry an & that marks the shortcut key; it is taken out before
                // the comparison.
                if (button->text().remove('&') == caption) {
                    *asked = box->windowTitle() + ": " + box->text();
                    // The watch is stopped before the click, so it cannot answer a second
                    // question. Once it has answered, it is on its way to being deleted and the
                    // caller must not delete it too; only a watch that never answered may be
                    // deleted by hand.
                    timer->stop();
                    timer->deleteLater();
                    button->click();
                    return;
                }
            }
        });
        timer->start(20);
        return timer;
    }

    // A window set up to write `source` to `image`, with events let through
    // at every block point.
    std::unique_ptr<MainWindow> RunWindow(const QString& source, const QString& image)
    {
        // Record and block length are both 512, so a source of 512 * 400 bytes makes 400 blocks;
        // the tests that count blocks rely on this. The extension .* takes in whatever source is
        // named.
        WriteFile(Path("run.ini"), "[FileList]\nFile0=" + source.toStdString() + "\nExt0=.*\n[TapeInfo]\nDestination=" +
                                       image.toStdString() + "\nVolSer=RUN1\nOwner=TEST\nLRecl=512\nBlkSize=512\n");
        auto window = Open(Path("run.ini"));
        // The gate looks at HoldWhen at event points only. With no interval between them it can
        // catch a run soon after the block it waits for, well before the file ends.
        window->Session().Engine.SetEventInterval(std::chrono::steady_clock::duration::zero());
        return window;
    }

private slots:
    // Qt Test calls this slot before the others and skips them all if it fails, so none runs
    // without a directory.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // No none.ini has been written at this point, so what is checked here are the values the
    // window starts with when it finds no settings. The Abort button shows the layout rule in
    // numbers: 1263 - 756 is 507 pixels gained, so its left edge goes from 478 to 985, while its
    // top and size stay.
    void startCondition()
    {
        auto window = Open(Path("none.ini"));
        QCOMPARE(window->windowTitle(), QString("SimH Reelwright V1.1a"));
        QCOMPARE(window->pos(), QPoint(91, 144));
        QCOMPARE(window->size(), QSize(1263, 793));
        QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(*window, "Start"));
        // The fields that start empty; the two lengths below start at 512 instead.
        for (const char* name : {"Destination", "TapeVolSer", "OwnerName", "FileNoWnd", "BlkNoWnd"}) {
            QCOMPARE(Child<QLineEdit>(*window, name)->text(), QString());
        }
        QCOMPARE(Child<QLineEdit>(*window, "LReclWnd")->text(), QString("512"));
        QCOMPARE(Child<QLineEdit>(*window, "BlkSizeWnd")->text(), QString("512"));
        for (const char* name : {"FileList", "ExtLst"}) {
            auto* list = Child<QTableWidget>(*window, name);
            QCOMPARE(list->rowCount(), 10);
            QCOMPARE(list->columnCount(), 1);
            // Each of the ten rows must hold an item from the start, even an empty one, since the
            // tests read and set rows through item() without a test for null.
            for (int row = 0; row < 10; ++row) {
                QCOMPARE(list->item(row, 0)->text(), QString());
            }
        }
        QCOMPARE(Child<QTableWidget>(*window, "FileList")->columnWidth(0), 430);
        QCOMPARE(Child<QTableWidget>(*window, "ExtLst")->columnWidth(0), 90);
        QVERIFY(LogLines(*window).isEmpty());
        // Opened wider than designed: the buttons stand right of where they
        // were designed by all the width gained, a quarter of which widens
        // the tree and the rest the source list.
        QCOMPARE(Child<QPushButton>(*window, "Abort")->geometry(), QRect(478 + (1263 - 756), 288, 105, 25));
        QCOMPARE(Child<QPushButton>(*window, "Start")->toolTip(), QString("Start writing the tape"));
        QCOMPARE(Child<QPushButton>(*window, "ClrExtLst")->text(), QString("Clear Extentions"));
        // Opening the window alone must not open or create an image.
        QVERIFY(!window->Session().Engine.OutputOpen());
    }

    // One row for each case: the field, the text typed, the text shown once the focus has left,
    // and the single log line expected, where an empty string means that nothing is logged. The
    // expected 512 is the length the window opens with, to which a refused entry goes back.
    void fieldChecksRunWhenTheFocusLeaves_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");
        QTest::newRow("lrecl zero") << "LReclWnd"
                                    << "0"
                                    << "512"
                                    << " Invalid LRecl - (too large or too small) reset to previous value";
        QTest::newRow("lrecl text") << "LReclWnd"
                                    << "abc"
                                    << "512"
                                    << " Invalid LRecl - (non-numeric) reset to previous value";
        // A leading $ marks a hexadecimal number: $80 is 8 * 16 = 128. The block size of 512 is
        // four such records, so no line about multiples is expected.
        QTest::newRow("lrecl hex") << "LReclWnd"
                                   << "$80"
                                   << "128"
                                   << "";
        QTest::newRow("blksize small") << "BlkSizeWnd"
                                       << "17"
                                       << "512"
                                       << " Invalid BlkSize - (too small) reset to previous value";
        // The message reads as a warning, yet the entry is not kept: the field goes back to 512.
        QTest::newRow("blksize large")
            << "BlkSizeWnd"
            << "100000"
            << "512"
            << " Warning BlkSize > Ansi Standard of 2048 bytes - may not be supported on all systems";
        // Here the entry is kept although a line is logged: 2000 is 3 * 512 + 464, so it is no
        // multiple of the record length, which is advised against but allowed.
        QTest::newRow("blksize 2000") << "BlkSizeWnd"
                                      << "2000"
                                      << "2000"
                                      << " Blksize is not a multiple of LRecl - this is not recommended";
        // The leading blank goes, the letters become capitals, and blanks fill the field to six
        // characters.
        QTest::newRow("volser") << "TapeVolSer"
                                << " abc"
                                << "ABC   "
                                << "";
        // Capitals again, and the text is cut to ten characters: the E of ELSE is the tenth.
        QTest::newRow("owner") << "OwnerName"
                               << "Somebody Else"
                               << "SOMEBODY E"
                               << "";
    }

    void fieldChecksRunWhenTheFocusLeaves()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        auto window = Open(Path("checks.ini"));
        auto* edit = Child<QLineEdit>(*window, field.toLatin1().constData());
        Type(edit, typed);
        QVERIFY(LogLines(*window).isEmpty());  // nothing while the field keeps the focus
        // A click on a button moves the focus first: the check runs before the button acts.
        QTest::mouseClick(Child<QPushButton>(*window, "ClrExtLst"), Qt::LeftButton);
        QCOMPARE(edit->text(), shown);
        // The whole log is compared, so a second line, or the same line logged twice, fails the
        // row as well.
        QCOMPARE(LogLines(*window), logged.isEmpty() ? QStringList() : QStringList {logged});
    }

    // With a record length of 80, a block size of 2048 is 25 records and 48 bytes over, so leaving
    // BlkSizeWnd logs the line once. Leaving LReclWnd, whose text was not touched, must log it a
    // second time; a check made only on changed text would give a count of 1.
    void leavingAnUnchangedFieldChecksAgain()
    {
        WriteFile(Path("again.ini"), "[TapeInfo]\nLRecl=80\nBlkSize=80\n");
        auto window = Open(Path("again.ini"));
        auto* blkSize = Child<QLineEdit>(*window, "BlkSizeWnd");
        Type(blkSize, "2048");
        QTest::keyClick(blkSize, Qt::Key_Tab);  // on to the extension list
        Child<QLineEdit>(*window, "LReclWnd")->setFocus();
        QTest::keyClick(Child<QLineEdit>(*window, "LReclWnd"), Qt::Key_Tab);
        QCOMPARE(LogLines(*window).count(" Blksize is not a multiple of LRecl - this is not recommended"), 2);
    }

    // The cell editor is a widget of its own inside the list, so starting it moves the focus
    // without leaving the list. Had the check run at that moment, the list would still have been
    // empty and row 0 would have been given .* as it is at the end of this test.
    void extensionListAndItsEditorCountAsOneControl()
    {
        auto window = Open(Path("ext.ini"));
        auto* list = Child<QTableWidget>(*window, "ExtLst");
        list->setFocus();
        list->setCurrentCell(2, 0);
        QTest::keyClick(list, Qt::Key_T);  // a key starts the cell editor
        // The editor is made by the key press and is not named, so it is found as the widget that
        // now has the focus.
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor != nullptr && list->isAncestorOf(editor));
        QTest::keyClicks(editor, "xt");
        QCOMPARE(list->item(0, 0)->text(), QString());  // still inside the list: no check yet
        // Leaving the list runs the check: the typed txt becomes .TXT in its own row. Row 0 stays
        // empty, because the list as a whole is not.
        QTest::mouseClick(Child<QPushButton>(*window, "ClearFileList"), Qt::LeftButton);
        QCOMPARE(list->item(2, 0)->text(), QString(".TXT"));
        QCOMPARE(list->item(0, 0)->text(), QString());

        QTest::mouseClick(Child<QPushButton>(*window, "ClrExtLst"), Qt::LeftButton);
        QCOMPARE(list->item(2, 0)->text(), QString());
        // With every row cleared, entering and leaving the list puts .* in row 0.
        list->setFocus();
        Child<QLineEdit>(*window, "OwnerName")->setFocus();
        QCOMPARE(list->item(0, 0)->text(), QString(".*"));
    }

    // A click in the tree makes a pick, and a double click in a row or on a field places it. The
    // steps below follow one pick through its life: none made yet, placed once, used up, and
    // replaced by a later click.
    void pickedPathsArePlacedByADoubleClick()
    {
        QDir(m_dir.path()).mkpath("picks/folder");
        WriteFile(Path("picks/file.txt"), "x");
        auto window = Open(Path("picks.ini"));
        auto* tree = Child<QTreeView>(*window, "GetObject");
        auto* model = qobject_cast<QFileSystemModel*>(tree->model());
        auto* fileList = Child<QTableWidget>(*window, "FileList");

        // Clicks go to the viewport at the item's own position, so the row is scrolled into view
        // first; a row out of sight would have no point to hit.
        const auto doubleClickRow = [&](int row) {
            fileList->scrollToItem(fileList->item(row, 0));
            const QPoint at = fileList->visualItemRect(fileList->item(row, 0)).center();
            QTest::mouseClick(fileList->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(fileList->viewport(), Qt::LeftButton, {}, at);
        };
        // QFileSystemModel reads directories in the background, so a path may have no place in the
        // view at first. The parent is expanded and the test waits until the row has a visible
        // rectangle before it clicks there.
        const auto clickInTree = [&](const QString& path) {
            const QModelIndex index = model->index(path);
            QVERIFY(index.isValid());
            tree->expand(index.parent());
            tree->scrollTo(index);
            QTRY_VERIFY(!tree->visualRect(index).isEmpty());
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
        };

        doubleClickRow(3);  // no pick yet: nothing happens
        QCOMPARE(fileList->item(3, 0)->text(), QString());

        clickInTree(Path("picks/folder"));
        doubleClickRow(3);
        QCOMPARE(fileList->item(3, 0)->text(), Path("picks/folder") + "/*.*");
        doubleClickRow(4);  // the pick was used
        QCOMPARE(fileList->item(4, 0)->text(), QString());

        clickInTree(Path("picks/folder"));
        clickInTree(Path("picks/file.txt"));  // the last click counts
        auto* destination = Child<QLineEdit>(*window, "Destination");
        QTest::mouseDClick(destination, Qt::LeftButton);
        QCOMPARE(destination->text(), Path("picks/file.txt"));
        // The double click only fills in the text. A drop on the same field opens the image at
        // once, as droppedFilesFillTheRowsAndTheDestination shows.
        QVERIFY(!window->Session().Engine.OutputOpen());  // opened only when the field is left
    }

    // The position and size asked for are far beyond the screen. The size is cut to the screen's
    // 1920 x 1080, and a window that large lies inside the screen only when it sits at the
    // screen's top left corner, so the position is tested too.
    void geometryFromTheSettingsFitsTheScreen()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // A condition of the test: on a screen of another size the numbers below do not apply, so
        // it stops here.
        QCOMPARE(screen.size(), QSize(1920, 1080));  // the test screen
        WriteFile(Path("huge.ini"), "[FormSetup]\nLeft=5000\nTop=4000\nWidth=30000\nHeight=30000\n");
        auto window = Open(Path("huge.ini"));
        QVERIFY(screen.contains(QRect(window->pos(), window->size())));
        QCOMPARE(window->size(), QSize(1920, 1080));
    }

    void settingsSurviveARestart()
    {
        // The block below ends the first window's life before the second opens, so what the second
        // shows can only have come through the settings file.
        const QString settings = Path("round.ini");
        {
            auto window = Open(settings);
            window->move(30, 40);
            window->resize(800, 600);
            Child<QTableWidget>(*window, "FileList")->item(2, 0)->setText("/data/*.*");
            Child<QTableWidget>(*window, "ExtLst")->item(0, 0)->setText(".TXT");
            Type(Child<QLineEdit>(*window, "TapeVolSer"), "tape1");
            Type(Child<QLineEdit>(*window, "OwnerName"), "me");
            Type(Child<QLineEdit>(*window, "LReclWnd"), "80");
            Type(Child<QLineEdit>(*window, "BlkSizeWnd"), "800");
            // Takes the focus off BlkSizeWnd, so its check has run and the 800 is taken over
            // before the window is closed.
            Child<QPushButton>(*window, "Start")->setFocus();
            QTest::mouseClick(Child<QPushButton>(*window, "ExitProc"), Qt::LeftButton);
            QVERIFY(!window->isVisible());
        }
        auto window = Open(settings);
        QCOMPARE(window->pos(), QPoint(30, 40));
        QCOMPARE(window->size(), QSize(800, 600));
        QCOMPARE(Child<QTableWidget>(*window, "FileList")->item(2, 0)->text(), QString("/data/*.*"));
        QCOMPARE(Child<QTableWidget>(*window, "ExtLst")->item(0, 0)->text(), QString(".TXT"));
        // Entered as tape1 and me, the texts come back in capitals and without the blanks that the
        // check adds while the window is open.
        QCOMPARE(Child<QLineEdit>(*window, "TapeVolSer")->text(), QString("TAPE1"));
        QCOMPARE(Child<QLineEdit>(*window, "OwnerName")->text(), QString("ME"));
        // The numbers are read from the engine as well, to show that the settings reach what
        // writes the tape; 800 is ten records of 80.
        QCOMPARE(window->Session().Engine.Options().RecordLength, 80u);
        QCOMPARE(window->Session().Engine.Options().BlockSize, 800u);
    }

    // Larger, the tree and the log grow; wider, the lists, OutputFile and
    // the progress line widen too and the buttons and counters move right,
    // each where the layout places it; labels stay beside what they name.
    void enlargedWindowGrowsTheTreeTheLogAndTheLists()
    {
        auto window = Open(Path("grow.ini"));
        window->resize(756, 543);  // the size the places are designed for
        // The new size is laid out by events, so they are handled before a geometry is read.
        QCoreApplication::processEvents();
        QCOMPARE(Child<QTreeView>(*window, "GetObject")->geometry(), QRect(1, 26, 234, 241));
        QCOMPARE(window->findChild<LogView*>("Memo1")->geometry(), QRect(46, 358, 637, 117));
        std::vector<std::pair<QString, QRect>> others;
        for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->objectName() != "GetObject" && child->objectName() != "Memo1") {
                others.emplace_back(child->objectName(), child->geometry());
            }
        }

        window->resize(1920, 1080);
        QCoreApplication::processEvents();
        const QRect tree = Child<QTreeView>(*window, "GetObject")->geometry();
        const QRect log = window->findChild<LogView*>("Memo1")->geometry();
        // The tree a quarter of the width gained wider and down to 6 pixels
        // above the bottom, the log beside it and under the buttons, to 6
        // pixels from the right edge and the bottom.
        const int treeWidth = 234 + (1920 - 756) / 4;
        QCOMPARE(tree, QRect(1, 26, treeWidth, 1080 - 6 - 26));
        // In numbers, the log starts at 1 + 525 + 6 = 532 and is 1914 - 532 = 1382 wide and 1080 -
        // 6 - 358 = 716 high.
        QCOMPARE(log, QRect(1 + treeWidth + 6, 358, 1920 - 6 - (1 + treeWidth + 6), 1080 - 6 - 358));
        QVERIFY(!tree.intersects(log));
        QVERIFY(QRect(0, 0, 1920, 1080).contains(log));
        // Places and controls go by the same index, so entry i of one belongs to entry i of the
        // other. The widgets are compared with the layout's own answer, which keeps this test from
        // holding a second table of numbers.
        const std::vector<PixelRect> places = FormPlaces(1920, 1080);
        for (std::size_t i = 0; i < places.size(); ++i) {
            const FormControl& control = FormControls()[i];
            if (control.Kind == FormKind::Caption) {
                continue;  // as wide as their text
            }
            const PixelRect& place = places[i];
            QCOMPARE(
                window->findChild<QWidget*>(QString::fromUtf8(control.Name.data(), control.Name.size()))->geometry(),
                QRect(place.Left, place.Top, place.Width, place.Height));
        }
        QVERIFY(Child<QTableWidget>(*window, "FileList")->width() > 221 + 400);
        const QWidget* framing = Child<QWidget>(*window, "FramingWnd");
        const QWidget* framingLabel = Child<QWidget>(*window, "FramingWndLabel");
        // QRect::right() is the last column inside the rectangle, so left - 5 leaves four pixels
        // free between the label and its field.
        QCOMPARE(framingLabel->geometry().right(), framing->geometry().left() - 5);
        QCOMPARE(others.empty(), false);
    }

    // The source is 512 * 200 = 102400 bytes, which is the 100.0 KiB the line must show at the
    // end. The bar counts in thousandths, whatever the size of the source.
    void progressBarAndLineDuringARun()
    {
        WriteFile(Path("progress.bin"), std::string(512 * 200, 'p'));
        auto window = RunWindow(Path("progress.bin"), Path("progress.tap"));
        auto* bar = window->findChild<QProgressBar*>("Progress");
        auto* line = window->findChild<QLabel*>("ProgressLine");
        QVERIFY(bar != nullptr && line != nullptr);
        QVERIFY(!bar->isVisible());
        std::vector<int> values;
        QTimer poll;
        // A timer of 0 ms fires whenever the event loop has nothing else to do, so it samples the
        // bar all through the run while the wait below handles events.
        connect(&poll, &QTimer::timeout, window.get(), [&] { values.push_back(bar->value()); });
        poll.start(0);
        QTest::mouseClick(Child<QPushButton>(*window, "Start"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);
        poll.stop();
        // The bar appears with the run and stays in sight after it, at its full value.
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->maximum(), 1000);
        QCOMPARE(bar->value(), 1000);
        QVERIFY2(line->text().startsWith("1 of 1 files, 100.0 KiB of 100.0 KiB"), qPrintable(line->text()));
        // The samples must never go down: a bar that moves back, if only between two refreshes,
        // fails here.
        QVERIFY(std::is_sorted(values.begin(), values.end()));
    }

    void droppedFilesFillTheRowsAndTheDestination()
    {
        QDir().mkpath(Path("dropped"));
        WriteFile(Path("dropped/a.txt"), "a");
        WriteFile(Path("existing.tap"), "untouched");
        auto window = Open(Path("drop.ini"));
        auto* list = Child<QTableWidget>(*window, "FileList");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(Path("dropped")), QUrl::fromLocalFile(Path("dropped/a.txt"))});
        const QPoint onRow2 = list->visualItemRect(list->item(2, 0)).center();
        QDragEnterEvent enter(onRow2, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        // Events are sent straight to the widget that takes the drop, the viewport in the case of
        // a table. The enter event comes first, since a real drag is offered and accepted before
        // it can be dropped.
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(onRow2, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(list->item(2, 0)->text(), Path("dropped") + "/*.*");
        QCOMPARE(list->item(3, 0)->text(), Path("dropped/a.txt"));

        QMimeData one;
        one.setUrls({QUrl::fromLocalFile(Path("existing.tap"))});
        auto* destination = Child<QLineEdit>(*window, "Destination");
        QDragEnterEvent enterField(destination->rect().center(), Qt::CopyAction, &one, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(destination, &enterField);
        QVERIFY(enterField.isAccepted());
        QDropEvent onField(destination->rect().center(), Qt::CopyAction, &one, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(destination, &onField);
        QCOMPARE(destination->text(), Path("existing.tap"));
        QCOMPARE(QString::fromStdString(window->Session().Engine.OutputName()), Path("existing.tap"));
        // The existing image became the output but nothing was written, so closing must leave its
        // content as it was.
        window->close();
        std::ifstream kept(Path("existing.tap").toStdString());
        QCOMPARE(std::string(std::istreambuf_iterator<char>(kept), {}), std::string("untouched"));
    }

    // The gate holds the worker at the first event point after more than 20 of the 400 blocks,
    // Stop is clicked while it is held, and only then is it let go. The request thus falls in the
    // middle of the file, which must still be written to its end.
    void stopInTheMiddleOfAFile()
    {
        WriteFile(Path("stop.bin"), std::string(512 * 400, 's'));
        const QString image = Path("stop.tap");
        auto window = RunWindow(Path("stop.bin"), image);
        Gate gate;
        gate.HoldWhen = [](const Progress& progress) { return progress.FileBlocks > 20; };
        window->Session().Watcher = &gate;
        QTest::mouseClick(Child<QPushButton>(*window, "Start"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), 60000);
        // A second run cannot be started while one is under way; the button comes back once the
        // run has ended.
        QVERIFY(!Child<QPushButton>(*window, "Start")->isEnabled());
        QTest::mouseClick(Child<QPushButton>(*window, "Stop"), Qt::LeftButton);
        gate.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);
        const QStringList log = LogLines(*window);
        QCOMPARE(log.first(), QString("Tape initialized"));
        // indexOf gives -1 for a line that is missing, so > 0 says both that the line is there and
        // that it is not the first. The next check fails too if the line about the file is
        // missing.
        QVERIFY(log.indexOf("Stop issued") > 0);
        QVERIFY(log.indexOf("Stop issued") < log.indexOf(" File " + Path("stop.bin") + " Written to tape as file 1"));
        QCOMPARE(log.last(), QString("All Done"));
        QCOMPARE(window->Session().Engine.Counters().FileBlocks, std::uint64_t {400});  // the file in hand ended whole
        QVERIFY(Child<QPushButton>(*window, "Start")->isEnabled());
        // The count takes in records but not tape marks: one volume label, two header labels, 400
        // blocks and two trailer labels, 405 in all.
        QCOMPARE(Child<QLineEdit>(*window, "BlkNoWnd")->text(), QString::number(1 + 2 + 400 + 2));
    }

    // An Abort in the middle of the first file of a run over an existing
    // image: the file is cut short and no file of the new tape is whole, so
    // the image keeps the old tape, while the window is open and after.
    void abortOverAnExistingImageLeavesItAsItWas()
    {
        WriteFile(Path("abort-old.bin"), std::string(512 * 400, 'a'));
        const QString image = Path("abort-old.tap");
        const std::string old = "an older tape, to be kept";
        // Any text will do as the old tape, since the test only compares the bytes.
        WriteFile(image, old);
        {
            auto window = RunWindow(Path("abort-old.bin"), image);
            Gate gate;
            gate.HoldWhen = [](const Progress& progress) { return progress.FileBlocks > 20; };
            window->Session().Watcher = &gate;
            const auto asked = std::make_shared<QString>();
            (void)AnswerTapeThere("Replace It", asked);
            QTest::mouseClick(Child<QPushButton>(*window, "Start"), Qt::LeftButton);
            // Start has asked by now: the click above came back only after the question was
            // answered.
            QVERIFY(asked->startsWith("Tape exists: " + image + " is there already."));
            QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), 60000);
            QTest::mouseClick(Child<QPushButton>(*window, "Abort"), Qt::LeftButton);
            gate.Release();
            QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);
            // The gate is declared after the window and so is destroyed before it; the session
            // must not keep a pointer to it.
            window->Session().Watcher = nullptr;
            QVERIFY(LogLines(*window).indexOf(" No file was written - " + image + " keeps what it held") > 0);
            // The image is compared here with the window still open, and again after it has been
            // closed and destroyed, since closing could also touch the file.
            QCOMPARE(ReadFile(image), old);
            window->close();
        }
        QCOMPARE(ReadFile(image), old);
        // The pattern also matches names that begin with the image's name, so a working copy left
        // beside it would show up here.
        QCOMPARE(QDir(m_dir.path()).entryList({"abort-old.tap*"}, QDir::Files), QStringList {"abort-old.tap"});
    }

    // Start on a tape there already asks once: Cancel writes nothing, Add
    // puts the files after the tape's own, and the tape is then in hand.
    void startOnATapeThereAsksAndAddsToIt()
    {
        WriteFile(Path("add-a.txt"), "first\n");
        WriteFile(Path("add-b.txt"), "second\n");
        WriteFile(Path("add-c.txt"), "third\n");
        const QString image = Path("add.tap");
        {
            // The first tape is written and its window closed in a block of its own, so the next
            // window meets the image as a file that is there already.
            auto window = RunWindow(Path("add-a.txt"), image);
            QTest::mouseClick(Child<QPushButton>(*window, "Start"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);
            window->close();
        }
        const std::string first = ReadFile(image);
        // The last 8 bytes are left out of a comparison below, so there must be more than that.
        QVERIFY(first.size() > 8);
        auto window = RunWindow(Path("add-b.txt"), image);
        auto* start = Child<QPushButton>(*window, "Start");
        const auto cancelled = std::make_shared<QString>();
        (void)AnswerTapeThere("Cancel", cancelled);
        QTest::mouseClick(start, Qt::LeftButton);
        // Start and TapeThereQuestion must agree on the wording, which is therefore not spelled
        // out here.
        QCOMPARE(*cancelled, "Tape exists: " + QString::fromStdString(TapeThereQuestion(image.toStdString())));
        QVERIFY(!window->Running());
        QVERIFY(start->isEnabled());
        // After Cancel the image is the same byte for byte, no run has begun, and Start can be
        // clicked again.
        QCOMPARE(ReadFile(image), first);

        const auto added = std::make_shared<QString>();
        (void)AnswerTapeThere("Add to This Tape", added);
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(!added->isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);
        const QStringList lines = LogLines(*window);
        // That this is the first line of the log also shows that the cancelled Start logged
        // nothing. value(0) gives an empty string if the log is empty, so the check then fails
        // without reading past the end.
        QVERIFY2(lines.value(0) == "Adding to " + image + ": its tape holds 1 file(s), volume RUN1",
                 qPrintable(lines.join('\n')));
        // The tape's own file keeps number 1 and the numbering goes on from there.
        QVERIFY(lines.contains(" File " + Path("add-b.txt") + " Written to tape as file 2"));

        // The tape in hand: a second Start adds to it and asks nothing.
        Child<QTableWidget>(*window, "FileList")->item(0, 0)->setText(Path("add-c.txt"));
        const auto again = std::make_shared<QString>();
        // This watch should find nothing to do. If the question did come up, it would cancel it
        // and fill in the text, and the check below would fail instead of the test hanging in the
        // box.
        QTimer* watch = AnswerTapeThere("Cancel", again);
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);
        QVERIFY(again->isEmpty());
        // The watch never answered, so it still exists and would go on looking every 20 ms, ready
        // to answer a question of a later test.
        delete watch;
        window->close();

        const std::string after = ReadFile(image);
        QVERIFY(after.size() > first.size());
        // Two tape marks of 4 bytes each end the first tape. The added files take their place, so
        // all that came before those 8 bytes must be unchanged.
        QCOMPARE(after.substr(0, first.size() - 8), first.substr(0, first.size() - 8));  // all but its closing marks
        // The image is read back apart from the window: it must be accepted and must hold the
        // three files in the order of the three runs under the first run's volume name.
        const TapeEnd end = ReadTapeEnd(image.toStdString(), {});
        QVERIFY2(end.Refusal.empty(), end.Refusal.c_str());
        QCOMPARE(end.Names, (std::vector<std::string> {"ADD-A.TXT", "ADD-B.TXT", "ADD-C.TXT"}));
        QCOMPARE(end.VolumeId, std::string("RUN1"));
    }

    // The same hold as for Stop, but Abort cuts the file off where it stands. The image did not
    // exist before, so there is no old tape to keep, and what was written can be looked at.
    void abortInTheMiddleOfAFile()
    {
        WriteFile(Path("abort.bin"), std::string(512 * 400, 'a'));
        const QString image = Path("abort.tap");
        auto window = RunWindow(Path("abort.bin"), image);
        Gate gate;
        gate.HoldWhen = [](const Progress& progress) { return progress.FileBlocks > 20; };
        window->Session().Watcher = &gate;
        QTest::mouseClick(Child<QPushButton>(*window, "Start"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), 60000);
        QTest::mouseClick(Child<QPushButton>(*window, "Abort"), Qt::LeftButton);
        gate.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);
        const QStringList lines = LogLines(*window);
        // Exactly four lines, so a line saying that the file was written to tape would fail the
        // test.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QString("Tape initialized"));
        QVERIFY2(lines[1].startsWith(" File " + Path("abort.bin") + " cut short - only its first "),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], QString(" No file was written in this run"));
        QCOMPARE(lines[3], QString("All Done"));
        // The counters start over for the new volume: no file, and one block, its volume label.
        QCOMPARE(Child<QLineEdit>(*window, "FileNoWnd")->text(), QString());
        QCOMPARE(Child<QLineEdit>(*window, "BlkNoWnd")->text(), QString("1"));
        // Between the two limits the file was cut short: the gate held it past block 20, and 400
        // would mean that it had been written whole.
        QVERIFY(window->Session().Engine.Counters().FileBlocks > 20);
        QVERIFY(window->Session().Engine.Counters().FileBlocks < 400);
        // The shortened file, its trailer, and a new volume label after it.
        const std::string tape = ReadFile(image);
        // A record ends in its 80 bytes of text and a 4-byte length word, so the text of the last
        // record starts 84 bytes before the end. No tape mark follows the label.
        QCOMPARE(tape.substr(tape.size() - 84, 4), std::string("VOL1"));
    }

    void closingDuringARunEndsTheFileAndTheTape()
    {
        WriteFile(Path("close.bin"), std::string(512 * 400, 'c'));
        const QString image = Path("close.tap");
        auto window = RunWindow(Path("close.bin"), image);
        Gate gate;
        gate.HoldWhen = [](const Progress& progress) { return progress.FileBlocks > 20; };
        window->Session().Watcher = &gate;
        QTest::mouseClick(Child<QPushButton>(*window, "Start"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), 60000);
        window->close();  // during the run: the window closes once the run has returned
        // The request to close is put off, not refused: the window stays while the worker is held
        // and goes by itself once it is released.
        QVERIFY(window->isVisible());
        gate.Release();
        // Waits for the window to go, not just for the run to end, because the image is closed and
        // the settings are saved on the way out.
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 60000);
        QVERIFY(!window->Session().Engine.OutputOpen());
        const std::string tape = ReadFile(image);
        // The file's trailer (EOF1, EOF2, tape mark), then the end of tape; no new volume.
        QVERIFY(tape.size() > 200);
        // Twelve zero bytes are three tape marks: the one that ends the trailer and the two that
        // end the tape.
        QCOMPARE(tape.substr(tape.size() - 12), std::string(12, '\0'));
        QCOMPARE(tape.substr(tape.size() - 12 - 84, 4), std::string("EOF2"));
        // One record back from EOF2: a label takes 4 + 80 + 4 = 88 bytes. The offsets add up to
        // 184, which is why the size was checked against 200.
        QCOMPARE(tape.substr(tape.size() - 12 - 88 - 84, 4), std::string("EOF1"));
        // Closing during a run must save the settings as closing at rest does.
        QVERIFY(ReadFile(Path("run.ini")).find("Destination=" + image.toStdString()) != std::string::npos);
    }

    // The run goes on beside the window: while it is held up (as by a
    // source on a hung device), the window still handles its events,
    // repaints, and takes Stop, which ends the run after the file in hand.
    void theWindowStaysResponsiveWhileARunIsHeldUp()
    {
        WriteFile(Path("held.bin"), std::string(512 * 40, 'h'));
        WriteFile(Path("after.bin"), "after");
        auto window = RunWindow(Path("held.bin"), Path("held.tap"));
        Child<QTableWidget>(*window, "FileList")->item(1, 0)->setText(Path("after.bin"));
        Gate gate;
        // The gate holds only once, at the first file, and would let go by itself after 60
        // seconds; the checks made while it holds must be done within that time.
        gate.HoldAtFileStart = true;
        window->Session().Watcher = &gate;
        QTest::mouseClick(Child<QPushButton>(*window, "Start"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), 60000);

        bool timerRan = false;
        // The timer belongs to the window's thread, so it can fire only if that thread is still
        // handling events while the worker is held.
        QTimer::singleShot(10, window.get(), [&] { timerRan = true; });
        QTRY_VERIFY_WITH_TIMEOUT(timerRan, 5000);
        int paints = 0;
        PaintCounter counter(paints);
        window->installEventFilter(&counter);
        // repaint paints before it returns, so the counter can be read at once.
        window->repaint();
        QVERIFY(paints > 0);
        QTest::mouseClick(Child<QPushButton>(*window, "Stop"), Qt::LeftButton);
        // The request reaches the engine with the click itself; the log line may come a little
        // later. The worker is still held, so the run cannot have acted on it yet.
        QVERIFY(window->Session().Engine.Token().StopRequested);
        QTRY_VERIFY_WITH_TIMEOUT(LogLines(*window).contains("Stop issued"), 5000);  // shown at the next refresh
        QVERIFY(window->Running());

        gate.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);
        const QStringList log = LogLines(*window);
        QVERIFY(log.contains(" File " + Path("held.bin") + " Written to tape as file 1"));
        QVERIFY(!log.contains("Processing " + Path("after.bin")));  // the run stopped after the file in hand
        QCOMPARE(log.last(), QString("All Done"));
    }

    // Every control a person can reach, in the form and in the tape
    // contents window, says to a screen reader what it is.
    void everyReachableControlHasAnAccessibleName()
    {
        auto window = Open(Path("none.ini"));
        // A path that does not exist is enough: the contents window is made all the same, and its
        // controls are what the test looks at.
        window->OpenTape(Path("no-such.tap").toStdString());
        QTRY_VERIFY(!window->Contents()->Busy());
        for (QWidget* top : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(window->Contents())}) {
            int reachable = 0;
            for (QWidget* child : top->findChildren<QWidget*>()) {
                // A widget counts as reachable when it takes the focus, is not a window of its
                // own, is not a direct child of an item view, and is not one of Qt's inner parts,
                // whose names start with qt_.
                if (child->focusPolicy() == Qt::NoFocus || child->isWindow() ||
                    qobject_cast<QAbstractItemView*>(child->parentWidget()) != nullptr ||
                    child->objectName().startsWith("qt_")) {
                    continue;  // not reached on its own: a view's viewport, editor or scroll bar
                }
                ++reachable;
                QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(child);
                QVERIFY2(spoken != nullptr && !spoken->text(QAccessible::Name).isEmpty(),
                         qPrintable(top->objectName() + ": " + child->metaObject()->className() + " " +
                                    child->objectName() + " has no accessible name"));
            }
            // Without this a search that found no controls would pass, since the loop would have
            // had nothing to fail on.
            QVERIFY(reachable > 10);
        }
    }

    // The tape just written opens in one step, shows its volume, files and
    // verdict, and its files come home as reelwright-cli extract brings them.
    void theWrittenTapeOpensAndItsFilesComeHomeAsExtractBringsThem()
    {
        QDir(m_dir.path()).mkpath("home-src/sub");
        WriteFile(Path("home-src/a.txt"), "alpha\nbeta\n");
        WriteFile(Path("home-src/sub/b.dat"), std::string(3001, 'b'));
        const QString image = Path("home.tap");
        QProcess cli;
        cli.start(REELWRIGHT_CLI_PATH,
                  {"write", "--quiet", "--output", image, "--volser", "HOME", "--guest", "rsx", Path("home-src")});
        QVERIFY(cli.waitForFinished(60000));
        // waitForFinished says only that the program ended; the exit code says whether it did its
        // work.
        QCOMPARE(cli.exitCode(), 0);
        WriteFile(Path("home.ini"), "[TapeInfo]\nDestination=" + image.toStdString() + "\n");
        auto window = Open(Path("home.ini"));
        QTest::mouseClick(Child<QPushButton>(*window, "ShowTape"), Qt::LeftButton);
        ContentsWindow* contents = window->Contents();
        QVERIFY(contents != nullptr);
        // A window that is not busy may simply not have started, so the test also waits for a tape
        // to be shown.
        QTRY_VERIFY(!contents->Busy() && !contents->Shown().Path.empty());
        // The label is found by type alone, so it must stay the first QLabel in the contents
        // window. The table, the verdict list and the log below are found in the same way.
        QVERIFY(contents->findChild<QLabel*>()->text().startsWith("Volume HOME  owner"));
        auto* files = contents->findChild<QTableWidget*>();
        QCOMPARE(files->rowCount(), 2);
        // Column 1 holds the name as the tape has it, in capitals and without the folder sub.
        QCOMPARE(files->item(0, 1)->text(), QString("A.TXT"));
        QCOMPARE(files->item(1, 1)->text(), QString("B.DAT"));
        auto* verdict = contents->findChild<QListWidget*>();
        QVERIFY2(verdict->item(0)->text().startsWith("sound: OK: volume HOME, 2 file(s)"),
                 qPrintable(verdict->item(0)->text()));

        contents->ExtractInto(Path("home-window").toStdString(), {});
        QTRY_VERIFY_WITH_TIMEOUT(!contents->Busy(), 60000);
        QProcess extract;
        extract.start(REELWRIGHT_CLI_PATH, {"extract", image, Path("home-cli")});
        QVERIFY(extract.waitForFinished(60000));
        QCOMPARE(extract.exitCode(), 0);
        for (const char* name : {"A.TXT", "B.DAT"}) {
            const std::string fromWindow = ReadFile(Path("home-window/") + name);
            // A missing file reads as empty, so without this check two missing files would count
            // as equal.
            QVERIFY(!fromWindow.empty());
            QVERIFY2(fromWindow == ReadFile(Path("home-cli/") + name), name);
        }
        const QString log = contents->findChild<QPlainTextEdit*>()->toPlainText();
        QVERIFY2(log.contains(Path("home-window") + "/A.TXT (text)"), qPrintable(log));
        QVERIFY2(log.contains("2 file(s) written"), qPrintable(log));

        // Cut short: its last file is marked incomplete, and the tape is not sound.
        const std::string whole = ReadFile(image);
        // B.DAT is the last file and has 3001 bytes, so taking 300 bytes off the end cannot reach
        // A.TXT, which must still be shown as complete.
        WriteFile(Path("cut.tap"), whole.substr(0, whole.size() - 300));
        contents->Open(Path("cut.tap").toStdString());
        // The window still shows the tape before this one, so the wait is for the new path and not
        // just for any path.
        QTRY_VERIFY(!contents->Busy() && contents->Shown().Path == Path("cut.tap").toStdString());
        QVERIFY2(files->item(1, 1)->text().contains("incomplete"), qPrintable(files->item(1, 1)->text()));
        QVERIFY(!files->item(0, 1)->text().contains("incomplete"));
        QVERIFY(verdict->item(0)->text().startsWith("not sound: "));

        // A tape chosen while the window extracts is not dropped: it opens
        // once the extraction has ended, and the log says so.
        contents->ExtractInto(Path("cut-home").toStdString(), {});
        // ExtractInto returns while the work goes on, so the next Open surely comes during the
        // extraction.
        QVERIFY(contents->Busy());
        contents->Open(image.toStdString());
        const QString waiting = contents->findChild<QPlainTextEdit*>()->toPlainText();
        QVERIFY2(waiting.contains("The tape " + image + " opens once the work in hand has ended"), qPrintable(waiting));
        // Nothing more is clicked here: the tape that was waiting opens by itself, and the verdict
        // is that of the whole tape again.
        QTRY_VERIFY_WITH_TIMEOUT(!contents->Busy() && contents->Shown().Path == image.toStdString(), 60000);
        QVERIFY(verdict->item(0)->text().startsWith("sound: OK: volume HOME"));
    }

    // At its first size the contents window shows a screenful of files:
    // the table has the room, the verdict and the log a few lines each.
    void theContentsWindowShowsAScreenfulOfFiles()
    {
        QDir(m_dir.path()).mkpath("many");
        for (int i = 0; i < 60; ++i) {
            WriteFile(Path("many/f" + QString::number(i) + ".txt"), "x\n");
        }
        const QString image = Path("many.tap");
        QProcess cli;
        cli.start(REELWRIGHT_CLI_PATH, {"write", "--quiet", "--output", image, Path("many")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        ContentsWindow contents;
        contents.show();
        contents.Open(image.toStdString());
        // Reading the tape goes on in the background; 60 rows say that all of it has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!contents.Busy() && contents.Shown().Rows.size() == 60, 20000);
        auto* files = contents.findChild<QTableWidget*>();
        const int rowHeight = files->rowHeight(0);
        // Also keeps the division below from dividing by zero.
        QVERIFY(rowHeight > 0);
        // Whole rows only, as the division drops a row that is cut off at the bottom edge.
        const int shown = files->viewport()->height() / rowHeight;
        QVERIFY2(shown >= 20, qPrintable(QString::number(shown) + " rows shown at " +
                                         QString::number(contents.width()) + "x" + QString::number(contents.height())));
    }

#ifndef _WIN32
    // A tape on a FIFO is read once: it is kept for the extraction, which
    // does not open the FIFO again. One that no one writes to never holds
    // the window: Stop and Close end the reading at once.
    void aTapeOnAPipeIsKeptAndStopEndsAWaitOnOne()
    {
        QDir(m_dir.path()).mkpath("pipe-src");
        WriteFile(Path("pipe-src/a.txt"), "alpha\n");
        const QString image = Path("pipe.tap");
        QProcess cli;
        cli.start(REELWRIGHT_CLI_PATH, {"write", "--quiet", "--output", image, "--guest", "rsx", Path("pipe-src")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        const std::string tape = ReadFile(image);
        const std::string fifo = Path("kit.fifo").toStdString();
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO for writing waits until someone opens it for reading, so it has to be
        // done in a second thread while this one opens the window. The lambda uses fifo and tape
        // by reference; the join below comes before either goes away.
        std::thread writer([&] {
            std::ofstream out(fifo, std::ios::binary);  // waits for the window to open it
            out << tape;
        });
        ContentsWindow contents;
        contents.show();
        contents.Open(fifo);
        QTRY_VERIFY_WITH_TIMEOUT(!contents.Busy() && contents.Shown().Path == fifo, 20000);
        writer.join();
        auto* verdict = contents.findChild<QListWidget*>();
        QVERIFY2(verdict->item(0)->text().startsWith("sound: OK: volume"), qPrintable(verdict->item(0)->text()));
        QVERIFY2(verdict->item(1)->text().contains("can be read only once (a pipe)"),
                 qPrintable(verdict->item(1)->text()));
        // What the window reads from later is a copy on disk, not the FIFO.
        const std::string kept = contents.Shown().Source();
        QVERIFY(kept != fifo && std::filesystem::exists(kept));
        contents.ExtractInto(Path("pipe-home").toStdString(), {});
        // No one writes to the FIFO any more, so an extraction that opened it again would wait and
        // run into this time limit.
        QTRY_VERIFY_WITH_TIMEOUT(!contents.Busy(), 20000);
        QCOMPARE(ReadFile(Path("pipe-home/A.TXT")), std::string("alpha\n"));

        // No one writes to this one: the reading waits, and Stop ends it.
        const std::string silent = Path("silent.fifo").toStdString();
        QCOMPARE(::mkfifo(silent.c_str(), 0600), 0);
        contents.Open(silent);
        QVERIFY(contents.Busy());
        // Gives the reading time to arrive at its wait, so that Stop has to end a wait under way
        // and not one that has yet to begin.
        QTest::qWait(200);
        QPushButton* stop = nullptr;
        for (QPushButton* button : contents.findChildren<QPushButton*>()) {
            // The button is known by its accessible name, so a new name for screen readers must be
            // changed here too.
            if (button->accessibleName() == "Stop") {
                stop = button;
            }
        }
        QVERIFY(stop != nullptr && stop->isEnabled());
        QTest::mouseClick(stop, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!contents.Busy(), 5000);
        QVERIFY2(contents.findChild<QLabel*>()->text().startsWith("Reading stopped"),
                 qPrintable(contents.findChild<QLabel*>()->text()));
        QVERIFY(!std::filesystem::exists(kept));  // the copy went with the tape it held

        // Closed while it waits: the window closes, the job ended.
        contents.Open(silent);
        QVERIFY(contents.Busy());
        contents.close();
        // Checked with no waiting: when close returns, the job must already have ended.
        QVERIFY(!contents.Busy());
    }
#endif

    // Wider and taller than designed, the window fills with its controls:
    // the share of its empty background grows by 15 % at most.
    void emptyBackgroundGrowsLittleWhenLarger()
    {
        auto window = Open(Path("none.ini"));
        // The pixels of empty background in the window as it stands.
        const auto grey = [&window] {
            // A resize is laid out and painted through events, so they are handled before the
            // picture is taken.
            QCoreApplication::processEvents();
            const QImage shot = window->grab().toImage();
            const QRgb background = window->palette().color(QPalette::Window).rgb();
            qint64 empty = 0;
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    // Only the exact background colour counts, so frames, text and the controls'
                    // own areas are left out.
                    empty += shot.pixel(x, y) == background ? 1 : 0;
                }
            }
            return static_cast<double>(empty);
        };
        const QSize opened = window->size();
        // Both figures are counts of pixels. The area grows from 1263 x 793 = 1001559 to 1800000
        // pixels, about 1.80 times, so a limit of 1.40 on the empty ones means that their share of
        // the window must shrink.
        const double designed = grey();  // at the size it opens at
        window->resize(1800, 1000);
        const double large = grey();
        qInfo("empty background: %.0f pixels at %dx%d, %.0f at 1800x1000 (x%.2f for x%.2f the area)", designed,
              opened.width(), opened.height(), large, large / designed,
              1800.0 * 1000.0 / (static_cast<double>(opened.width()) * opened.height()));
        // All but a little of the room gained goes to the tree, the source
        // list, the fields, the progress line and the log: 1.36 here (a
        // layout that kept its designed margins and gave two fifths of the
        // width to the progress column measured 1.51), where the window
        // grows 1.80.
        QVERIFY(large / designed <= 1.40);
    }

    // The same folder, labels, lengths and date go in by two ways and must give the same bytes.
    // The settings hold the volume and owner filled up with blanks, as the fields do, while the
    // command line is given them bare; the labels must not differ for it.
    void windowAndCommandLineWriteTheSameTape()
    {
        QDir(m_dir.path()).mkpath("same/sub");
        WriteFile(Path("same/a.txt"), "alpha\n");
        WriteFile(Path("same/sub/b.dat"), std::string(3000, 'b'));
        const QString windowImage = Path("window.tap");
        WriteFile(Path("same.ini"), "[FileList]\nFile0=" + Path("same").toStdString() + "/*.*\nExt0=.*\n" +
                                        "[TapeInfo]\nDestination=" + windowImage.toStdString() +
                                        "\nVolSer=SAME  \nOwner=ME        \nLRecl=80\nBlkSize=800\n");
        {
            auto window = Open(Path("same.ini"));
            QTest::mouseClick(Child<QPushButton>(*window, "Start"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!window->Running(), 60000);
            QCOMPARE(LogLines(*window).last(), QString("All Done"));
            // Closed before the image is read, so that the window has finished with the file.
            window->close();
        }
        const QString cliImage = Path("cli.tap");
        QProcess cli;
        cli.start(REELWRIGHT_CLI_PATH, {"write", "--quiet", "--output", cliImage, "--volser", "SAME", "--owner", "ME",
                                        "--lrecl", "80", "--blksize", "800", "--date", "2024-01-05", Path("same")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        const std::string fromWindow = ReadFile(windowImage);
        // Shows that there is a tape to compare, since two images that could not be read would
        // both be empty and so equal. The 3000 bytes of b.dat alone take a real tape over this
        // limit.
        QVERIFY(fromWindow.size() > 1000);
        QVERIFY(fromWindow == ReadFile(cliImage));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
