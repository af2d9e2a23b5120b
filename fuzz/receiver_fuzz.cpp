// One viewer connection per input: a service core over a socket pair, started
// as the engine starts it; the viewer sends the input's bytes (identification,
// then 128-byte messages) and closes. The receiver thread parses them and
// reports to recorded engine events. Once it has ended its loop and waits in
// the pause before its report, the harness stops and removes the connection
// as the engine does, which ends the pause.
//
// The first byte chooses the engine's answer and the transport:
//   bit 0 the engine refuses the identification, bit 1 connection kind 4
//   (Ethernet) instead of 1, bit 2 an encrypted transport.
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cmath>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "L4Loopback.h"
#include "L5Protocol.h"
#include "L5TestConnection.h"
#include "ThreadBlocked.h"

namespace {

using Call = L5RecordingEvents::Call;

const std::vector<std::string> kEnds{"Disconnected", "ConnectionLostDesktop", "ConnectionClosedDesktop",
                                     "ConnectionLostSpeaker", "ConnectionClosedSpeaker"};

bool IsEnd(const std::string& name) {
  for (const std::string& end : kEnds)
    if (name == end) return true;
  return false;
}

bool EndReported(L5RecordingEvents& events) {
  for (const std::string& end : kEnds)
    if (events.CountGet(end) != 0) return true;
  return false;
}

// The receiver's timed wait inside the connection's core: its pause before the report.
ThreadSyscallMatch ReportPauseOf(const L5CommunicationServiceCore* core) {
  return [inside = ThreadFutexOn(core, sizeof *core)](const ThreadSyscall& call) {
    return inside(call) && call.arguments[3] != 0;
  };
}

bool IsSpeakerEnd(const std::string& name) {
  return name == "ConnectionLostSpeaker" || name == "ConnectionClosedSpeaker";
}

bool IsDisplayCall(const std::string& name) {
  return name.rfind("Input", 0) == 0 || name.rfind("DisplayStream", 0) == 0 || name == "DisplayRotationChanged";
}

// What the engine may rely on in the calls of one connection.
void CallsCheck(const std::vector<Call>& calls, bool refused) {
  const Call* identified = nullptr;
  const Call* end = nullptr;
  for (const Call& call : calls) {
    FUZZ_CHECK(!end);  // nothing after the end
    if (call.name == "ConnectionIdentifiedDesktop" || call.name == "ConnectionIdentifiedSpeaker") {
      FUZZ_CHECK(!identified);
      identified = &call;
    } else if (IsEnd(call.name)) {
      end = &call;
    } else if (IsDisplayCall(call.name)) {
      // Only an accepted display viewer may send display messages.
      FUZZ_CHECK(identified && !refused && identified->name == "ConnectionIdentifiedDesktop");
    }
    if (call.name == "InputTouch") {
      const int64_t count = call.values[0];
      FUZZ_CHECK(count >= 1 && count <= SMPL_TOUCH_CONTACTS_MAX);
    }
    if (call.name == "InputPen")
      for (float value : call.floats) FUZZ_CHECK(std::isfinite(value));
  }
  FUZZ_CHECK(end);
  if (!identified || refused) {
    FUZZ_CHECK(end->name == "Disconnected");
    return;
  }
  FUZZ_CHECK(end->service == identified->service);
  FUZZ_CHECK(IsSpeakerEnd(end->name) == (identified->name == "ConnectionIdentifiedSpeaker"));
  if (end->name.rfind("ConnectionClosed", 0) == 0) {
    const int64_t kind = end->values[0], reason = end->values[1];
    FUZZ_CHECK(kind == L5_CLOSE_KIND_PEER_ERROR || kind == L5_CLOSE_KIND_LOCAL_ERROR ||
               kind == L5_CLOSE_KIND_EXIT_REQUESTED);
    if (kind == L5_CLOSE_KIND_PEER_ERROR) FUZZ_CHECK(reason >= 0 && reason <= 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzTraceCommunicationOn();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The socket pair holds the whole input, so the viewer's write never blocks.
  if (size < 1 || size > 16384) return -1;
  const uint8_t options = data[0];
  const bool refuse = options & 1;
  {
    L5TestConnection connection(options & 2 ? 4 : 1, options & 4);
    L5RecordingEvents& events = connection.EventsGet();
    events.IdentifiedResultSet(!refuse);
    L5CommunicationServiceCore* core = connection.CoreGet();
    FUZZ_CHECK(core->OperationStart());
    // Before anything is sent, the receiver waits for the identification.
    const pid_t receiver = ThreadBlockedFind(ThreadSyscallOn(connection.TransportGet()->SocketGet(), {SYS_recvfrom}));
    FUZZ_CHECK(receiver != 0);
    // The server may have stopped reading and closed by now: a failed write is fine.
    L4TestSendAll(connection.ViewerGet(), data + 1, size - 1);
    shutdown(connection.ViewerGet(), SHUT_WR);
    const auto reported = [&] { return EndReported(events); };
    FUZZ_CHECK(ThreadBlockedAwait(receiver, ReportPauseOf(core), reported) || reported());
    core->OperationStop(false);  // the engine's stop: the report comes at once
    FUZZ_CHECK(reported());
    const std::vector<Call> calls = events.CallsGet();
    CallsCheck(calls, refuse);
    const Call& end = calls.back();
    if (end.name == "Disconnected")
      connection.EngineRemoveUnidentified();
    else if (IsSpeakerEnd(end.name))
      connection.EngineRemove(static_cast<ItsviewServerCommServiceSpeaker*>(end.service));
    else
      connection.EngineRemove(static_cast<ItsviewServerCommServiceDesktop*>(end.service));
    FUZZ_CHECK(events.CallsGet().size() == calls.size());  // nothing after the removal
  }
  FUZZ_CHECK(SocketPairTransport::LiveCountGet() == 0);
  return 0;
}
