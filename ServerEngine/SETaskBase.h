#pragma once
// A codec task: encodes one fragment of a pipeline's target frame on a
// scheduler worker and keeps the encoded buffer until it is deleted.
#include <cstdint>

#include "IsrvLibImgContext.h"
#include "PLRect.h"

class SETaskBase {
 public:
  explicit SETaskBase(IsrvLibImgContext* context) : m_pContextImagingLib(context) {}
  virtual ~SETaskBase();
  SETaskBase(const SETaskBase&) = delete;
  SETaskBase& operator=(const SETaskBase&) = delete;

  virtual bool Execute() = 0;
  // The task keeps its reference of the buffer.
  virtual IsrvLibImgBufferEncoded* ResultGet(_RECT& rectangle, int32_t& pitch) = 0;

 protected:
  // Stores what encode returns. False without a context (then encode is not
  // called) or when encode gives no buffer; both are traced for the class.
  template <typename Encode>
  bool EncodeRun_(const wchar_t* className, const wchar_t* operation, Encode encode);

  IsrvLibImgContext* m_pContextImagingLib;
  IsrvLibImgBufferEncoded* m_pBufferEncoded = nullptr;

 private:
  bool ContextCheck_(const wchar_t* className) const;
  bool BufferCheck_(const wchar_t* className, const wchar_t* operation) const;
};

template <typename Encode>
bool SETaskBase::EncodeRun_(const wchar_t* className, const wchar_t* operation, Encode encode) {
  if (!ContextCheck_(className)) return false;
  m_pBufferEncoded = encode();
  return BufferCheck_(className, operation);
}
