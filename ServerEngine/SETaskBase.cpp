/*
 * Releases a codec task's encoded buffer and traces why an encode gave none.
 */
#include "SETaskBase.h"

#include "SEUtil.h"

SETaskBase::~SETaskBase() {
  // Null when Execute has not run or gave no buffer; otherwise this drops the task's own
  // reference.
  if (m_pBufferEncoded) m_pBufferEncoded->Release();
}

bool SETaskBase::ContextCheck_(const wchar_t* className) const {
  if (m_pContextImagingLib) return true;
  SEUtilDebugTrace(SE_TRACE_FAILURE, L"%ls::Execute failed! nullptr == m_pContextImagingLib\n", className);
  return false;
}

bool SETaskBase::BufferCheck_(const wchar_t* className, const wchar_t* operation) const {
  if (m_pBufferEncoded) return true;
  SEUtilDebugTrace(SE_TRACE_FAILURE, L"%ls::Execute failed! m_pContextImagingLib->%ls\n", className, operation);
  return false;
}
