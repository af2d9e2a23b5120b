/*
 * Holds the commands in one list in order of arrival and, beside it, an index per connection of
 * the list positions of its pending input. With that index, Push can merge or drop a command in
 * the middle of the queue without searching all of it. A linked list is needed because its
 * iterators stay valid while other commands come and go. List, positions and counts must change
 * together, and each payload is either freed here or leaves with its command.
 */
#include "SEMainCommandQueue.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "SEInputDataRecords.h"
#include "SEInputDataTouch.h"
#include "SEMainCommandPayload.h"

namespace {

// Mouse report flags.
constexpr int32_t kMouseMove = 0x0001;
constexpr int32_t kMouseReleases = 0x0004 | 0x0010 | 0x0040;
constexpr int32_t kMouseFlagsMask = 0xFFFF;
// Hardware keyboard report flags.
constexpr int32_t kKeyUp = 0x0002;

// Adds in 64 bits and clamps, since overflow of a signed 32-bit sum is undefined: the maximum plus
// 1 stays the maximum.
int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

SEMainCommandQueue::~SEMainCommandQueue() { Clear(); }

void SEMainCommandQueue::Clear() {
  for (SEMainCommand& command : m_Commands) SEMainCommandPayloadDelete(command.m_Code, command.m_pPayload);
  m_Commands.clear();
  // Both indexes hold iterators into the list, so they must be emptied along with it.
  m_Pending.clear();
  m_Rotations.clear();
}

SEMainCommandQueue::InputKind SEMainCommandQueue::KindOf(const SEMainCommand& command) {
  // The cases below read through the payload, so a null one is turned away first. Soft keys are
  // excepted because their case does not look at it.
  if (!command.m_pPayload && !SEMainCommandIsSoftKey(command.m_Code)) return kNone;
  switch (command.m_Code) {
    case SE_MAIN_CMD_SEND_INPUT_MOUSE: {
      const int32_t flags = static_cast<const SEInputDataMouse*>(command.m_pPayload)->m_Flags & kMouseFlagsMask;
      // Releases are tested first, so a report that also moves or presses still counts as one:
      // 0x0005 is a release, 0x0003 a press, and 0x0001 or 0 a move.
      if (flags & kMouseReleases) return kRelease;
      return (flags & ~kMouseMove) == 0 ? kMove : kPress;
    }
    case SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE:
      return (static_cast<const SEInputDataKeyboard*>(command.m_pPayload)->m_Flags & kKeyUp) ? kRelease
                                                                                            : kPress;
    case SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE:
    case SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_SCANCCODE:
      return kSoftKey;
    case SE_MAIN_CMD_SEND_INPUT_TOUCH: {
      // A report in which a finger has left ends a touch.
      const auto& contacts = static_cast<const SEInputDataTouch*>(command.m_pPayload)->ContactsGet();
      // A report without contacts counts as a press, because all_of is true for an empty range.
      return std::all_of(contacts.begin(), contacts.end(), SEInputContactInContact) ? kPress
                                                                                    : kRelease;
    }
    case SE_MAIN_CMD_SEND_INPUT_PEN:
      return static_cast<const SEInputDataPen*>(command.m_pPayload)->m_InContact ? kPress
                                                                                 : kRelease;
    default:
      return kNone;
  }
}

bool SEMainCommandQueue::MovesMerge(SEMainCommand& into, const SEMainCommand& from) {
  auto* target = static_cast<SEInputDataMouse*>(into.m_pPayload);
  const auto* source = static_cast<const SEInputDataMouse*>(from.m_pPayload);
  // Compared before anything is changed, so a refused merge leaves both records as they were.
  if (target->m_Flags != source->m_Flags || target->m_Extra != source->m_Extra) return false;
  target->m_Dx = SaturatingAdd(target->m_Dx, source->m_Dx);
  target->m_Dy = SaturatingAdd(target->m_Dy, source->m_Dy);
  return true;
}

SEMainCommandQueue::PushResult SEMainCommandQueue::Push(SEMainCommand&& command) {
  PushResult result;
  if (command.m_Code == SE_MAIN_CMD_SEND_ROTATION && command.m_pService) {
    // The map entry is made first and gets its list position only after the push below. Later
    // rotations of the same display just raise the count: three pushes with m_Second at 0 leave
    // one command with m_Second at 2.
    const auto [queued, first] = m_Rotations.try_emplace(command.m_pService);
    if (!first) {
      queued->second->m_Second = SaturatingAdd(queued->second->m_Second, 1);
      return result;
    }
    m_Commands.push_back(std::move(command));
    queued->second = std::prev(m_Commands.end());
    result.queued = true;
    return result;
  }
  // Commands without a service belong to no connection and are queued without a bound.
  const InputKind kind = command.m_pService ? KindOf(command) : kNone;
  if (kind == kNone) {
    m_Commands.push_back(std::move(command));
    result.queued = true;
    return result;
  }
  Pending& pending = m_Pending[command.m_pService];
  // Only the connection's latest pending input can take the move, so move, press, move stays three
  // commands and the press keeps its place. Commands of other connections in between do not
  // prevent a merge.
  if (kind == kMove && !pending.inputs.empty() && KindOf(*pending.inputs.back()) == kMove &&
      MovesMerge(*pending.inputs.back(), command)) {
    SEMainCommandPayloadDelete(command.m_Code, command.m_pPayload);
    return result;
  }
  bool admit = true;
  bool dropped = false;
  // At 256 pending inputs, the oldest move makes room for whatever arrives. With no move left, a
  // new press, soft key or move is refused, while a release pushes out the oldest press, then the
  // oldest soft key. If only releases are pending, further ones are admitted until there are 1024.
  if (pending.inputs.size() >= kInputPendingMax) {
    if (OldestDrop_(pending, kMove)) {
      dropped = true;
    } else if (kind != kRelease) {
      admit = false;
    } else if (OldestDrop_(pending, kPress) || OldestDrop_(pending, kSoftKey)) {
      dropped = true;
    } else {
      admit = pending.inputs.size() < kReleasesPendingMax;
    }
  }
  if (!admit) {
    SEMainCommandPayloadDelete(command.m_Code, command.m_pPayload);
    dropped = true;
  }
  if (dropped) {
    // True only for the first drop: the flag stays set until Pop drains the connection's input and
    // erases the entry.
    result.overflowStarted = !pending.overflowing;
    pending.overflowing = true;
  }
  // Refused only while the connection has input pending: its entry stays.
  if (!admit) return result;
  ++pending.counts[kind];
  m_Commands.push_back(std::move(command));
  pending.inputs.push_back(std::prev(m_Commands.end()));
  result.queued = true;
  return result;
}

bool SEMainCommandQueue::Pop(SEMainCommand& command) {
  if (m_Commands.empty()) return false;
  // Has to go before the command does. A stale entry would make the next rotation count itself
  // into a command no longer in the list.
  if (m_Commands.front().m_Code == SE_MAIN_CMD_SEND_ROTATION) m_Rotations.erase(m_Commands.front().m_pService);
  const auto found = m_Pending.find(m_Commands.front().m_pService);
  // A connection may also have commands queued that are not input; comparing positions tells
  // whether the front one is tracked here.
  if (found != m_Pending.end() && !found->second.inputs.empty() &&
      found->second.inputs.front() == m_Commands.begin()) {
    Pending& pending = found->second;
    // A merge requires equal flags and keeps them, so KindOf gives the same kind as it did in Push
    // and the counts stay exact.
    --pending.counts[KindOf(m_Commands.front())];
    pending.inputs.pop_front();
    if (pending.inputs.empty()) m_Pending.erase(found);
  }
  command = std::move(m_Commands.front());
  m_Commands.pop_front();
  return true;
}

// Leaves the pending and rotation indexes alone, so taking out a tracked command would leave a
// dangling position in them. Payloads pass to the caller.
std::vector<SEMainCommand> SEMainCommandQueue::TakeAll(int32_t code) {
  std::vector<SEMainCommand> taken;
  for (auto it = m_Commands.begin(); it != m_Commands.end();) {
    if (it->m_Code != code) {
      ++it;
      continue;
    }
    taken.push_back(std::move(*it));
    it = m_Commands.erase(it);
  }
  return taken;
}

bool SEMainCommandQueue::OldestDrop_(Pending& pending, InputKind kind) {
  if (pending.counts[kind] == 0) return false;
  const auto at = std::find_if(pending.inputs.begin(), pending.inputs.end(),
                               [kind](Position position) { return KindOf(*position) == kind; });
  // The count above ensures that the search hits. The position is copied because it is still
  // needed to erase the list node, whose code and payload must be read before that.
  const Position position = *at;
  --pending.counts[kind];
  SEMainCommandPayloadDelete(position->m_Code, position->m_pPayload);
  m_Commands.erase(position);
  pending.inputs.erase(at);
  return true;
}
