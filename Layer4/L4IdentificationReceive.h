#pragma once
// The identification steps of the plain and the TLS transport.
#include <functional>

#include "ItsviewCommLayer4TransportInstance.h"

// Trace texts of one transport class for the identification steps.
struct L4IdentificationTexts {
  const wchar_t* invalidParameter;
  const wchar_t* headerReceiveFailed;
  const wchar_t* headerInvalid;
  const wchar_t* payloadReceiveFailed;
};

// Header, connection kind (set by kindDetermine, also when the header is then
// refused), header check, payload.
bool L4IdentificationReceive(ItsviewCommLayer4TransportInstance& transport,
                             ItsviewCommLayer4IdentificationData* identificationData,
                             const L4IdentificationTexts& texts, const std::function<void()>& kindDetermine);
