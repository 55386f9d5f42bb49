#pragma once
#include <QDialog>

namespace Ui {
class RyMessageDialog;
}

// The receiver's modal question box: a title, a wrapped text, OK and cancel,
// optionally a close button. Its result is 1 for OK and 0 otherwise.
class RyMessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit RyMessageDialog(QWidget* parent = nullptr);
    ~RyMessageDialog() override;

    // Asks modally without placing the box.
    static int showMessage(const QString& text, const QString& title, bool showCancel, bool showClose);
    // Asks modally, the box centred on the parent.
    static int showMessage(const QString& text, const QString& title, QWidget* parent, bool showCancel,
                           bool showClose);

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_closeBtn_clicked();

private:
    Ui::RyMessageDialog* ui;
};
