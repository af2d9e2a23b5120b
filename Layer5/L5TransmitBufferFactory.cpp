/*
 * Turns the parameters of a message into a header, plus a payload where there is one, and returns
 * a new buffer that the caller owns. Audio is built only for the speaker client type and display
 * messages only for the types below it, while errors and pings are built for either. A refused
 * type or a header that cannot be formed gives null and a trace line, before any reference on the
 * payload is taken.
 */
#include "L5TransmitBufferFactory.h"

#include "L5Protocol.h"
#include "L5TransmitBuffer.h"
#include "L5UtilDebugTrace.h"
#include "PLRect.h"

namespace {

// Every header-only message carries at most the two words at 0x08 and 0x0C.
ItsviewCommSvcTransmitBuffer* HeaderOnlyCreate(uint32_t type, uint32_t word08, uint32_t word0C) {
  SmplHeader header;
  // Cleared first, so that the words not set here do not carry stack contents to the viewer.
  header.Clear();
  header.U32Set(0x00, type);
  header.U32Set(0x08, word08);
  header.U32Set(0x0C, word0C);
  return new L5TransmitBuffer(nullptr, header);
}

}  // namespace

L5TransmitBufferFactory::L5TransmitBufferFactory(int32_t clientType) : m_ClientType(clientType) {}

bool L5TransmitBufferFactory::IsDisplayClient_(const wchar_t* operation) const {
  // The cast turns a negative type into a large number, -1 into 0xFFFFFFFF, so one comparison
  // refuses it along with the speaker type.
  if (static_cast<uint32_t>(m_ClientType) < L5_CLIENT_TYPE_SPEAKER) return true;
  L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5TransmitBufferFactory::%ls failed! Invalid for client type %d\n", operation,
                   m_ClientType);
  return false;
}

ItsviewCommSvcTransmitBuffer* L5TransmitBufferFactory::CreateAudioUpdate(ItsviewCommSvcBuffer* payload,
                                                                         uint32_t channels, uint32_t samplesPerSecond,
                                                                         uint32_t bitsPerSample) {
  if (m_ClientType != L5_CLIENT_TYPE_SPEAKER) {
    L5UtilDebugTrace(L5_TRACE_FAILURE,
                     L"L5TransmitBufferFactory::CreateAudioUpdate failed! Invalid for client type %d\n",
                     m_ClientType);
    return nullptr;
  }
  SmplHeader header;
  // A null payload is announced as size 0 and the message then consists of the header alone.
  const uint32_t size = payload ? payload->SizeGet() : 0;
  if (!L5Protocol::krvSmplHeaderInitAudioUpdate(&header, size, channels, samplesPerSecond, bitsPerSample)) {
    L5UtilDebugTrace(L5_TRACE_FAILURE,
                     L"L5TransmitBufferFactory::CreateAudioUpdate failed! L5Protocol::krvSmplHeaderInitAudioUpdate\n");
    return nullptr;
  }
  // The buffer adds its own reference, so the caller still has to release the one it holds.
  return new L5TransmitBuffer(payload, header);
}

ItsviewCommSvcTransmitBuffer* L5TransmitBufferFactory::CreateVisibility(uint8_t visible, uint32_t displayCount) {
  if (!IsDisplayClient_(L"CreateVisibility")) return nullptr;
  L5UtilDebugTrace(L5_TRACE_MESSAGE, L"L5TransmitBufferFactory::CreateVisibility %d\n", visible);
  // The visibility goes into the word at 0x08 and the display count into the one at 0x0C.
  return HeaderOnlyCreate(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_VISIBILITY, visible, displayCount);
}

ItsviewCommSvcTransmitBuffer* L5TransmitBufferFactory::CreateSettings() {
  if (!IsDisplayClient_(L"CreateSettings")) return nullptr;
  L5UtilDebugTrace(L5_TRACE_MESSAGE, L"L5TransmitBufferFactory::CreateSettings\n");
  return HeaderOnlyCreate(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_SETTINGS, 0, 0);
}

ItsviewCommSvcTransmitBuffer* L5TransmitBufferFactory::CreateFrameUpdate(
    ItsviewCommSvcBuffer* payload, uint32_t width, uint32_t height, uint32_t pitch, const _RECT* rectangle,
    int32_t encodingType, int32_t subsampling, int32_t quality, int32_t fragmentCount, int32_t /*ignored*/) {
  if (!IsDisplayClient_(L"CreateFrameUpdate")) return nullptr;
  // Without a rectangle the update covers the whole frame: 1920 by 1080 gives left 0, top 0, right
  // 1920, bottom 1080.
  const _RECT whole{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  const _RECT& rect = rectangle ? *rectangle : whole;
  const uint32_t size = payload ? payload->SizeGet() : 0;
  SmplHeader header;
  // The encoding type is translated to its protocol code first; the other signed values are cast
  // unchanged, so a negative one reaches the header function as a large number.
  if (!L5Protocol::krvSmplHeaderInitFrameBufferUpdate(
          width, height, pitch, SMPL_PIXEL_FORMAT_A8R8G8B8, rect.left, rect.top, rect.right, rect.bottom,
          L5Protocol::EncodingCodeGet(encodingType), static_cast<uint32_t>(subsampling),
          static_cast<uint32_t>(quality), static_cast<uint32_t>(fragmentCount), 0, size, &header)) {
    L5UtilDebugTrace(
        L5_TRACE_FAILURE,
        L"L5TransmitBufferFactory::CreateFrameUpdate failed! L5Protocol::krvSmplHeaderInitFrameBufferUpdate\n");
    return nullptr;
  }
  return new L5TransmitBuffer(payload, header);
}

ItsviewCommSvcTransmitBuffer* L5TransmitBufferFactory::CreateError(int32_t code) {
  L5UtilDebugTrace(L5_TRACE_MESSAGE, L"L5TransmitBufferFactory::CreateError\n");
  // The viewer gets the translated reason, not the server's own code; the second word stays 0.
  return HeaderOnlyCreate(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_ERROR, L5Protocol::ErrorReasonToViewerGet(code), 0);
}

ItsviewCommSvcTransmitBuffer* L5TransmitBufferFactory::CreatePing(uint32_t value, uint32_t option) {
  L5UtilDebugTrace(L5_TRACE_MESSAGE, L"L5TransmitBufferFactory::CreatePing\n");
  // The value travels at 0x08 and the option at 0x0C; the transmitter's idle ping puts its period
  // in seconds into the value.
  return HeaderOnlyCreate(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_PING, value, option);
}
