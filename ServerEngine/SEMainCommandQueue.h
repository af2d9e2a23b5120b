#pragma once
// The main loop's queue of commands. Viewer input is admitted per connection
// (the command's service): consecutive relative mouse moves merge into one
// command, and a connection holds only a bounded number of pending input
// commands, so that a flood from one viewer costs bounded memory and delays
// everything queued behind it by a bounded amount. When the bound is reached
// the oldest pending move goes first; a press may be dropped, a button or
// key release never (up to a far larger bound that only a broken or hostile
// viewer reaches). A display holds at most one rotation command: the loop
// reads the newest rotation when it runs it, and the command's second
// argument counts the rotations merged into it.
// Not thread-safe: the loop guards it with its command lock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <unordered_map>
#include <vector>

#include "SEMainCommand.h"

class SEMainCommandQueue {
 public:
  // Pending input commands of one connection (a text pasted on a viewer
  // comes as one soft key per character).
  static constexpr size_t kInputPendingMax = 256;
  // Releases are dropped only beyond this.
  static constexpr size_t kReleasesPendingMax = 4 * kInputPendingMax;

  struct PushResult {
    bool queued = false;           // a new command is in the queue (else it merged or was dropped)
    bool overflowStarted = false;  // the connection's first drop since its input last drained
  };

  SEMainCommandQueue() = default;
  ~SEMainCommandQueue();
  SEMainCommandQueue(const SEMainCommandQueue&) = delete;
  SEMainCommandQueue& operator=(const SEMainCommandQueue&) = delete;

  // Takes the command and its payload in every case: a command that is not
  // queued has had its payload merged or freed.
  PushResult Push(SEMainCommand&& command);
  bool Pop(SEMainCommand& command);
  // Removes the queued commands with the code, in queue order. Only for codes
  // that are neither viewer input nor rotations.
  std::vector<SEMainCommand> TakeAll(int32_t code);
  // Whether the command is viewer input that ends a press or a contact.
  static bool ReleaseIs(const SEMainCommand& command) { return KindOf(command) == kRelease; }
  // Drops every command, freeing the payloads.
  void Clear();
  bool Empty() const { return m_Commands.empty(); }
  size_t SizeGet() const { return m_Commands.size(); }

 private:
  enum InputKind { kNone, kMove, kPress, kSoftKey, kRelease, kKinds };
  using Position = std::list<SEMainCommand>::iterator;
  struct Pending {
    std::deque<Position> inputs;  // in queue order
    size_t counts[kKinds] = {};   // of the inputs, by kind
    bool overflowing = false;
  };

  static InputKind KindOf(const SEMainCommand& command);
  static bool MovesMerge(SEMainCommand& into, const SEMainCommand& from);
  // Drops the connection's oldest pending input of the kind; false when none.
  bool OldestDrop_(Pending& pending, InputKind kind);

  std::list<SEMainCommand> m_Commands;
  std::unordered_map<const void*, Pending> m_Pending;
  std::unordered_map<void*, Position> m_Rotations;  // by display
};
