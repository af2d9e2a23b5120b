/*
 * Copies the old value before setting the new one, because setenv may invalidate getenv's pointer.
 * Unset and empty are kept apart.
 */
#include "ScopedEnvironmentVariable.h"

#include <cstdlib>

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::string& value)
    : m_Name(std::move(name)) {
  if (const char* saved = std::getenv(m_Name.c_str())) m_Saved = saved;
  setenv(m_Name.c_str(), value.c_str(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  if (m_Saved)
    setenv(m_Name.c_str(), m_Saved->c_str(), 1);
  else
    unsetenv(m_Name.c_str());
}
