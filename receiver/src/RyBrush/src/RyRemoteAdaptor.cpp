#include "RyRemoteAdaptor.h"

#include "RyBoardActions.h"
#include "ryboard.pb.h"

#include <QDateTime>
#include <chrono>

namespace {
void sleepOnePass()
{
    // sleep_for measures on the steady clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
}
} // namespace

RyRemoteAdaptor::RyRemoteAdaptor(QObject* parent)
    : RyRemoteAdaptor(Pacer(), parent)
{
}

RyRemoteAdaptor::RyRemoteAdaptor(Pacer pacer, QObject* parent)
    : QObject(parent)
    , m_pacer(pacer ? std::move(pacer) : Pacer(sleepOnePass))
    , m_senderId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_running = true;
    m_worker = std::thread([this] { run(); });
}

RyRemoteAdaptor::~RyRemoteAdaptor()
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_running = false;
    }
    m_queued.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void RyRemoteAdaptor::setBoardSize(int width, int height)
{
    m_boardWidth = width;
    m_boardHeight = height;
}

void RyRemoteAdaptor::addAction(QUuid uuid, int actiontype, QJsonObject json)
{
    auto action = RyBoardActions::makeAction(uuid, actiontype, json, m_boardWidth, m_boardHeight,
                                             QDateTime::currentMSecsSinceEpoch());
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.push_back(std::move(action));
    }
    m_queued.notify_one();
}

int RyRemoteAdaptor::queuedActions() const
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return int(m_queue.size());
}

void RyRemoteAdaptor::run()
{
    const std::string sender = m_senderId.toStdString();
    while (m_running) {
        std::list<std::unique_ptr<ryboard::OneAction>> taken;
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            taken.swap(m_queue);
        }
        if (!taken.empty()) {
            ryboard::Actions batch;
            batch.set_senderid(sender);
            batch.mutable_data()->Reserve(static_cast<int>(taken.size()));
            for (auto& action : taken)
                batch.mutable_data()->AddAllocated(action.release());
            std::string bytes;
            if (batch.SerializeToString(&bytes))
                emit sendData(QByteArray::fromStdString(bytes));
        }
        m_pacer();
        // Nothing came during the pass: no pass is due until something does.
        std::unique_lock<std::mutex> lock(m_queueLock);
        m_queued.wait(lock, [this] { return !m_queue.empty() || !m_running; });
    }
}
