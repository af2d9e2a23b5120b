/*
 * Checks that a capture buffer returns to its pool when its last holder releases it, on whatever
 * thread that happens. Take gives null when every buffer is out, and only after such a failure
 * does a return make the wake descriptor readable. The descriptor then stays readable until
 * WakeClear.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>
#include <vector>

#include "CaptureBufferPool.h"

namespace {

// A limit of 0 checks without waiting; a timeout or a poll error both give false.
bool Readable(int fd, int limitMs) {
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, limitMs) == 1;
}

TEST(CaptureBufferPool, HandsOutEachBufferOnceAndPrefersTheOneAskedFor) {
  auto pool = platform::CaptureBufferPool::Create(3, 64, 32);
  ASSERT_TRUE(pool);
  platform::PixelBuffer* a = pool->Take();
  platform::PixelBuffer* b = pool->Take();
  platform::PixelBuffer* c = pool->Take();
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a != b && b != c && a != c);
  EXPECT_EQ(a->Width(), 64u);
  EXPECT_EQ(a->RetainCount(), 1u);
  EXPECT_EQ(pool->Take(), nullptr);
  a->Release();  // back in the pool
  c->Release();
  EXPECT_EQ(pool->Take(a), a) << "the preferred buffer when it is free";
  // Here a and b are both out, so c is the only buffer left to give.
  EXPECT_EQ(pool->Take(b), c) << "another when the preferred one is out";
  for (platform::PixelBuffer* buffer : {a, b, c}) buffer->Release();
}

TEST(CaptureBufferPool, AReturnWakesOnlyACaptureThatFoundNone) {
  auto pool = platform::CaptureBufferPool::Create(2, 16, 16);
  ASSERT_TRUE(pool);
  platform::PixelBuffer* a = pool->Take();
  platform::PixelBuffer* b = pool->Take();
  a->Retain();  // a second holder, as a frame's sample would be
  a->Release();
  EXPECT_FALSE(Readable(pool->WakeFd(), 0)) << "still held, not back";
  a->Release();
  EXPECT_FALSE(Readable(pool->WakeFd(), 0)) << "nobody was waiting";
  // This Take succeeds and so asks for no wake; the failed one below does.
  platform::PixelBuffer* again = pool->Take();
  ASSERT_EQ(again, a);
  ASSERT_EQ(pool->Take(), nullptr);           // starved
  std::thread holder([b] { b->Release(); });  // the last holder lets go elsewhere
  EXPECT_TRUE(Readable(pool->WakeFd(), 10000));
  holder.join();
  // Clearing comes before the next Take, so a later wake stands for a later return.
  pool->WakeClear();
  EXPECT_FALSE(Readable(pool->WakeFd(), 0));
  EXPECT_EQ(pool->Take(), b);
  again->Release();
  b->Release();
}

TEST(CaptureBufferPool, BuffersOutWhenThePoolGoesAreFreedWhenTheirHoldersLetGo) {
  platform::PixelBuffer* out = nullptr;
  {
    auto pool = platform::CaptureBufferPool::Create(3, 16, 16);
    ASSERT_TRUE(pool);
    // One buffer is still out as the pool goes at the end of this scope; its holder must still be
    // able to release it.
    out = pool->Take();
  }
  // The leak check sees the buffer freed, not kept.
  std::thread([out] { out->Release(); }).join();
}

TEST(CaptureBufferPool, ReturnsFromManyThreads) {
  auto pool = platform::CaptureBufferPool::Create(3, 16, 16);
  ASSERT_TRUE(pool);
  for (int round = 0; round < 200; ++round) {
    std::vector<platform::PixelBuffer*> taken;
    while (platform::PixelBuffer* buffer = pool->Take()) taken.push_back(buffer);
    // A lost return would leave fewer than three, and a buffer returned twice would give more.
    ASSERT_EQ(taken.size(), 3u);
    std::vector<std::thread> holders;
    for (platform::PixelBuffer* buffer : taken) holders.emplace_back([buffer] { buffer->Release(); });
    // All three must be back before the next round counts them.
    for (std::thread& holder : holders) holder.join();
  }
}

}  // namespace
