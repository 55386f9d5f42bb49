#pragma once
// An engine loop that serves stream connections through a connection
// manager (a CLoopConnTable) and, with OwnCache, frames their bytes with its
// own packet cache. Keeps both parts' pointers under m_stateMtx: the owner
// reaches them from any thread.
#include <event2/event.h>
#include <memory>
#include <mutex>

#include "base/CZDataBuf.h"
#include "cache/CSvrNetCache.h"
#include "engine/CEngineLoop.h"
#include "log/CDLogOpt.h"
#include "net/CNetCacheCb.h"
#include "net/CNetCacheConf.h"
#include "net/CNetConn.h"

template <class TConnMgr, class TConn>
class CStreamEngine : public CEngineLoop {
public:
    std::shared_ptr<CSvrNetCache> GetCache()
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        return m_cache;
    }

    std::shared_ptr<TConnMgr> GetConnMgr()
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        return m_connMgr;
    }

protected:
    using CEngineLoop::CEngineLoop;

    // On the loop's base: the packet cache (with ownCache) and the
    // connection manager, published before the manager starts; 0, or -1
    // after logging which part failed.
    template <class TMgrCb>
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
        {
            std::lock_guard<std::mutex> lock(m_stateMtx);
            m_cache = cache;
            m_connMgr = mgr;
        }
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
        mgr.swap(m_connMgr);
        cache.swap(m_cache);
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
        if (ownCache) {
            std::shared_ptr<CSvrNetCache> cache = GetCache();
            if (!cache)
                return -1;
            if (cache->RecvData(shared, buf) < 0) {
                mgr->Disconnect(shared->GetConnId(), true);
                return -1;
            }
            return 0;
        }
        return toOwner(shared);
    }

private:
    std::shared_ptr<CSvrNetCache> m_cache;
    std::shared_ptr<TConnMgr> m_connMgr;
};
