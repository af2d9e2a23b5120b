// The server object's construction failing, whatever it throws: the entry
// function reports it and a later call tries again. The server's allocation
// is where a test can make its construction throw, so this program replaces
// the global allocation functions (all forms, so that every allocation and
// its release pair up) with ones that throw once when told to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ItsviewLibServerApi.h"
#include "LogCapture.h"

namespace {

// Not derived from std::exception.
struct ConstructionFault {};

std::atomic<bool> g_NextAllocationThrows{false};

void* Allocate(std::size_t size) {
  if (g_NextAllocationThrows.exchange(false)) throw ConstructionFault{};
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  if (void* memory = std::aligned_alloc(align, (size + align - 1) / align * align)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }

namespace {

TEST(ServerApiConstruction, AnyFailureIsReportedAndTheNextCallTriesAgain) {
  LogCapture log;
  g_NextAllocationThrows = true;
  EXPECT_EQ(korvidServerApiGet(), nullptr);
  EXPECT_FALSE(g_NextAllocationThrows) << "the server was not built";
  EXPECT_EQ(log.Lines("korvidServerApiGet failed! Exception").size(), 1u);
  ItsviewLibServerApi* server = korvidServerApiGet();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(korvidServerApiGet(), server);
}

}  // namespace
