#pragma once
// One server-to-viewer message: a copied header and, optionally, a reference
// on the payload it sends from.
#include "ItsviewCommSvcTransmitBuffer.h"
#include "SmplHeader.h"

class L5TransmitBuffer : public ItsviewCommSvcTransmitBuffer {
 public:
  L5TransmitBuffer(ItsviewCommSvcBuffer* payload, const SmplHeader& header);
  ~L5TransmitBuffer() override;
  L5TransmitBuffer(const L5TransmitBuffer&) = delete;
  L5TransmitBuffer& operator=(const L5TransmitBuffer&) = delete;

  const uint8_t* FragmentGet(int32_t index, uint32_t& length) override;
  int32_t FragmentCountGet() override;

 private:
  SmplHeader m_Header;
  ItsviewCommSvcBuffer* m_pPayload;
  int32_t m_CountFragments;
};
