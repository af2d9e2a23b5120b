#pragma once
// The engine's lists of viewer connections, each with a value per connection.
// The main loop writes; frame threads walk under the read lock. The lock
// prefers writers (a waiting insert or removal is not starved by overlapping
// readers), so no walk may wait on a viewer while it holds it: such walks
// take references to the services under the lock and wait after releasing it
// (IterateHeld).
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <pthread.h>
#include <utility>
#include <vector>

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

  // Sets the value of the service, listing it when new. This list does not
  // own the service.
  void Insert(S* service, const V& value) {
    WriteLock lock(m_Lock);
    Set_(service, value, [service] { return std::shared_ptr<S>(service, [](S*) {}); });
  }

  // Like Insert, but the list owns a new entry's service: it is deleted once
  // it has been removed and no walk holds it any more.
  void InsertOwned(S* service, const V& value) {
    WriteLock lock(m_Lock);
    Set_(service, value, [service] { return std::shared_ptr<S>(service); });
  }

  // Unlists the service; the result keeps it alive while the caller holds it
  // (null when it was not listed).
  std::shared_ptr<S> Remove(S* service, V* value) {
    WriteLock lock(m_Lock);
    const auto it = m_Entries.find(service);
    if (it == m_Entries.end()) return nullptr;
    if (value) *value = it->second.value;
    std::shared_ptr<S> held = std::move(it->second.held);
    m_Entries.erase(it);
    return held;
  }

  void RemoveAll() {
    std::map<S*, Entry> removed;
    {
      WriteLock lock(m_Lock);
      removed.swap(m_Entries);
    }
    // Owned services are deleted here, outside the lock.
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

  // Visits copies of the entries taken under the read lock, after releasing
  // it; each service is held alive until the walk ends. For visitors that
  // wait on a viewer: a viewer that does not answer delays only this walk,
  // never the list's writers. Changes to the values are not kept.
  void IterateHeld(SEComSvcListIterator<S, V>& iterator) {
    std::vector<std::pair<std::shared_ptr<S>, V>> entries;
    {
      ReadLock lock(m_Lock);
      entries.reserve(m_Entries.size());
      for (auto& [service, entry] : m_Entries) entries.emplace_back(entry.held, entry.value);
    }
    for (auto& [service, value] : entries) {
      if (iterator.Stop()) return;
      iterator.Execute(service.get(), value);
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

  struct Entry {
    V value;
    // The list's reference: owning, or one that deletes nothing.
    std::shared_ptr<S> held;
  };

  template <class Hold>
  void Set_(S* service, const V& value, Hold hold) {
    Entry& entry = m_Entries[service];
    entry.value = value;
    if (!entry.held) entry.held = hold();
  }

  S* Enumerate_(uint32_t index, V* value) const {
    if (index >= m_Entries.size()) return nullptr;
    const auto it = std::next(m_Entries.begin(), index);
    if (value) *value = it->second.value;
    return it->first;
  }

  // The visitor sees a copy; only a write walk stores it back.
  void Walk_(SEComSvcListIterator<S, V>& iterator, bool write) {
    for (auto& [service, entry] : m_Entries) {
      if (iterator.Stop()) return;
      V local = entry.value;
      iterator.Execute(service, local);
      if (write) entry.value = local;
    }
  }

  std::map<S*, Entry> m_Entries;
  pthread_rwlock_t m_Lock;
};
