#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>

#include "platform/files/PiecePipeline.h"

namespace platform::files {
namespace {

// Piece i holds the bytes i * 7 + k; the drain appends what it is given, so the output shows
// the order and the content that came through.
PiecePipeline::Fill numbered(std::size_t size) {
    return [size](PiecePipeline::Piece& p) {
        for (std::size_t k = 0; k < size; ++k)
            p.data[k] = static_cast<std::uint8_t>(p.index * 7 + k);
    };
}

TEST(PiecePipeline, PiecesComeAndGoInOrderWhileSeveralAreHeld) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint64_t> offsets;
    PiecePipeline pipeline(50, 16, 5, numbered(16), [&](const PiecePipeline::Piece& p) {
        out.insert(out.end(), p.data + p.from, p.data + p.from + p.size);
        offsets.push_back(p.offset);
    });
    // Three held at a time, as parallel work holds them.
    for (std::size_t first = 0; first < 50;) {
        std::vector<PiecePipeline::Piece*> held;
        for (; first < 50 && held.size() < 3; ++first) {
            PiecePipeline::Piece& p = pipeline.next();
            EXPECT_EQ(p.index, first);
            held.push_back(&p);
        }
        for (auto* p : held) {
            p->from = 1;
            p->size = 15;
            p->offset = p->index * 15;
            pipeline.pass(*p);
        }
    }
    pipeline.finish();
    ASSERT_EQ(out.size(), 50u * 15);
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(out[i * 15], static_cast<std::uint8_t>(i * 7 + 1)) << i;
        EXPECT_EQ(offsets[i], i * 15);
    }
}

TEST(PiecePipeline, FailuresReachTheCallerAndStoppingMidwayIsClean) {
    {
        PiecePipeline pipeline(
            10, 8, 3,
            [](PiecePipeline::Piece& p) {
                if (p.index == 2) throw std::runtime_error("read failed");
            },
            [](const PiecePipeline::Piece&) {});
        pipeline.pass(pipeline.next());
        pipeline.pass(pipeline.next());
        EXPECT_THROW(pipeline.next(), std::runtime_error);
        pipeline.finish();
    }
    {
        std::atomic<int> drained = 0;
        PiecePipeline pipeline(10, 8, 3, numbered(8), [&](const PiecePipeline::Piece& p) {
            if (p.index == 1) throw std::runtime_error("write failed");
            ++drained;
        });
        for (int i = 0; i < 10; ++i) pipeline.pass(pipeline.next());
        EXPECT_THROW(pipeline.finish(), std::runtime_error);
        EXPECT_EQ(drained, 1) << "nothing is drained after a failed drain";
    }
    {
        // Left after two of a thousand pieces: the threads stop without the rest.
        PiecePipeline pipeline(1000, 8, 4, numbered(8), [](const PiecePipeline::Piece&) {});
        pipeline.pass(pipeline.next());
        pipeline.next();
    }
}

}  // namespace
}  // namespace platform::files
