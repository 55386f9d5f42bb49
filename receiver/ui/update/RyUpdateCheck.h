#pragma once
// The receiver's update check: one update-check request to the update
// service at start, and again when the user asks; the answer is written to
// update.ini and then tells the about page whether an update exists, and
// how each check ended.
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

    // How a check ended (the update controller's outcome).
    enum class Result { Answered, Refused, Unreachable };
    Q_ENUM(Result)

    // Sends one check; the answer arrives as updateInfoChanged, and its end
    // as checkEnded. While one waits for its reply no other is sent: its
    // end answers both. Without an update service nothing is sent.
    void checkForUpdate();
    // A check waits for its reply.
    bool isChecking() const;
    // The last answer found an update (false until one came).
    bool hasUpdate() const { return m_hasUpdate; }
    UpdateMain* updateMain() const { return m_main; }

signals:
    // For the main window's setUpdateInfo.
    void updateInfoChanged(bool hasUpdate, QString version);
    // After each check's end (after updateInfoChanged when it answered).
    void checkEnded(RyUpdateCheck::Result result);

private:
    void onUpdateInfo();
    void onCheckState();

    RyUpdateOptions m_options;
    UpdateMain* m_main = nullptr;
    bool m_hasUpdate = false;
};
