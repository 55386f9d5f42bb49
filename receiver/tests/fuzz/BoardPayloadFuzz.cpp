// libFuzzer target over the whiteboard payload: the serialised Actions
// batches that the sender steering this screen sends, applied by the
// overlay (RyBrushObject::receiveData) to its board. The overlay runs on
// the offscreen platform, so no window is shown anywhere. The input is a
// sequence of records (see FuzzApp.h), one batch each; a selector with its
// low bit set lets the view paint before the next batch, so the strokes
// made so far are drawn too.
//
// Checked besides "no crash, no leak, no hang, no undefined behaviour":
//  - hiding the board afterwards leaves no item and no undo step, however
//    the batches drew, undid, redid, deleted and cleared.
#include <QApplication>
#include <QUndoStack>

#include <google/protobuf/stubs/logging.h>

#include <cstdio>
#include <cstdlib>

#include "FuzzApp.h"
#include "RyBrushObject.h"
#include "RyGraphicsScene.h"
#include "RyGraphicsView.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "BoardPayloadFuzz: %s\n", what);
    std::abort();
}

RyBrushObject& board()
{
    fuzzapp::app<QApplication>();
    static RyBrushObject* b = new RyBrushObject();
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
    // Protobuf reports every string that is not UTF-8; batches are full of them.
    google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
    RyBrushObject& b = board();
    b.showBoard();
    QApplication::processEvents();

    fuzzapp::Records records(data, size);
    uint8_t selector = 0;
    std::string bytes;
    int count = 0;
    while (records.next(selector, bytes) && count++ < 32) {
        b.receiveData(QByteArray::fromStdString(bytes));
        if (selector & 1) {
            b.boardView()->viewport()->update();
            QApplication::processEvents();
        }
    }
    b.boardView()->viewport()->repaint();
    QApplication::processEvents();

    b.hideBoard();
    RyGraphicsScene* scene = b.boardView()->ryScene();
    if (!scene->items().isEmpty())
        fail("items left on the hidden board");
    if (scene->undoStack()->count() != 0)
        fail("undo steps left on the hidden board");
    return 0;
}
