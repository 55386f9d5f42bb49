#pragma once
#include <QPixmap>
#include <QWidget>

class QLabel;
class QMovie;
class QPushButton;

// One cell of the slide show: the picture fitted and centred, turned in
// 90 degree steps, with the sender's name. GIF files play; every other picture
// is read again from its file at each paint, no bigger than the cell needs.
class RyAirPicItem : public QWidget {
    Q_OBJECT
public:
    explicit RyAirPicItem(QWidget* parent = nullptr);
    ~RyAirPicItem() override;

    void setPixPath(const QString& path);
    void setName(const QString& name);

    QString path() const { return m_path; }
    int angle() const { return m_angle; }
    QString name() const;

public slots:
    void on_rotationBtn_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildForm();

    QPixmap m_frame;
    int m_angle = 0;
    QString m_path;
    int m_devicePixelRatio = 1;
    QMovie* m_movie = nullptr;
    QString m_name;
    // The room the name keeps clear on each side of its label.
    static constexpr int kNameMargin = 6;
    QLabel* m_nameLabel = nullptr;
    QPushButton* m_rotationBtn = nullptr;
};
