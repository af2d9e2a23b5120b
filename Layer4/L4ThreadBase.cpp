/*
 * Runs a derived class's Run on a POSIX thread.
 */
#include "L4ThreadBase.h"

bool L4ThreadBase::Start() {
  // Set before creation so that Run already sees it; it stays true until Join succeeds.
  m_Running = true;
  if (pthread_create(&m_Thread, nullptr, PosixThreadFunction, this) != 0) {
    m_Running = false;
    return false;
  }
  return true;
}

bool L4ThreadBase::Join() {
  if (!m_Running) return false;
  if (pthread_join(m_Thread, nullptr) != 0) return false;
  m_Running = false;
  return true;
}

void* L4ThreadBase::PosixThreadFunction(void* argument) {
  static_cast<L4ThreadBase*>(argument)->Run();
  return nullptr;
}
