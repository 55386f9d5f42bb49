// The receiver carries two protobuf schemas: the signalling messages inside
// libTessel.so and the whiteboard messages in the program itself. Both must
// register side by side in one process.
#include "Tessel.h"
#include "ryboard.pb.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

TEST(ProtoCoexistence, SignallingAndWhiteboardSchemasLiveInOneProcess)
{
    // A client made and dropped: the library is really loaded and in use.
    CTessel* client = nullptr;
    TesselCreate(client);
    ASSERT_NE(client, nullptr);
    TesselDestroy(client);

    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    const auto* board = pool->FindFileByName("ryboard.proto");
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->package(), "ryboard");
    const auto* signalling = pool->FindFileByName("signalling.proto");
    ASSERT_NE(signalling, nullptr);
    EXPECT_EQ(signalling->package(), "signalprotocol");

    ryboard::Actions actions;
    actions.set_senderid("x");
    ryboard::Actions back;
    ASSERT_TRUE(back.ParseFromString(actions.SerializeAsString()));
    EXPECT_EQ(back.senderid(), "x");
}
