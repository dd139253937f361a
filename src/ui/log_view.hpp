#pragma once

// The message log of the window: a list of lines that only the tool appends
// to and clears. Lines are kept as the byte strings the tool logs and only
// the visible ones are turned into text and drawn, so tens of thousands of
// lines from a run cost next to nothing; selected lines can be copied.

#include <QAbstractListModel>
#include <QTreeView>
#include <QStringList>

#include <string>
#include <vector>

namespace reelwright {

class LogModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    // Takes the lines over, leaving `lines` empty.
    void Append(std::vector<std::string>& lines);
    void Clear();
    [[nodiscard]] QString Line(int row) const;
    [[nodiscard]] int Count() const { return static_cast<int>(m_lines.size()); }

private:
    std::vector<std::string> m_lines;
};

class LogView final : public QTreeView {
    Q_OBJECT

public:
    explicit LogView(QWidget* parent = nullptr);

    // Takes the lines over, leaving `lines` empty.
    void Append(std::vector<std::string>& lines);
    void Clear();
    [[nodiscard]] QStringList Lines() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    LogModel* m_model;
};

}  // namespace reelwright
