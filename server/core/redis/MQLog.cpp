#include "redis/MQLog.h"

#include <memory>

#include "log/CDLogOpt.h"
#include "log/CDbgLog.h"

int LogMQ(uint32_t tag, const char* text, const std::string& channel)
{
    if (!CDLogOpt::Instance()->IsOn(tag, DLLV_DEBUG))
        return -1;
    auto rec = std::make_shared<CDbgLog>();
    rec->Tag = tag;
    rec->Level = DLLV_DEBUG;
    rec->Code = 0;
    rec->Text = text;
    rec->ChName = channel;
    return CDLogOpt::Instance()->Write(rec);
}
