#include "server/ProtobufLogRoute.h"

#include <google/protobuf/stubs/logging.h>

#include "base/ZTime.h"
#include "log/CDLogOpt.h"
#include "server/CRateGate.h"

namespace protolog {

namespace {

CRateGate& Gate()
{
    static CRateGate gate(kLinesPerSecond, 1000, [] { return static_cast<int64_t>(GetSteadyMs()); });
    return gate;
}

void Handler(google::protobuf::LogLevel level, const char*, int, const std::string& message)
{
    const uint32_t lv = level >= google::protobuf::LOGLEVEL_ERROR ? DLLV_ERROR : DLLV_WARN;
    if (!CDLogOpt::Instance()->IsOn(DLTAG_SYSTEM, lv))
        return;
    uint64_t dropped = 0;
    if (!Gate().Pass(dropped))
        return;
    CDLogOpt::Instance()->Log(DLTAG_SYSTEM, lv, -1, LineText(message, dropped));
}

}  // namespace

std::string LineText(const std::string& message, uint64_t dropped)
{
    std::string text = "Protobuf: " + message;
    if (dropped != 0)
        text += " (" + std::to_string(dropped) + " earlier lines not logged)";
    return text;
}

void Install()
{
    google::protobuf::SetLogHandler(&Handler);
}

}  // namespace protolog
