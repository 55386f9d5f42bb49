#pragma once
// The server's logger: the base tags plus the network, packet, work and
// Redis tags, and the keys a CDbgLog adds to a line by its tag.
#include "log/CDLogOpt.h"

class CDbgLogMod : public CDLogOpt {
public:
    CDbgLogMod() = default;
    ~CDbgLogMod() override;

    int Start(const CDLogBase& base) override;
    void Stop() override;
    void InitTags(CDLTagTable& tags) override;
    void AddRecordFields(Json::Value& line, const std::shared_ptr<CDLog>& record) override;
};
