#pragma once
#include "BoardTestApp.h"
#include "RyGraphicsScene.h"
#include "RyGraphicsView.h"
#include "RyPenCore.h"
#include "RyStrokeItem.h"

#include <QList>
#include <gtest/gtest.h>
#include <memory>

// The strokes on a scene, in the scene's own order.
inline QList<RyStrokeItem*> strokes(RyGraphicsScene* scene)
{
    QList<RyStrokeItem*> out;
    for (QGraphicsItem* item : scene->getFastAccessItems())
        if (auto* s = dynamic_cast<RyStrokeItem*>(item))
            out.append(s);
    return out;
}

// A 400 x 300 board view with a pen on its scene that takes remote points
// and keeps undo history.
class PenSceneFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BoardTestApp::offscreen(); }
    void SetUp() override
    {
        view = std::make_unique<RyGraphicsView>();
        view->resize(400, 300);
        scene = view->ryScene();
        pen = new RyPenCore(scene);
        pen->currentSceneChanged(scene);
        pen->setIsCanRemote(true);
        pen->setIsCanRedo(true);
    }

    std::unique_ptr<RyGraphicsView> view;
    RyGraphicsScene* scene = nullptr;
    RyPenCore* pen = nullptr;
};
