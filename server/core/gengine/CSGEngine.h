#pragma once
// The group engine: a fixed number of group modules. Each member of a group
// is served by the module the placement gives it (CSGPlacement): a small
// group lives whole in its home module, a large one in as few modules as
// keep each module's share bounded. A member's arrival and departure go to
// its module, group data to the modules serving the group, and a member's
// connections come and go in every module, since a user's groups may live
// in several. A group message thus wakes one module, or a few, and a
// module that falls behind holds back only the groups it serves.
//
// A group message is routed once (the modules serving the group, and the
// placement count at that moment) and handed to those modules one by one.
// A member may leave and be placed anew in another module in between; each
// module gives the message only to members placed before it was routed, so
// a member gets it at most once, and every member present over the whole
// hand-over gets it exactly once: its arrival is queued in its module
// before the message, its departure after it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gengine/CSGEMod.h"
#include "gengine/CSGEModCb.h"
#include "gengine/CSGEngineCb.h"
#include "gengine/CSGEngineConf.h"
#include "gengine/CSGPlacement.h"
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
    // stopped), and with them every member's placement.
    void Uninit();

    int PushNode(CSWNodePtr& node);
    void LogNode(const CSWNodePtr& node);

    // Whether any module still holds the group.
    bool HasGroup(const std::string& groupId);
    // The modules serving members of the group, one bit per index (indexes
    // below 64): what group data for it pushed now is marked with.
    uint64_t ServingMods(const std::string& groupId) const;
    CSGEModPtr GetMod(uint32_t index);
    std::map<uint32_t, CSGEModPtr> GetMods() const { return m_mods.All(); }
    uint32_t GetModCount() const { return m_modCount; }

    void OnGroupGone(CSGEMod* src, const std::string& groupId) override;
    void OnGroupExist(CSGEMod* src, const std::string& groupId) override;
    int OnSendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                     std::shared_ptr<CNetSendRule>& rule) override;

    // Members of one group a module serves before newcomers go to the next.
    static constexpr uint32_t kGroupShare = 16;

private:
    static uint64_t Mask(const std::vector<uint32_t>& mods);

    CSGEngineCb* m_cb;
    const uint32_t m_modCount;
    const bool m_threaded;
    CSWModSet<CSGEMod> m_mods;
    CSGPlacement m_placement;
    // Held around every report of a group gone or present. A module reports
    // after changing its table, so whoever acts on a report (the server:
    // unsubscribe only when no module holds the group) sees every table as
    // it was when the report was made, and reports from different modules
    // reach it in that same order: an unsubscribe decided on an empty
    // engine cannot land after the subscribe of a module that gained the
    // group meanwhile.
    std::mutex m_reportMtx;
};

using CSGEnginePtr = std::shared_ptr<CSGEngine>;
