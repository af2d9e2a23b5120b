/*
 * Keeps a per-connection count of untyped soft keys and a queue of the input behind them. Hold
 * decides whether a command queues; KeyPending and KeyTyped raise and lower the count; Next hands
 * out the queue once the count is zero. A connection's entry is dropped when both are empty, or by
 * Forget.
 */
#include "SEInputDeferred.h"

#include <utility>

bool SEInputDeferred::Hold(SEMainCommand& command, SEMainCommandQueue::PushResult& pushed) {
  const auto found = m_Connections.find(command.m_pService);
  if (found == m_Connections.end()) return false;
  Connection& connection = found->second;
  if (connection.waiting.Empty()) {
    // Nothing is pending or waiting, so the entry has served its purpose and the command goes
    // straight on.
    if (connection.keysPending == 0) {
      m_Connections.erase(found);
      return false;
    }
    if (SEMainCommandIsSoftKey(command.m_Code)) return false;
  }
  // True means the command was taken over here, whatever the push result says; the caller must
  // look at pushed as well.
  pushed = connection.waiting.Push(std::move(command));
  return true;
}

uint64_t SEInputDeferred::KeyPending(const void* source) {
  const auto [found, added] = m_Connections.try_emplace(source);
  // Only a new entry draws a token. If a source with token 1 is forgotten and the same pointer
  // returns, it gets a later number, and reports carrying 1 no longer match.
  if (added) found->second.token = m_TokenNext++;
  ++found->second.keysPending;
  return found->second.token;
}

void SEInputDeferred::KeyTyped(const void* source, uint64_t token) {
  const auto found = m_Connections.find(source);
  if (found == m_Connections.end() || found->second.token != token || found->second.keysPending == 0) return;
  --found->second.keysPending;
}

bool SEInputDeferred::Next(const void* source, SEMainCommand& command) {
  const auto found = m_Connections.find(source);
  if (found == m_Connections.end() || found->second.keysPending != 0) return false;
  if (found->second.waiting.Pop(command)) return true;
  m_Connections.erase(found);
  return false;
}

void SEInputDeferred::Drain_(Connection& connection, std::vector<SEMainCommand>& commands) {
  SEMainCommand command;
  while (connection.waiting.Pop(command)) commands.push_back(std::move(command));
}

std::vector<SEMainCommand> SEInputDeferred::Forget(const void* source) {
  std::vector<SEMainCommand> commands;
  const auto found = m_Connections.find(source);
  if (found == m_Connections.end()) return commands;
  Drain_(found->second, commands);
  m_Connections.erase(found);
  return commands;
}

// Order holds within each connection; between connections it follows the unordered map.
std::vector<SEMainCommand> SEInputDeferred::ForgetAll() {
  std::vector<SEMainCommand> commands;
  for (auto& [source, connection] : m_Connections) Drain_(connection, commands);
  m_Connections.clear();
  return commands;
}
