/*
 * Holds the log's lines and shows them in a flat tree view. LogView passes appended and cleared
 * lines on to its LogModel, which announces each change to Qt around the edit so that the view
 * stays in step. Text is made from the stored bytes on demand, when the view asks for a row or
 * when lines are listed or copied.
 */
#include "ui/log_view.hpp"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <algorithm>
#include <iterator>

namespace reelwright {

int LogModel::rowCount(const QModelIndex& parent) const
{
    // Lines have no children, so a valid parent has zero rows; otherwise the tree view would find
    // the whole log again beneath each line.
    return parent.isValid() ? 0 : Count();
}

QString LogModel::Line(int row) const
{
    // The row isn't checked here, so callers must pass one from 0 to Count() - 1.
    const std::string& line = m_lines[static_cast<std::size_t>(row)];
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

QVariant LogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
        return {};
    }
    return Line(index.row());
}

void LogModel::Append(std::vector<std::string>& lines)
{
    // An empty batch must stop here, since its last row would come before its first in
    // beginInsertRows.
    if (lines.empty()) {
        return;
    }
    const int first = Count();
    // The last row is inclusive: three lines added to five are rows 5 to 7.
    beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
    if (m_lines.empty()) {
        m_lines.swap(lines);
    } else {
        m_lines.insert(m_lines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    }
    // Moving the strings out leaves the emptied elements in the vector, so it still has to be
    // cleared.
    lines.clear();
    endInsertRows();
}

void LogModel::Clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

// A flat tree view with rows of one height lays out only what it shows,
// where a list view lays out every line again as lines are added.
LogView::LogView(QWidget* parent) : QTreeView(parent), m_model(new LogModel(this))
{
    // The model was created with the view as its parent, so Qt deletes it along with the view.
    setModel(m_model);
    setUniformRowHeights(true);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void LogView::Append(std::vector<std::string>& lines)
{
    m_model->Append(lines);
    scrollToBottom();
}

QStringList LogView::Lines() const
{
    QStringList lines;
    for (int row = 0; row < m_model->Count(); ++row) {
        lines.append(m_model->Line(row));
    }
    return lines;
}

void LogView::Clear()
{
    m_model->Clear();
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        QModelIndexList selected = selectionModel()->selectedRows();
        // Selected rows come in no promised order, so they are sorted to be copied in log order.
        std::sort(selected.begin(), selected.end(),
                  [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        QStringList text;
        for (const QModelIndex& index : selected) {
            text.append(m_model->Line(index.row()));
        }
        QApplication::clipboard()->setText(text.join('\n'));
        return;
    }
    QTreeView::keyPressEvent(event);
}

}  // namespace reelwright
