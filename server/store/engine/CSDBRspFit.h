#pragma once
// Cuts the list of an answer to what fits into one packet of at most 4096
// bytes, keeping the list's order and its first elements: a peer drops a
// longer packet, and an answer it never gets helps nobody.

#include "sig/CSigRecords.h"

#include <memory>

class CSDBRspFit
{
public:
    static void Fit(const std::shared_ptr<CSigMsgObtainRsp>& rsp);
    static void Fit(const std::shared_ptr<CSigLUserInfoRsp>& rsp);
    static void Fit(const std::shared_ptr<CSigLUserListRsp>& rsp);
    static void Fit(const std::shared_ptr<CSigLUserSearchRsp>& rsp);
    static void Fit(const std::shared_ptr<CSigGUserInfoRsp>& rsp);
    static void Fit(const std::shared_ptr<CSigGUserListRsp>& rsp);
    static void Fit(const std::shared_ptr<CSigGUserSearchRsp>& rsp);
    static void Fit(const std::shared_ptr<CSigGStreamListRsp>& rsp);
};
