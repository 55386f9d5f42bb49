#pragma once
// The receiver's background update check at start: one update-check
// request to the update service, whose answer is written to update.ini and
// then tells the about page whether an update exists.
#include "RyUpdateOptions.h"

#include <QObject>
#include <QString>

class UpdateMain;

class RyUpdateCheck : public QObject {
    Q_OBJECT
public:
    // What the receiver tells the update service about itself.
    static constexpr const char* kProductId = "12";
    static constexpr int kVersionCode = 2;
    // The version the about page shows.
    static constexpr const char* kShownVersion = "1.0.1";

    explicit RyUpdateCheck(RyUpdateOptions options, QObject* parent = nullptr);
    ~RyUpdateCheck() override;

    // Sends one check; the answer arrives as updateInfoChanged.
    void checkForUpdate();
    // The last answer found an update (false until one came).
    bool hasUpdate() const { return m_hasUpdate; }
    UpdateMain* updateMain() const { return m_main; }

signals:
    // For the main window's setUpdateInfo.
    void updateInfoChanged(bool hasUpdate, QString version);

private:
    void onUpdateInfo();

    RyUpdateOptions m_options;
    UpdateMain* m_main = nullptr;
    bool m_hasUpdate = false;
};
