// A published part read by a thread inside its passes: the reference is
// taken once a pass, a Set or Take is seen at the next read, and what a
// pass read stays alive until that pass ends, then is let go.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "engine/CLoopPass.h"
#include "engine/CPublished.h"

namespace {

struct Part {
    explicit Part(int v) : Value(v) {}
    int Value;
};

TEST(EnginePublished, APassTakesOneReferenceHoweverOftenItReads)
{
    CPublished<Part> published;
    auto part = std::make_shared<Part>(1);
    published.Set(part);
    {
        CLoopPass::Scope pass;
        for (int i = 0; i < 100; ++i) {
            std::shared_ptr<Part> keep;
            ASSERT_EQ(part.get(), published.GetInPass(keep));
            EXPECT_FALSE(keep);
        }
        EXPECT_EQ(3, part.use_count());   // here, the published one, the pass's
    }
    EXPECT_EQ(2, part.use_count());
}

TEST(EnginePublished, ASetOrTakeIsSeenAtTheNextReadAndWhatThePassReadLivesUntilItEnds)
{
    CPublished<Part> published;
    published.Set(std::make_shared<Part>(1));
    std::weak_ptr<Part> first;
    std::weak_ptr<Part> second;
    {
        CLoopPass::Scope pass;
        std::shared_ptr<Part> keep;
        Part* read = published.GetInPass(keep);
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(1, read->Value);
        first = published.Get();

        published.Set(std::make_shared<Part>(2));
        Part* again = published.GetInPass(keep);
        ASSERT_NE(nullptr, again);
        EXPECT_EQ(2, again->Value);
        second = published.Get();
        // Replaced, but read in this pass: still there.
        ASSERT_FALSE(first.expired());
        EXPECT_EQ(1, read->Value);

        std::shared_ptr<Part> taken = published.Take();
        EXPECT_EQ(nullptr, published.GetInPass(keep));
        taken.reset();
        EXPECT_FALSE(second.expired());
    }
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());
}

TEST(EnginePublished, OutsideAPassTheCallerHoldsTheReference)
{
    CPublished<Part> published;
    auto part = std::make_shared<Part>(7);
    published.Set(part);
    std::shared_ptr<Part> keep;
    EXPECT_EQ(part.get(), published.GetInPass(keep));
    EXPECT_EQ(part, keep);
    keep.reset();
    EXPECT_EQ(2, part.use_count());
}

TEST(EnginePublished, ACopyOfAPartThatIsGoneNeverStandsForANewPartAtTheSamePlace)
{
    // Two parts in turn at one address: the second is read afresh.
    alignas(CPublished<Part>) unsigned char room[sizeof(CPublished<Part>)];
    CLoopPass::Scope pass;
    std::shared_ptr<Part> keep;
    auto* a = new (room) CPublished<Part>();
    a->Set(std::make_shared<Part>(1));
    EXPECT_EQ(1, a->GetInPass(keep)->Value);
    a->~CPublished<Part>();
    auto* b = new (room) CPublished<Part>();
    b->Set(std::make_shared<Part>(2));
    EXPECT_EQ(2, b->GetInPass(keep)->Value);
    b->~CPublished<Part>();
}

}  // namespace
