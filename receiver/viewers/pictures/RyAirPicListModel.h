#pragma once
#include "RyAirPicRecord.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>

// Pictures of one grid of the pictures page with the check marks; the
// selection keeps copies of the checked rows in the order they were checked.
// GUI thread only.
class RyAirPicListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit RyAirPicListModel(QObject* parent = nullptr);
    ~RyAirPicListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display role only: a RyAirPicRecord* to the row's record.
    QVariant data(const QModelIndex& index, int role) const override;

    // A picture already in the selection comes up checked.
    void appendPicture(std::unique_ptr<RyAirPicRecord> record);
    // Removes every row and empties the selection.
    void clearRows();
    void toggleCheck(int row);
    int selectedCount() const;
    // In the order the pictures were checked.
    QStringList selectedPaths() const;
    QMap<QString, QString> selectedNames() const;
    RyAirPicRecord recordAt(int row) const;
    // The thumbnail of path was written (or could not be): its rows draw.
    void thumbnailDone(const QString& path);
    // Removes every row of path, and path from the selection.
    void removePicture(const QString& path);
    // Leaves at most keep rows: rows for which gone holds go first, then
    // the oldest (the first rows); the rest keep their order. A path left
    // without rows leaves the selection. The number of rows removed.
    int trimTo(int keep, const std::function<bool(const RyAirPicRecord&)>& gone);
    // The rows that senderId sent.
    int rowsOf(const QString& senderId) const;
    // Whether a row of path still waits for its thumbnail.
    bool waitsForThumbnail(const QString& path) const { return m_pendingRows.value(path) > 0; }

private:
    QList<RyAirPicRecord*> m_rows;
    QList<RyAirPicRecord> m_selection;
    // How many rows of each path wait for their thumbnail, so that a
    // written thumbnail looks only for those (newest first) and not
    // through every row of a long grid.
    QHash<QString, int> m_pendingRows;
};
