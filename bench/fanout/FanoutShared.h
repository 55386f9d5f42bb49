#pragma once
// What the main thread and the worker threads of a fan-out run share, and
// one client connection of the run.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "FanoutOptions.h"

enum class EFanoutPhase : int { Setup, Send, Stop };

struct FanoutShared {
    FanoutShared(const FanoutOptions& o, int groups)
        : Opts(o), GroupReady(new std::atomic<int>[static_cast<size_t>(groups)]), Groups(groups)
    {
        for (int i = 0; i < groups; ++i)
            GroupReady[i] = 0;
        ConnectTokens = o.ConnectWindow;
    }

    const FanoutOptions& Opts;
    sockaddr_in Broker{};
    std::atomic<int> Phase{static_cast<int>(EFanoutPhase::Setup)};
    // Steady-clock times (ns) of the send phase, set before Phase becomes Send.
    std::atomic<int64_t> SendStartNs{0}, MeasureStartNs{0}, MeasureEndNs{0};
    std::unique_ptr<std::atomic<int>[]> GroupReady;  // subscribed members, per group
    int Groups;
    std::atomic<int> ConnectTokens{0};
};

enum class EFanoutClientState { Waiting, Connecting, Subscribing, Ready, Closed };

struct FanoutClient {
    uint32_t Index = 0;
    uint32_t GroupIdx = 0;
    std::string Topic;  // MQTT topic or NATS subject of its group
    EFanoutClientState State = EFanoutClientState::Waiting;
    int Fd = -1;
    bool HoldsToken = false;
    bool WantWrite = false;
    int64_t SetupStartNs = 0;
    uint32_t Seq = 0;
    std::string In;   // bytes not parsed yet
    std::string Out;  // bytes the socket did not take yet
};

// The payload of every message: who sent it, to which group, when.
struct FanoutStamp {
    static constexpr uint32_t kMagic = 0x46414E4F;  // "FANO"
    uint32_t Magic = kMagic;
    uint32_t Group = 0;
    uint32_t Sender = 0;
    uint32_t Seq = 0;
    uint64_t SentNs = 0;
};
static_assert(sizeof(FanoutStamp) == 24, "stamp layout");
