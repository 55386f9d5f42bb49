#pragma once
// Where the members of each group are served: which group module holds
// which member. A group starts in its home module (its id's key sum) and
// stays whole there while it is small, so each of its messages wakes one
// module; once a module serves Share members of a group, newcomers go to
// the next module with room, so a large group's sends are spread over
// several workers. A member stays where it was placed until it leaves.
//
// Every new placement is numbered (1, 2, ...). A member that leaves and
// comes back may be placed in another module while a group message routed
// before it moved is still being handed to the modules one by one; the
// number lets the modules give such a message only to members placed
// before it was routed, so that nobody gets it from both modules (see
// CSGroup).
//
// Called from every user module's thread (arrivals, departures) and every
// network thread (which modules a group message goes to).
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CSGPlacement
{
public:
    CSGPlacement(uint32_t modCount, uint32_t share);

    // The module a member's arrival goes to and the number of its
    // placement; added is true when the member was not placed before. -1
    // for an empty group id or no modules.
    int Join(const std::string& groupId, const std::string& userId, uint32_t& index, uint64_t& seq, bool& added);
    // Takes back a Join that added the member (its arrival was refused).
    void Unjoin(const std::string& groupId, const std::string& userId);
    // The module a member's departure goes to: where it was placed, and the
    // placement ends; the group's home for a member never placed. -1 for an
    // empty group id or no modules.
    int Leave(const std::string& groupId, const std::string& userId, uint32_t& index);
    // The modules serving members of the group, in index order, and the
    // number of the latest placement of any group (seq may be null).
    void Modules(const std::string& groupId, std::vector<uint32_t>& out, uint64_t* seq = nullptr) const;
    // Forgets every placement (the modules were released).
    void Clear();

private:
    struct Member {
        uint32_t Index;
        uint64_t Seq;
    };
    struct Group {
        std::unordered_map<std::string, Member> Members;
        std::vector<uint32_t> Counts;  // members per module
    };

    uint32_t Choose(const Group& g, uint32_t home) const;
    void Remove(std::unordered_map<std::string, Group>::iterator git, const std::string& userId);

    const uint32_t m_modCount;
    const uint32_t m_share;
    mutable std::shared_mutex m_mtx;
    std::unordered_map<std::string, Group> m_groups;
    // The number of the latest placement (m_mtx).
    uint64_t m_seq = 0;
};
