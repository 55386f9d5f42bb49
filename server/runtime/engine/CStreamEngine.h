#pragma once
// An engine loop that serves stream connections through a connection
// manager (a CLoopConnTable) and, with OwnCache, frames their bytes with its
// own packet cache. Publishes both parts to other threads (CPublished):
// the owner and every worker reach them from any thread. It may have helper loops (CHelperLoop) of
// its own: accepted connections are then handed in turn to this loop and
// to each helper loop, each connection to one for its whole life. TMgrCb is
// what the connection manager reports to.
#include <cstdint>
#include <event2/event.h>
#include <memory>
#include <mutex>
#include <vector>

#include "base/CZDataBuf.h"
#include "cache/CSvrNetCache.h"
#include "engine/CEngineLoop.h"
#include "engine/CHelperLoop.h"
#include "engine/CPublished.h"
#include "log/CDLogOpt.h"
#include "net/CNetCacheCb.h"
#include "net/CNetCacheConf.h"
#include "net/CNetConn.h"

template <class TConnMgr, class TConn, class TMgrCb>
class CStreamEngine : public CEngineLoop {
public:
    using HelperLoop = CHelperLoop<TConnMgr, TConn, TMgrCb>;

    std::shared_ptr<CSvrNetCache> GetCache() { return m_cache.Get(); }
    // The same for a hot path (see CPublished::GetInPass).
    CSvrNetCache* GetCacheInPass(std::shared_ptr<CSvrNetCache>& keep) { return m_cache.GetInPass(keep); }

    std::shared_ptr<TConnMgr> GetConnMgr() { return m_connMgr.Get(); }

    // Connections of every loop (any thread).
    size_t ConnCount()
    {
        std::shared_ptr<TConnMgr> mgr = GetConnMgr();
        size_t n = mgr ? mgr->Count() : 0;
        std::vector<std::shared_ptr<HelperLoop>> loops;
        {
            std::lock_guard<std::mutex> lock(m_stateMtx);
            loops = m_loops;
        }
        for (auto& loop : loops) {
            std::shared_ptr<TConnMgr> m = loop->GetConnMgr();
            if (m)
                n += m->Count();
        }
        return n;
    }

protected:
    using CEngineLoop::CEngineLoop;

    // On the loop's base: the packet cache (with ownCache) and the
    // connection manager, published before the manager starts; 0, or -1
    // after logging which part failed.
    int CreateCacheAndMgr(bool ownCache, CNetCacheCb* cacheCb, const CNetCacheConf& cacheConf, TMgrCb* mgrCb,
                          uint32_t activeTimeoutMs)
    {
        std::shared_ptr<CSvrNetCache> cache;
        if (ownCache) {
            cache = std::make_shared<CSvrNetCache>(cacheCb, cacheConf, m_base);
            if (cache->Init() < 0 || cache->Start() < 0) {
                LogError(Text("Create Cache Failed!"));
                return -1;
            }
        }
        auto mgr = std::make_shared<TConnMgr>(mgrCb, activeTimeoutMs, m_base);
        m_cache.Set(cache);
        m_connMgr.Set(mgr);
        if (mgr->Init() < 0) {
            LogError(Text("Create Conn Mgr Failed!"));
            return -1;
        }
        return 0;
    }

    // With m_stateMtx held: takes both parts out, so that no caller finds
    // them from here on.
    void TakeCacheAndMgrLocked(std::shared_ptr<TConnMgr>& mgr, std::shared_ptr<CSvrNetCache>& cache)
    {
        mgr = m_connMgr.Take();
        cache = m_cache.Take();
    }

    // Closes every connection without reporting it and stops the cache.
    static void ReleaseCacheAndMgr(const std::shared_ptr<TConnMgr>& mgr, const std::shared_ptr<CSvrNetCache>& cache)
    {
        if (mgr)
            mgr->Uninit();
        if (cache) {
            cache->Stop();
            cache->Clear();
        }
    }

