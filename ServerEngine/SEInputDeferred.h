#pragma once
// A viewer's input that comes after its soft keys waits here until they are
// typed (they are typed on a thread of their own), so that each viewer's
// input reaches the desktop in the order it was sent while the loop goes on
// with everyone else's. What a connection has waiting is bounded as its
// pending input in the loop's queue is. Main loop only.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "SEMainCommand.h"
#include "SEMainCommandQueue.h"

class SEInputDeferred {
 public:
  // Takes the input command when it must wait: the connection has soft keys
  // not typed yet, or input waiting already. A soft key with nothing waiting
  // before it need not wait: it is typed after the others anyway.
  bool Hold(SEMainCommand& command, SEMainCommandQueue::PushResult& pushed);
  // A soft key of the source goes to be typed: the token its typed report
  // brings back.
  uint64_t KeyPending(const void* source);
  // A key was typed, or was not taken after all. Reports from before the
  // source was forgotten are ignored.
  void KeyTyped(const void* source, uint64_t token);
  // The source's next waiting command once none of its keys is pending.
  bool Next(const void* source, SEMainCommand& command);
  // Forgets the source's keys and hands back what it has waiting, in order.
  std::vector<SEMainCommand> Forget(const void* source);
  // The same for every source.
  std::vector<SEMainCommand> ForgetAll();

 private:
  struct Connection {
    uint64_t token = 0;
    uint32_t keysPending = 0;
    SEMainCommandQueue waiting;
  };
  static void Drain_(Connection& connection, std::vector<SEMainCommand>& commands);

  uint64_t m_TokenNext = 1;
  std::unordered_map<const void*, Connection> m_Connections;
};
