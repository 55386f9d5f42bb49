#include "RyPresenceNotices.h"

#include "RyFloatTip.h"
#include "RyNoticeManager.h"

#include <QWidget>

#include <algorithm>

RyPresenceNotices::RyPresenceNotices(QWidget* window, Summary summary)
    : QObject(window)
    , m_manager(RyNoticeManager::of(window))
    , m_summary(std::move(summary))
{
    m_manager->addCompactor(this, [this] { fold(); });
}

void RyPresenceNotices::prune()
{
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [this](const Waiting& w) { return !w.tip || !m_manager->isWaiting(w.tip); }),
                    m_waiting.end());
}

RyFloatTip* RyPresenceNotices::announce(const QString& text, const QString& senderId, bool joined, int x, int y,
                                        QWidget* parent, int msec)
{
    if (!m_manager || !parent || RyNoticeManager::of(parent) != m_manager)
        return RyFloatTip::showTip(text, x, y, parent, msec, false);
    prune();
    // Its opposite that still waits: the room need hear of neither.
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->sender == senderId && it->joined == (joined ? 0 : 1) && it->left == (joined ? 1 : 0)) {
            m_manager->withdraw(it->tip);
            m_waiting.erase(it);
            return nullptr;
        }
    }
    auto* tip = new RyFloatTip(parent);
    tip->setTipText(text, false);
    tip->move(x - tip->width() / 2, y);
    // Known before it joins the line, so that it can be counted at once.
    m_waiting.push_back({tip, senderId, joined ? 1 : 0, joined ? 0 : 1});
    RyFloatTip* shown = m_manager->post(tip, msec);
    prune();
    return shown;
}

void RyPresenceNotices::fold()
{
    prune();
    if (m_waiting.size() < 2)
        return;
    // In the line's order: the first of them takes the others in.
    const std::vector<RyFloatTip*>& line = m_manager->waiting();
    auto place = [&line](const Waiting& w) { return std::find(line.begin(), line.end(), w.tip.data()) - line.begin(); };
    std::stable_sort(m_waiting.begin(), m_waiting.end(),
                     [&place](const Waiting& a, const Waiting& b) { return place(a) < place(b); });
    Waiting& kept = m_waiting.front();
    for (size_t i = 1; i < m_waiting.size(); ++i) {
        kept.joined += m_waiting[i].joined;
        kept.left += m_waiting[i].left;
        kept.tip->m_msec = std::max(kept.tip->m_msec, m_waiting[i].tip->m_msec);
        m_manager->withdraw(m_waiting[i].tip);
    }
    m_waiting.resize(1);
    kept.sender.clear();
    if (m_summary)
        kept.tip->retext(m_summary(kept.joined, kept.left));
}
