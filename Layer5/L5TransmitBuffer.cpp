/*
 * Presents a message as one or two memory fragments, header first, and holds a reference on the
 * payload so that its bytes outlive the caller's own reference.
 */
#include "L5TransmitBuffer.h"

L5TransmitBuffer::L5TransmitBuffer(ItsviewCommSvcBuffer* payload, const SmplHeader& header)
    : m_Header(header), m_pPayload(payload), m_CountFragments(1) {
  if (m_pPayload) {
    m_pPayload->AddRef();
    m_CountFragments = 2;
  }
}

L5TransmitBuffer::~L5TransmitBuffer() {
  if (m_pPayload) m_pPayload->Release();
}

const uint8_t* L5TransmitBuffer::FragmentGet(int32_t index, uint32_t& length) {
  if (index == 0) {
    length = SMPL_HEADER_SIZE;
    return m_Header.Bytes;
  }
  if (index == 1 && index < m_CountFragments) {
    length = m_pPayload->SizeGet();
    return m_pPayload->BufferGet();
  }
  // An index out of range leaves length untouched.
  return nullptr;
}

int32_t L5TransmitBuffer::FragmentCountGet() { return m_CountFragments; }
