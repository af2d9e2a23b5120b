#pragma once
// While it lives, file modes bind the calling thread even when it runs as
// root: the capabilities that bypass them leave its effective set, so a
// read-only folder refuses writes as it would for a user.
#include <cstdint>

class FileModesEnforced {
 public:
  FileModesEnforced();
  ~FileModesEnforced();
  FileModesEnforced(const FileModesEnforced&) = delete;
  FileModesEnforced& operator=(const FileModesEnforced&) = delete;

  // False when the capabilities could not be dropped.
  bool Active() const { return m_Active; }

 private:
  uint32_t m_SavedEffective[2] = {};
  bool m_Active = false;
};
