#pragma once
#include "HttpResultInfo.h"

#include <QWidget>

namespace Ui {
class RyAirAboutWidget;
}

// The about page: version and build date, the update button with its red
// badge, and the feedback form posted to the cloud gateway.
class RyAirAboutWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxFeedbackLength = 120;
    static constexpr int kMinFeedbackLength = 5;

    explicit RyAirAboutWidget(QWidget* parent = nullptr);
    ~RyAirAboutWidget() override;

    // Version line and update badge; the update button acts on hasUpdate.
    void setUpdateInfo(bool hasUpdate, const QString& version);
    // Whether an update service is set up at all; without one the update
    // button says so instead of speaking of a service that was not asked.
    void setUpdateServiceSet(bool set) { m_updateServiceSet = set; }
    // How an update check ended.
    enum class CheckResult { Answered, Refused, Unreachable };
    // The end of an update check: after the update button asked for one,
    // a toast says what came of it (or, when it found an update, the
    // update is asked for); a check nobody asked for here shows nothing.
    void showCheckResult(CheckResult result);

    // The compiler's build date ("Mmm dd yyyy", day padded with a blank) as
    // "yyyy/MM/dd", and its time as "hh:mm:ss".
    static QString buildDateText(const QString& compilerDate);
    static QString buildTimeText(const QString& compilerTime);

    // The feedback object as posted (keys sorted when written).
    QJsonObject feedbackObject() const;

signals:
    void backHome();
    void updateProgram();
    // The update button asks the update service again.
    void checkForUpdate();

private slots:
    void on_backBtn_clicked();
    void on_backBtnText_clicked();
    void on_numLineEdit_textChanged(const QString& text);
    void on_submitBtn_clicked();
    void on_textEdit_textChanged();
    void on_updateBtn_clicked();

private:
    void onFeedbackResult(const HttpResultInfo& result);
    void updateSubmitState();

    Ui::RyAirAboutWidget* ui;
    bool m_hasUpdate = false;
    bool m_updateServiceSet = true;
    bool m_checkAsked = false;
    QString m_buildDate;
    QString m_buildTime;
};
