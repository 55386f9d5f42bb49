#pragma once
// The group engine: a fixed number of group modules. Group data goes to
// every module (marked with the modules known to hold its group); a user's
// membership nodes go to the module of the user's id, so each module holds,
// for every group, the members that route to it.
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "gengine/CSGEMod.h"
#include "gengine/CSGEModCb.h"
#include "gengine/CSGEngineCb.h"
#include "gengine/CSGEngineConf.h"
#include "work/CSWModSet.h"

class CSGEngine : public CSGEModCb
{
public:
    CSGEngine(CSGEngineCb* cb, uint32_t modCount, bool threaded);
    ~CSGEngine() override;

    CSGEngine(const CSGEngine&) = delete;
    CSGEngine& operator=(const CSGEngine&) = delete;

    int Init();
    int Start();
    // Stops every module in index order.
    void Stop();
    // Drops queued nodes and releases the modules (their workers must be
    // stopped).
    void Uninit();

    int PushNode(CSWNodePtr& node);
    void LogNode(const CSWNodePtr& node);

    // Whether any module still holds the group.
    bool HasGroup(const std::string& groupId);
    // The modules that have reported the group there and not its end, one
    // bit per index (indexes below 64).
    uint64_t Holders(const std::string& groupId) const;
    CSGEModPtr GetMod(uint32_t index);
    std::map<uint32_t, CSGEModPtr> GetMods() const { return m_mods.All(); }
    uint32_t GetModCount() const { return m_modCount; }

    void OnGroupGone(CSGEMod* src, const std::string& groupId) override;
    void OnGroupExist(CSGEMod* src, const std::string& groupId) override;
    int OnSendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                     std::shared_ptr<CNetSendRule>& rule) override;

private:
    CSGEngineCb* m_cb;
    const uint32_t m_modCount;
    const bool m_threaded;
    CSWModSet<CSGEMod> m_mods;
    // Who holds each group, kept from the modules' reports, so that a
    // group message is judged with one look-up rather than one per module.
    mutable std::shared_mutex m_holdersMtx;
    std::unordered_map<std::string, uint64_t> m_holders;
};

using CSGEnginePtr = std::shared_ptr<CSGEngine>;
