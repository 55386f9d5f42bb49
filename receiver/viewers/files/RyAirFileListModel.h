#pragma once
#include "RyAirFileRecord.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include <memory>

// Rows of the received-files list and the selection. The selection is a list
// of copies of checked records, identified by path, that outlives the rows:
// a file checked before a reload or a switch between documents and pictures
// comes back checked. GUI thread only.
class RyAirFileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit RyAirFileListModel(QObject* parent = nullptr);
    ~RyAirFileListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display role only: a RyAirFileRecord* to the row's record.
    QVariant data(const QModelIndex& index, int role) const override;

    void appendFile(std::unique_ptr<RyAirFileRecord> record);
    // Removes every row; the selection stays.
    void clearRows();
    void toggleCheck(int row);
    // Unchecks every row and drops the rows' paths from the selection.
    void clearChecks();
    void checkAll();
    void removeFileRow(int row);
    // For each selection entry removes the last row with that path, then
    // empties the selection, but for the paths in kept: those rows stay, checked.
    void removeSelectedRows(const QStringList& kept = QStringList());
    // Paths of the rows that are selected, in row order.
    QStringList selectedPaths() const;
    int selectedCount() const;
    RyAirFileRecord fileAt(int row) const;
    // Every row is checked (false without rows).
    bool allChecked() const;
    // Last row holding path, or -1.
    int lastRowOf(const QString& path) const;

private:
    int selectionIndexOf(const QString& path) const;

    QList<RyAirFileRecord*> m_rows;
    QList<RyAirFileRecord> m_selection;
};
