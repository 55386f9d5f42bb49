#pragma once
// Remote input over the recording injection layer, on a 2560 x 1440 screen,
// with its messages going to a recording channel.
#include "FakeRemoteInput.h"
#include "RecordingChannel.h"
#include "RyAirInput.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

// The one QCoreApplication of the test process.
inline QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "RyAirInput_unit_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

class FakeInputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        auto f = std::make_unique<FakeRemoteInput>();
        fake = f.get();
        input = std::make_unique<RyAirInput>(std::move(f));
        input->setScreenWidth(2560);
        input->setScreenHeight(1440);
        input->setSelfId("receiver");
        input->setSignalChannel(&channel);
    }

    // userId asks for control and the main thread lets it: the worker
    // grants it; returns whether userId steers once the worker is idle.
    bool steer(const QString& userId, const QString& name = QString())
    {
        input->queueGrantQuestion(userId);
        if (input->handQuestion(userId, name, true) == 0)
            return false;
        return input->waitForQueueIdle(10000) && input->controlHolder() == userId;
    }

    std::unique_ptr<RyAirInput> input;
    FakeRemoteInput* fake = nullptr;
    RecordingChannel channel;
};
