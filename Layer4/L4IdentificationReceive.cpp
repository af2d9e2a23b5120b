/*
 * Reads the header and then the payload through the caller's receive function, so that plain and
 * TLS connections share one sequence. The deadline is fetched once and covers both reads, so a
 * slow header leaves less time for the payload. On failure the ticket is not released here.
 */
#include "L4IdentificationReceive.h"

#include <sys/socket.h>

#include "ItsviewCommLayer4IdentificationData.h"
#include "L4UtilDebug.h"

bool L4IdentificationReceive(ItsviewCommLayer4IdentificationData* identificationData,
                             const L4IdentificationTexts& texts, const L4ReceiveBefore& receive,
                             const std::function<void()>& kindDetermine, L4AdmissionTicket& ticket) {
  if (!identificationData) {
    L4UtilDebugTrace(L4_TRACE_ERROR, texts.invalidParameter);
    return false;
  }
  const auto deadline = ticket.DeadlineGet();
  if (!receive(identificationData->HeaderGet(), identificationData->HeaderSizeGet(), deadline)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, texts.headerReceiveFailed);
    return false;
  }
  kindDetermine();
  if (!identificationData->IsHeaderValid()) {
    L4UtilDebugTrace(L4_TRACE_ERROR, texts.headerInvalid);
    return false;
  }
  if (!receive(identificationData->PayloadGet(), identificationData->PayloadSizeGet(), deadline)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, texts.payloadReceiveFailed);
    return false;
  }
  ticket.Release();
  return true;
}

void L4IdentificationFailureEnd(int socket) {
  // Only shuts the connection down; the descriptor stays open and still has to be closed by its
  // holder.
  if (socket != -1) shutdown(socket, SHUT_RDWR);
}
