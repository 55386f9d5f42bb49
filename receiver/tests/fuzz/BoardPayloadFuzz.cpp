// libFuzzer target over the whiteboard payload: the serialised Actions
// batches that the sender steering this screen sends, applied by the
// overlay (RyBrushObject::receiveData) to its board. The overlay runs on
// the offscreen platform, so no window is shown anywhere. The input is a
// sequence of records (see FuzzApp.h), one batch each; a selector with its
// low bit set paints the view before the next batch, so the strokes made
// so far are drawn too.
//
// Checked besides "no crash, no leak, no hang, no undefined behaviour":
//  - a Select of the sender afterwards leaves no item and no undo step,
//    however the batches drew, undid, redid, deleted and cleared.
#include <QApplication>
#include <QUndoStack>

#include <google/protobuf/stubs/logging.h>

#include <cstdio>
#include <cstdlib>

#include "FuzzApp.h"
#include "RyBrushObject.h"
#include "RyGraphicsScene.h"
#include "RyGraphicsView.h"
#include "RyRemoteCore.h"
#include "RyBoardInbox.h"
#include "ryboard.pb.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "BoardPayloadFuzz: %s\n", what);
    std::abort();
}

RyBrushObject& board()
{
    fuzzapp::app<QApplication>();
    static RyBrushObject* b = [] {
        auto* made = new RyBrushObject();
        // What the board reports back to the sender (clears, moves) is not
        // under test here: its worker thread would free those actions after
        // the input that made them, and every input would look like a leak
        // to libFuzzer (which then scans the heap each time).
        for (RyRemoteCore* core : made->findChildren<RyRemoteCore*>())
            core->setAdaptor(nullptr);
        return made;
    }();
    return *b;
}

}  // namespace

// The board is made and drawn once before the first input, so that what Qt
// sets up for good on first use (fonts, the backing store) is not taken
// for a leak of an input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Protobuf reports every string that is not UTF-8; batches are full of them.
    google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
    RyBrushObject& b = board();
    b.showBoard();
    QApplication::processEvents();
    b.boardView()->viewport()->repaint();
    b.hideBoard();
    QApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RyBrushObject& b = board();
    // Hiding and showing a full-screen window is most of the time an input
    // takes: the board stays up, and is hidden and shown again only now
    // and then (it is emptied by a Select of the sender after every input).
    static unsigned inputs = 0;
    if (inputs++ % 64 == 0) {
        b.hideBoard();
        b.showBoard();
        QApplication::processEvents();
    }

    fuzzapp::Records records(data, size);
    uint8_t selector = 0;
    std::string bytes;
    int count = 0;
    while (records.next(selector, bytes) && count++ < 32) {
        b.receiveData(QByteArray::fromStdString(bytes));
        if (selector & 1) {
            b.boardView()->viewport()->repaint();
            QApplication::processEvents();
        }
    }

    static const QByteArray select = [] {
        ryboard::Actions a;
        ryboard::OneAction* one = a.add_data();
        one->set_actiontype(ryboard::OneAction::Select);
        one->set_vwidth(1920);
        one->set_vheight(1080);
        return QByteArray::fromStdString(a.SerializeAsString());
    }();
    b.receiveData(select);
    // Batches that came while the main thread had spent its slice on the
    // board wait in its inbox; the sender's Select is served behind them.
    for (int turn = 0; b.inbox()->pending() > 0 && turn < 100000; ++turn)
        QApplication::processEvents();
    if (b.inbox()->pending() > 0)
        fail("batches still waiting in the board's inbox");
    RyGraphicsScene* scene = b.boardView()->ryScene();
    if (!scene->items().isEmpty())
        fail("items left after the sender's Select");
    if (scene->undoStack()->count() != 0)
        fail("undo steps left after the sender's Select");
    return 0;
}
