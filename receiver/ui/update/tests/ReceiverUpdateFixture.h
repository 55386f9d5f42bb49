#pragma once
// A scratch program folder with the maker's public key, a local update
// service on 127.0.0.1 that signs its replies with a key made at test time,
// and update controllers whose message boxes, program starts and process
// end are recorded instead of carried out.
#include "RequireTool.h"
#include "RyUpdateOptions.h"
#include "UpdateMain.h"
#include "UpdateTestKit.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonObject>
#include <QRect>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <vector>

namespace rupdtest {

struct StartCall {
    QString program;
    QStringList arguments;
    QString dir;
};

class ReceiverUpdateTest : public ::testing::Test {
public:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(!updtest::opensslPath().isEmpty(), "openssl");
        ASSERT_TRUE(prog.isValid() && keys.isValid() && server.running());
        key = updtest::makeSigningKey(keys.path());
        ASSERT_TRUE(key.ok);
        updtest::writeFile(prog.path() + "/config/update-key.pem", key.publicPem);
    }

    // Options whose controllers record instead of acting; realStart leaves
    // program starts real (the process end is always recorded).
    RyUpdateOptions options(bool realStart = false)
    {
        RyUpdateOptions o;
        o.programDir = prog.path();
        o.serviceHost = server.base();
        o.transferTimeoutMs = transferTimeoutMs;
        o.prepare = [this, realStart](UpdateMain* m) {
            m->setUi(&ui);
            m->setEndProcess([this](int code) { ends.push_back(code); });
            if (!realStart) {
                m->setStartProgram([this](const QString& p, const QStringList& a, const QString& d) {
                    starts.push_back({p, a, d});
                    return true;
                });
            }
        };
        return o;
    }

    // A reply of version 5 for a caller of version 2.
    QJsonObject reply(int minCode = 0) const
    {
        return QJsonObject{{"version_name", "5.0.3"},
                           {"version_code", 5},
                           {"version_min_code", minCode},
                           {"version_min_incremental_code", 0},
                           {"version_content", QStringLiteral("Faster casting 更快")},
                           {"url_file_root", server.fileRoot()},
                           {"total_size", 5 * 1048576.0},
                           {"compare", QJsonObject{}}};
    }

    // Serves body, signed with the test's key unless told otherwise.
    void serve(const QJsonObject& o, bool sign = true, int status = 200)
    {
        const QByteArray body = updtest::toJson(o);
        server.setReply(body, sign ? updtest::signWith(key, body, keys.path()) : QByteArray(), status);
    }

    QVariant ini(const QString& key) const
    {
        QSettings s(prog.path() + "/config/update.ini", QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        return s.value(key);
    }

    QTemporaryDir prog;
    QTemporaryDir keys;
    updtest::UpdateServer server;
    updtest::SigningKey key;
    updtest::RecordingUi ui;
    std::vector<StartCall> starts;
    std::vector<int> ends;
    int transferTimeoutMs = 5000;
};

inline QRect rectIn(QWidget* top, QWidget* w)
{
    return QRect(w->mapTo(top, QPoint(0, 0)), w->size());
}

}  // namespace rupdtest
