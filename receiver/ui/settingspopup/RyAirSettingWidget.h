#pragma once
#include <QWidget>

class QComboBox;

namespace Ui {
class RyAirSettingWidget;
}

// The settings popup under the main window's setting button: start with the
// system, refresh period of the connection code, size of the floating code
// window, and the way to the about page. It stores nothing: every choice
// leaves as a signal.
class RyAirSettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit RyAirSettingWidget(QWidget* parent = nullptr);
    ~RyAirSettingWidget() override;

    // Selects the size entry with this key ("big", "small", "close") and
    // reports it as if chosen; an unknown key does nothing.
    void setCodeWidgetSize(const QString& flag);
    // Selects the period entry of these minutes; reports nothing.
    void setUpdateTime(int minute);
    // Sets the switch; a change is reported like a click.
    void setSelfStart(bool on);

signals:
    void aboutClicked();
    void updateConnectCode(int minute);
    void selfStart(bool isStart);
    void codeWidgetSizeChanged(bool isMax, const QString& flag, bool isClose);

private slots:
    void on_aboutBtn_clicked();
    void on_timeComboBox_activated(int index);
    void on_checkBox_stateChanged(int arg1);
    void on_sizeComboBox_activated(int index);

private:
    void setUpList(QComboBox* combo, const QStringList& texts, const QVariantList& values);
    void emitSize(const QString& key);

    Ui::RyAirSettingWidget* ui;
};