    // With ownThread, on the loop's thread: starts loopCount - 1 helper
    // loops that report to owner and log in this engine's name; 0, or -1
    // after logging "Start Event Engine Failed!".
    int StartHelperLoops(const char* name, bool ownThread, uint32_t loopCount, typename HelperLoop::Owner* owner,
                         uint32_t activeTimeoutMs)
    {
        if (!ownThread)
            return 0;
        for (uint32_t i = 1; i < loopCount; ++i) {
            auto loop = std::make_shared<HelperLoop>(name, owner, activeTimeoutMs);
            if (loop->Start() < 0 || !loop->WaitBound(5000)) {
                LogError(Text("Start Event Engine Failed!"));
                return -1;
            }
            std::lock_guard<std::mutex> lock(m_stateMtx);
            m_loops.push_back(loop);
        }
        return 0;
    }

    // Takes the helper loops out: none is handed a connection from here on.
    // Stopping one closes its connections on its own thread as it ends.
    std::vector<std::shared_ptr<HelperLoop>> TakeHelperLoops()
    {
        std::vector<std::shared_ptr<HelperLoop>> loops;
        std::lock_guard<std::mutex> lock(m_stateMtx);
        loops.swap(m_loops);
        return loops;
    }

    // On the loop's thread: an accepted connection (args, as the manager's
    // AddConn and AdoptConn take them) goes in turn to this loop's manager
    // and to each helper loop's; 0, or -1 when it is not taken on. Where no
    // manager runs to take it, discard(args...) closes it.
    template <class TDiscard, class... TArgs>
    int HandOut(TDiscard&& discard, const TArgs&... args)
    {
        std::shared_ptr<TConnMgr> mgr = GetConnMgr();
        if (!mgr) {
            discard(args...);
            return -1;
        }
        std::shared_ptr<HelperLoop> loop;
        {
            // In turn: this loop, then each helper loop.
            std::lock_guard<std::mutex> lock(m_stateMtx);
            const size_t turn = m_nextLoop++ % (m_loops.size() + 1);
            if (turn > 0)
                loop = m_loops[turn - 1];
        }
        if (loop) {
            std::shared_ptr<TConnMgr> helperMgr = loop->GetConnMgr();
            if (!helperMgr) {
                discard(args...);
                return -1;
            }
            return helperMgr->AdoptConn(args...) >= 0 ? 0 : -1;
        }
        return mgr->AddConn(args...) >= 0 ? 0 : -1;
    }

    // Bytes a connection read: with ownCache they go to the packet cache (a
    // header the stream cannot be cut after closes the connection: the rest
    // of the stream cannot be trusted), else toOwner(shared) gets them. 0
    // for a connection no longer in the table.
    template <class TToOwner>
    int DeliverRecvData(bool ownCache, TConn* conn, std::shared_ptr<CZDataBuf>& buf, TToOwner&& toOwner)
    {
        std::shared_ptr<TConnMgr> mgr = GetConnMgr();
        if (!mgr || !conn)
            return -1;
        std::shared_ptr<TConn> shared = mgr->Find(conn->GetConnId());
        if (!shared)
            return 0;
        return PassOn(ownCache, *mgr, shared, buf, toOwner);
    }

    // The same for a connection of mgr, this loop's or a helper loop's.
    template <class TToOwner>
    int PassOn(bool ownCache, TConnMgr& mgr, std::shared_ptr<TConn>& conn, std::shared_ptr<CZDataBuf>& buf,
               TToOwner&& toOwner)
    {
        if (ownCache) {
            std::shared_ptr<CSvrNetCache> cache = GetCache();
            if (!cache)
                return -1;
            if (cache->RecvData(conn, buf) < 0) {
                mgr.Disconnect(conn->GetConnId(), true);
                return -1;
            }
            return 0;
        }
        return toOwner(conn);
    }

private:
    CPublished<CSvrNetCache> m_cache;
    CPublished<TConnMgr> m_connMgr;
    // Helper loops; made and stopped on this loop's thread.
    std::vector<std::shared_ptr<HelperLoop>> m_loops;
    size_t m_nextLoop = 0;
};
