#include "engine/CSDBRspFit.h"

#include "net/CNetPkgIdx.h"
#include "sig/CSigPkg.h"
#include "sig/PacketHeader.h"

#include <vector>

namespace
{
template <class Rsp>
using BuildFn = int (CSigPkg::*)(CNetPkgIdx&, const std::shared_ptr<Rsp>&, CZDataBufPtr&);

template <class Rsp>
bool Fits(const std::shared_ptr<Rsp>& rsp, BuildFn<Rsp> build)
{
    CNetPkgIdx idx;
    // Fixed identity: the size does not depend on it, and no sequence
    // number is drawn.
    idx.Sequence = 1;
    idx.SendTime = 1;
    CZDataBufPtr pkg;
    return (CSigPkg::GetInstance()->*build)(idx, rsp, pkg) == 0;
}

template <class Rsp, class Elem>
void FitList(const std::shared_ptr<Rsp>& rsp, std::list<std::shared_ptr<Elem>>& list, BuildFn<Rsp> build)
{
    if (!rsp || list.empty() || Fits(rsp, build))
        return;
    // Every element takes at least two bytes, so no more than this can fit.
    const size_t most = SIG_PKG_MAX_LEN / 2;
    std::vector<std::shared_ptr<Elem>> all(list.begin(), list.end());
    if (all.size() > most)
        all.resize(most);
    // lo elements fit, hi do not (all of them did not, or they are too many).
    size_t lo = 0;
    size_t hi = all.size() + 1;
    while (hi - lo > 1)
    {
        const size_t mid = lo + (hi - lo) / 2;
        list.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(mid));
        if (Fits(rsp, build))
            lo = mid;
        else
            hi = mid;
    }
    list.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(lo));
}
} // namespace

void CSDBRspFit::Fit(const std::shared_ptr<CSigMsgObtainRsp>& rsp)
{
    if (rsp)
        FitList(rsp, rsp->MsgInfo, &CSigPkg::BuildMsgObtainRsp);
}

void CSDBRspFit::Fit(const std::shared_ptr<CSigLUserInfoRsp>& rsp)
{
    if (rsp)
        FitList(rsp, rsp->LUserInfo, &CSigPkg::BuildLUserInfoRsp);
}

void CSDBRspFit::Fit(const std::shared_ptr<CSigLUserListRsp>& rsp)
{
    if (rsp)
        FitList(rsp, rsp->LUserInfo, &CSigPkg::BuildLUserListRsp);
}

void CSDBRspFit::Fit(const std::shared_ptr<CSigLUserSearchRsp>& rsp)
{
    if (rsp)
        FitList(rsp, rsp->LUserInfo, &CSigPkg::BuildLUserSearchRsp);
}

void CSDBRspFit::Fit(const std::shared_ptr<CSigGUserInfoRsp>& rsp)
{
    if (rsp)
        FitList(rsp, rsp->GUserInfo, &CSigPkg::BuildGUserInfoRsp);
}

void CSDBRspFit::Fit(const std::shared_ptr<CSigGUserListRsp>& rsp)
{
    if (rsp)
        FitList(rsp, rsp->GUserInfo, &CSigPkg::BuildGUserListRsp);
}

void CSDBRspFit::Fit(const std::shared_ptr<CSigGUserSearchRsp>& rsp)
{
    if (rsp)
        FitList(rsp, rsp->GUserInfo, &CSigPkg::BuildGUserSearchRsp);
}

void CSDBRspFit::Fit(const std::shared_ptr<CSigGStreamListRsp>& rsp)
{
    if (rsp)
        FitList(rsp, rsp->GStreamInfo, &CSigPkg::BuildGStreamListRsp);
}
