#pragma once
// The engine's lists of viewer connections, each with a value per connection.
// The main loop writes; frame threads walk under the read lock, sometimes for
// seconds (flow-control waits), so the lock prefers writers: a waiting insert
// or removal is not starved by a stream of overlapping readers.
#include <cstdint>
#include <iterator>
#include <map>
#include <pthread.h>

#include "SEComSvcListIterator.h"

template <class S, class V>
class SEListCommServices {
 public:
  SEListCommServices() {
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&m_Lock, &attributes);
    pthread_rwlockattr_destroy(&attributes);
  }
  virtual ~SEListCommServices() { pthread_rwlock_destroy(&m_Lock); }
  SEListCommServices(const SEListCommServices&) = delete;
  SEListCommServices& operator=(const SEListCommServices&) = delete;

  // Sets the value of the service, listing it when new. The list never owns
  // the services.
  void Insert(S* service, const V& value) {
    WriteLock lock(m_Lock);
    m_Entries[service] = value;
  }

  bool Remove(S* service, V* value) {
    WriteLock lock(m_Lock);
    const auto it = m_Entries.find(service);
    if (it == m_Entries.end()) return false;
    if (value) *value = it->second;
    m_Entries.erase(it);
    return true;
  }

  void RemoveAll() {
    WriteLock lock(m_Lock);
    m_Entries.clear();
  }

  // The entry at index in ascending service order, or null past the end.
  S* Enumerate(uint32_t index, V* value) {
    ReadLock lock(m_Lock);
    return Enumerate_(index, value);
  }

  // Execute runs with the lock held and must not call back into this list.
  void Iterate(SEComSvcListIterator<S, V>& iterator, bool write) {
    if (write) {
      WriteLock lock(m_Lock);
      Walk_(iterator, true);
    } else {
      ReadLock lock(m_Lock);
      Walk_(iterator, false);
    }
  }

  uint32_t CountItemsGet() {
    ReadLock lock(m_Lock);
    return static_cast<uint32_t>(m_Entries.size());
  }

 private:
  struct ReadLock {
    explicit ReadLock(pthread_rwlock_t& lock) : m_Lock(lock) { pthread_rwlock_rdlock(&m_Lock); }
    ~ReadLock() { pthread_rwlock_unlock(&m_Lock); }
    pthread_rwlock_t& m_Lock;
  };
  struct WriteLock {
    explicit WriteLock(pthread_rwlock_t& lock) : m_Lock(lock) { pthread_rwlock_wrlock(&m_Lock); }
    ~WriteLock() { pthread_rwlock_unlock(&m_Lock); }
    pthread_rwlock_t& m_Lock;
  };

  S* Enumerate_(uint32_t index, V* value) const {
    if (index >= m_Entries.size()) return nullptr;
    const auto it = std::next(m_Entries.begin(), index);
    if (value) *value = it->second;
    return it->first;
  }

  // The visitor sees a copy; only a write walk stores it back.
  void Walk_(SEComSvcListIterator<S, V>& iterator, bool write) {
    for (auto& [service, value] : m_Entries) {
      if (iterator.Stop()) return;
      V local = value;
      iterator.Execute(service, local);
      if (write) value = local;
    }
  }

  std::map<S*, V> m_Entries;
  pthread_rwlock_t m_Lock;
};
