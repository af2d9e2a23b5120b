#pragma once
// The identification steps of the plain and the TLS transport.
#include <functional>

#include "ItsviewCommLayer4TransportInstance.h"
#include "L4Admission.h"

// Trace texts of one transport class for the identification steps.
struct L4IdentificationTexts {
  const wchar_t* invalidParameter;
  const wchar_t* headerReceiveFailed;
  const wchar_t* headerInvalid;
  const wchar_t* payloadReceiveFailed;
};

// Reads exactly length bytes, giving up at the deadline (time_point::max():
// no deadline).
using L4ReceiveBefore = std::function<bool(uint8_t* buffer, uint32_t length, L4AdmissionTicket::Clock::time_point)>;

// Header, connection kind (set by kindDetermine, also when the header is then
// refused), header check, payload; all by the ticket's deadline. A complete
// identification gives the ticket's place back.
bool L4IdentificationReceive(ItsviewCommLayer4IdentificationData* identificationData,
                             const L4IdentificationTexts& texts, const L4ReceiveBefore& receive,
                             const std::function<void()>& kindDetermine, L4AdmissionTicket& ticket);
// After a failed identification (or handshake) the connection is over: the
// peer learns it now, not only when the connection is taken down.
void L4IdentificationFailureEnd(int socket);
