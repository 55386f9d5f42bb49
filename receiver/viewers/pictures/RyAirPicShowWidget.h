#pragma once
#include <QMap>
#include <QStringList>
#include <QWidget>

class QAction;
class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;
class RyAirPicItem;

// The full-screen slide show of the checked pictures: one, two or four per
// page in a grid, previous and next buttons, the position as "shown/total",
// a menu for the number per page and an exit button. Cells are kept per
// path (their angle and running GIF survive paging) until the show is left.
class RyAirPicShowWidget : public QWidget {
    Q_OBJECT
public:
    // The width of the grey band left and right of the pictures, where the
    // previous and next buttons stand: 20 px, the button's 50, 20 px.
    static constexpr int kButtonGutter = 90;

    explicit RyAirPicShowWidget(QWidget* parent = nullptr);
    ~RyAirPicShowWidget() override;

    void setPictures(const QStringList& pictures);
    void setNames(const QMap<QString, QString>& names);

    // Sets the number per page as the mode menu does (1, 2 or 4).
    void choosePerPage(int perPage);

    int perPage() const { return m_perPage; }
    int page() const { return m_page; }
    int shownEnd() const { return m_shownEnd; }
    QString pageText() const;
    QPushButton* previousButton() const { return m_preBtn; }
    QPushButton* nextButton() const { return m_nextBtn; }
    QMenu* modeMenu() const { return m_menu; }
    // The cells on the current page, in grid order.
    QList<RyAirPicItem*> pageCells() const;
    QGridLayout* grid() const { return m_grid; }

public slots:
    void on_cancelBtn_clicked();
    void on_showmodelBtn_clicked();
    void preBtnClicked();
    void nextBtnClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildForm();
    void refresh();
    void placeButtons();

    QPushButton* m_preBtn = nullptr;
    QPushButton* m_nextBtn = nullptr;
    QStringList m_pictures;
    QMenu* m_menu = nullptr;
    int m_perPage = 1;
    int m_shownEnd = 0;
    int m_page = 1;
    QMap<QString, RyAirPicItem*> m_cells;
    QMap<QString, QString> m_names;

    QGridLayout* m_grid = nullptr;
    QLabel* m_pageLabel = nullptr;
};
