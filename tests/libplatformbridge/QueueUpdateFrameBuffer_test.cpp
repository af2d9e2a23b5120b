/*
 * Checks the hand-off that keeps the latest frame for a consumer: an inserted buffer replaces the
 * one held, its rectangles are added to those already waiting, and a second insert adds no second
 * notification while the first is pending. Reference counts show the ownership, as the test holds
 * one reference from Create and the hand-off adds its own.
 */
#include "QueueUpdateFrameBuffer.h"

#include <gtest/gtest.h>

namespace {

std::vector<_RECT> Rects(std::initializer_list<_RECT> rects) { return rects; }

TEST(QueueUpdateFrameBuffer, NewestBufferWinsRectanglesAccumulateOneNotification) {
  QueueUpdateFrameBuffer handOff;
  PLANotificationQueue queue;
  handOff.m_pNotificationQueue = &queue;
  platform::PixelBuffer* first = platform::PixelBuffer::Create(64, 64);
  platform::PixelBuffer* second = platform::PixelBuffer::Create(64, 64);

  handOff.Insert(first, Rects({{0, 0, 10, 10}}));
  EXPECT_EQ(first->RetainCount(), 2u);
  handOff.Insert(second, Rects({{5, 5, 20, 20}, {30, 30, 40, 40}}));

  EXPECT_EQ(first->RetainCount(), 1u) << "the replaced buffer is released";
  EXPECT_EQ(handOff.m_pPixelBufferLatest, second);
  EXPECT_EQ(second->RetainCount(), 2u);
  EXPECT_EQ(handOff.m_RectsDirty, Rects({{0, 0, 10, 10}, {5, 5, 20, 20}, {30, 30, 40, 40}}));

  PLA_NOTIFICATION code = -1;
  ASSERT_TRUE(queue.GetNextAvailable(code, 0));
  EXPECT_EQ(code, PLA_NOTIFICATION_PRIORITY_01);
  // The queue is empty by now, yet the call still succeeds and reports the timeout through the
  // code.
  ASSERT_TRUE(queue.GetNextAvailable(code, 0));
  EXPECT_EQ(code, PLA_NOTIFICATION_TIMEOUT) << "a single pending notification";

  first->Release();
  second->Release();
}

TEST(QueueUpdateFrameBuffer, WithoutQueueKeepsFrameAndReleasesItAtDestruction) {
  platform::PixelBuffer* buffer = platform::PixelBuffer::Create(64, 64);
  {
    QueueUpdateFrameBuffer handOff;
    // With no queue attached there is nothing to notify, but the frame must still be kept.
    handOff.Insert(buffer, Rects({{1, 2, 3, 4}}));
    EXPECT_EQ(buffer->RetainCount(), 2u);
  }
  EXPECT_EQ(buffer->RetainCount(), 1u);
  buffer->Release();
}

}  // namespace
