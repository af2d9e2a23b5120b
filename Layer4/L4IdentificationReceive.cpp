#include "L4IdentificationReceive.h"

#include "ItsviewCommLayer4IdentificationData.h"
#include "L4UtilDebug.h"

bool L4IdentificationReceive(ItsviewCommLayer4TransportInstance& transport,
                             ItsviewCommLayer4IdentificationData* identificationData,
                             const L4IdentificationTexts& texts, const std::function<void()>& kindDetermine) {
  if (!identificationData) {
    L4UtilDebugTrace(L4_TRACE_ERROR, texts.invalidParameter);
    return false;
  }
  if (!transport.ReceiveSynchronous(identificationData->HeaderGet(), identificationData->HeaderSizeGet())) {
    L4UtilDebugTrace(L4_TRACE_ERROR, texts.headerReceiveFailed);
    return false;
  }
  kindDetermine();
  if (!identificationData->IsHeaderValid()) {
    L4UtilDebugTrace(L4_TRACE_ERROR, texts.headerInvalid);
    return false;
  }
  if (!transport.ReceiveSynchronous(identificationData->PayloadGet(), identificationData->PayloadSizeGet())) {
    L4UtilDebugTrace(L4_TRACE_ERROR, texts.payloadReceiveFailed);
    return false;
  }
  return true;
}
