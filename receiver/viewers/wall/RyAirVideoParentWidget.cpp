#include "RyAirVideoParentWidget.h"

#include "RyVideoItem.h"

#include <QVBoxLayout>

RyAirVideoParentWidget::RyAirVideoParentWidget(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void RyAirVideoParentWidget::setChild(RyVideoItem* cell)
{
    m_child = cell;
    if (cell->parentWidget() != this)
        cell->setParent(this);
    m_layout->addWidget(cell);
    cell->show();
}

void RyAirVideoParentWidget::removeChild(RyVideoItem* cell)
{
    m_layout->removeWidget(cell);
}
