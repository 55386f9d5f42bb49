#include "node/SWSendRule.h"

std::shared_ptr<CNetSendRule> MakeSendRule(const CNetPkgIdx& idx)
{
    auto rule = std::make_shared<CNetSendRule>();
    rule->Flag = idx.Flag;
    rule->Sequence = idx.Sequence;
    rule->PacketTime = idx.SendTime;
    rule->Retry = false;
    rule->Ack = false;
    rule->Sent = false;
    rule->AckTimeoutMsec = 0;
    rule->LastSendMsec = 0;
    rule->RetryIntervalMsec = 100;
    rule->RetryCount = 0;
    rule->RetryMax = 5;
    return rule;
}
