/*
 * Checks how a display buffer shares an encoded buffer among the section transmitter and the
 * viewers' messages. Each AddRef or Release on the display buffer is passed on to the encoded one,
 * so the encoded bytes live as long as anyone holds either object. The last Release of each frees
 * it, whichever order the holders finish in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "L5L6BufferDisplay.h"

namespace {

// An encoded buffer that counts its references and its deletions.
class CountedEncoded : public IsrvLibImgBufferEncoded {
 public:
  explicit CountedEncoded(std::atomic<int>& deletions) : m_Deletions(deletions) {}
  int32_t AddRef() override { return ++m_Count; }
  int32_t Release() override {
    // The count is kept in a local because the object may be gone by the return, deleted here or
    // by another thread's Release.
    const int32_t count = --m_Count;
    if (count == 0) {
      ++m_Deletions;
      delete this;
    }
    return count;
  }
  uint8_t* BufferGet() override { return m_Bytes; }
  uint32_t SizeGet() override { return sizeof(m_Bytes); }
  int32_t Count() const { return m_Count; }

 private:
  std::atomic<int>& m_Deletions;
  // Starts at zero, so a creator holds nothing until it calls AddRef.
  std::atomic<int32_t> m_Count{0};
  uint8_t m_Bytes[16]{};
};

TEST(DisplayBuffer, HandOverOfOneFragmentFreesBothOnTheLastRelease) {
  std::atomic<int> deletions{0};
  auto* encoded = new CountedEncoded(deletions);
  encoded->AddRef();  // the codec task's reference
  auto* display = new L5L6BufferDisplay(2000, 1000, 3);
  // Attaching takes no reference of its own: the count of 2 below is the codec task's plus the one
  // passed on by the display's first AddRef.
  display->BufferEncodedSet(encoded);
  EXPECT_EQ(display->AddRef(), 1);  // section transmitter
  EXPECT_EQ(encoded->Count(), 2);
  EXPECT_EQ(display->AddRef(), 2);  // one viewer's message
  EXPECT_EQ(encoded->Count(), 3);
  EXPECT_EQ(display->BufferGet(), encoded->BufferGet());
  EXPECT_EQ(display->SizeGet(), 16u);
  EXPECT_EQ(display->CaptureTimeLastGet(), 2000);
  EXPECT_EQ(display->CaptureTimeFirstGet(), 1000);
  EXPECT_EQ(display->CaptureCountGet(), 3u);
  EXPECT_EQ(display->Release(), 1);  // section transmitter done
  EXPECT_EQ(encoded->Release(), 1);  // task deleted
  EXPECT_EQ(deletions.load(), 0);
  EXPECT_EQ(display->Release(), 0);  // message written
  EXPECT_EQ(deletions.load(), 1);
}

// The display buffer's own count must work with nothing attached to pass it on to.
TEST(DisplayBuffer, WithoutEncodedBufferNothingIsSent) {
  auto* display = new L5L6BufferDisplay(1, 0, 0);
  EXPECT_EQ(display->AddRef(), 1);
  EXPECT_EQ(display->BufferGet(), nullptr);
  EXPECT_EQ(display->SizeGet(), 0u);
  EXPECT_EQ(display->Release(), 0);
}

TEST(DisplayBuffer, ConcurrentReleasesFreeEverythingExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> deletions{0};
    auto* encoded = new CountedEncoded(deletions);
    encoded->AddRef();
    auto* display = new L5L6BufferDisplay(round, 0, 0);
    display->BufferEncodedSet(encoded);
    display->AddRef();
    // The display now has 1 + 8 = 9 references and the encoded buffer 10. Each thread adds one and
    // drops two, and the main thread drops one from each, so both end at zero.
    for (int i = 0; i < kThreads; ++i) display->AddRef();  // one message per viewer
    // Holds the threads until all are started, so that their calls overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> viewers;
    for (int i = 0; i < kThreads; ++i)
      viewers.emplace_back([&] {
        while (!go) std::this_thread::yield();
        display->AddRef();  // a retry takes and drops one more
        display->Release();
        // Gives up the reference taken for this viewer before the threads began. Until here it
        // keeps the count above zero, so the AddRef above can't touch a freed object.
        display->Release();
      });
    go = true;
    display->Release();
    encoded->Release();
    for (auto& viewer : viewers) viewer.join();
    // Read after the joins, when no Release can still be running.
    ASSERT_EQ(deletions.load(), 1) << round;
  }
}

}  // namespace
