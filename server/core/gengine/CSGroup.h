#pragma once
// One group as one group module holds it: the members placed with that
// module, each with the number of its placement (CSGPlacement). The members
// are the user modules' own user objects.
//
// A fan-out goes to the group's audience: its members less those found
// silent, whose group connections have all closed (and can take no packet
// again) while their departures are still queued behind it. A member is
// silent from the fan-out that found it so until it leaves, is added again
// or gets a group connection here; every way a new connection reaches a
// member's group connections for this group passes through one of those,
// served by the module that holds it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "user/CSUserMgr.h"

class CSGroup
{
public:
    explicit CSGroup(std::string groupId) : GroupId(std::move(groupId)) {}
    virtual ~CSGroup() = default;

    CSGroup(const CSGroup&) = delete;
    CSGroup& operator=(const CSGroup&) = delete;

    // Adds the connection to the member's group connections; -1 when the
    // user is not a member.
    int AddUserConn(const std::string& userId, CSUConnPtr& conn);
    // Erases the connection from the member's group connections.
    void DelUserConn(const std::string& userId, uint64_t connId);

    // Adds the member placed at seq (0: placed before anything was
    // routed); a member already held keeps its number.
    int AddMember(const CSUserPtr& user, uint64_t seq);
    void DelMember(const std::string& userId);
    // Whether group data routed at seq is for every member held (no member
    // was placed after it was routed); 0 is data not routed by the engine,
    // for everyone.
    bool AllPlacedBy(uint64_t seq) const { return seq == 0 || m_newest.load(std::memory_order_relaxed) <= seq; }
    // The members placed by seq into out (cleared first).
    void MembersPlacedBy(uint64_t seq, std::vector<CSUserPtr>& out);
    // The same, less the silent members.
    void AudiencePlacedBy(uint64_t seq, std::vector<CSUserPtr>& out);
    // Leaves the member out of fan-outs (see above); nothing for a user
    // who is not a member.
    void MarkSilent(const std::string& userId);
    bool IsSilent(const std::string& userId);

    const std::string GroupId;
    CSUserMgr Members;

private:
    // Back into the audience (the member changed).
    void Unsilence(const std::string& userId);
    // Keeps only the members placed by seq.
    void KeepPlacedBy(uint64_t seq, std::vector<CSUserPtr>& out);

    // The audience, rebuilt from Members after a change of the members or
    // of who is silent (m_audMtx).
    std::mutex m_audMtx;
    std::vector<CSUserPtr> m_audience;
    bool m_audStale = true;
    std::unordered_set<std::string> m_silent;

    std::mutex m_seqMtx;
    std::unordered_map<std::string, uint64_t> m_seqs;
    // The highest number in m_seqs since the group was made.
    std::atomic<uint64_t> m_newest{0};
};

using CSGroupPtr = std::shared_ptr<CSGroup>;
