/*
 * Keeps one property-list dictionary in memory and mirrors it to the preferences file, with named
 * sub-dictionaries one level down. Loading, saving, getters and setters take m_Lock, then work
 * through helpers ending in an underscore, which expect it to be held already. Setters change the
 * dictionary first and then write the whole file, so when the write fails they return false but
 * the new value stays in memory. While a read failure is recorded, nothing is written.
 */
#include "PLUPList.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <plist/plist.h>
#include <unistd.h>

#include "PLUtf.h"
#include "PlatformPaths.h"
#include "PlatformPlistFile.h"

namespace {

// Always yields a usable key: null becomes UnknownKey and text that cannot be converted becomes
// InvalidKey, so all such keys share one entry.
std::string KeyToUtf8(const wchar_t* text) {
  if (!text) return "UnknownKey";
  std::string out;
  return PLUtilWideToUtf8(text, out) ? out : "InvalidKey";
}

// A real's integer part; NaN gives 0, values beyond 64 bits the nearest end.
int64_t RealToInteger(double value) {
  if (std::isnan(value)) return 0;
  // Converting a double outside the target range is undefined, so both ends are handled before the
  // cast. 2^63 is already one above the largest int64_t, hence >=, while -2^63 fits exactly, hence
  // <.
  if (value >= 0x1p63) return std::numeric_limits<int64_t>::max();
  if (value < -0x1p63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

PLUPList& PLUPList::GetInstance() {
  static PLUPList instance;
  return instance;
}

// Starting with an empty dictionary gives getters and setters something to work on even when
// loading fails.
PLUPList::PLUPList() : m_Dictionary(plist_new_dict()) {
  // An unreadable or corrupt file is left alone: only a missing one is created.
  std::lock_guard guard(m_Lock);
  if (!Load_() && m_ReadFailure.empty()) Save_();
}

PLUPList::~PLUPList() { plist_free(static_cast<plist_t>(m_Dictionary)); }

std::string PLUPList::PlistPathGet() const { return platform::PreferencesFilePath(); }

bool PLUPList::Load() {
  std::lock_guard guard(m_Lock);
  return Load_();
}

bool PLUPList::Load_() {
  plist_t root = platform::PlistDictionaryRead(PlistPathGet(), &m_ReadFailure);
  if (!root) return false;
  // The old tree is freed only once a new one has been read, so a failed load leaves the current
  // values in place.
  plist_free(static_cast<plist_t>(m_Dictionary));
  m_Dictionary = root;
  return true;
}

bool PLUPList::Save() {
  std::lock_guard guard(m_Lock);
  return Save_();
}

bool PLUPList::Save_() {
  if (!m_ReadFailure.empty()) return false;
  return platform::PlistFileWrite(PlistPathGet(), static_cast<plist_t>(m_Dictionary));
}

std::string PLUPList::ReadFailureGet() {
  std::lock_guard guard(m_Lock);
  return m_ReadFailure;
}

// Returns a node that still belongs to m_Dictionary, or null when the name is absent or holds
// another type. Callers must keep m_Lock while using it, since a reload frees the whole tree.
void* PLUPList::SubDictionary(const wchar_t* subKey) {
  plist_t node = plist_dict_get_item(static_cast<plist_t>(m_Dictionary), KeyToUtf8(subKey).c_str());
  return node && plist_get_node_type(node) == PLIST_DICT ? node : nullptr;
}

bool PLUPList::UIntSet(const wchar_t* key, uint32_t value) {
  std::lock_guard guard(m_Lock);
  // The dictionary takes ownership of the new node and replaces an earlier value under the same
  // key.
  plist_dict_set_item(static_cast<plist_t>(m_Dictionary), KeyToUtf8(key).c_str(), plist_new_uint(value));
  return Save_();
}

bool PLUPList::UIntSet(const wchar_t* subKey, const wchar_t* key, uint32_t value) {
  std::lock_guard guard(m_Lock);
  plist_t sub = static_cast<plist_t>(SubDictionary(subKey));
  // A missing sub-dictionary is not made on the fly; SubKeyCreate has to come first.
  if (!sub) return false;
  plist_dict_set_item(sub, KeyToUtf8(key).c_str(), plist_new_uint(value));
  return Save_();
}

// Converts whatever scalar is stored: a real 3.9 gives 3, true gives 1 and the string "42" gives
// 42. Only the low 32 bits are kept, so 4294967301 reads as 5. When the result is false, value is
// left untouched.
bool PLUPList::UIntGet(const wchar_t* key, uint32_t& value) {
  std::lock_guard guard(m_Lock);
  plist_t node = plist_dict_get_item(static_cast<plist_t>(m_Dictionary), KeyToUtf8(key).c_str());
  if (!node) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      value = static_cast<uint32_t>(v);
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      value = static_cast<uint32_t>(RealToInteger(d));
      return true;
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      value = b ? 1 : 0;
      return true;
    }
    case PLIST_STRING: {
      const char* text = platform::PlistTextGet(node);
      // Parsing stops at the first character that is not part of a number: "12px" gives 12 and
      // "abc" gives 0, both reported as found.
      value = text ? static_cast<uint32_t>(strtoll(text, nullptr, 10)) : 0;
      return true;
    }
    default:
      return false;
  }
}

bool PLUPList::StringSet(const wchar_t* key, const std::wstring& value) {
  std::lock_guard guard(m_Lock);
  plist_dict_set_item(static_cast<plist_t>(m_Dictionary), KeyToUtf8(key).c_str(),
                      plist_new_string(KeyToUtf8(value.c_str()).c_str()));
  return Save_();
}

bool PLUPList::StringSet(const wchar_t* subKey, const wchar_t* key, const std::wstring& value) {
  std::lock_guard guard(m_Lock);
  plist_t sub = static_cast<plist_t>(SubDictionary(subKey));
  if (!sub) return false;
  plist_dict_set_item(sub, KeyToUtf8(key).c_str(), plist_new_string(KeyToUtf8(value.c_str()).c_str()));
  return Save_();
}

// Clears value before looking, so a failed lookup here leaves it empty. A stored empty string
// counts as a failure, just like a missing key or another node type.
bool PLUPList::StringGet_(void* dictionary, const wchar_t* key, std::wstring& value) {
  value.clear();
  plist_t node = plist_dict_get_item(static_cast<plist_t>(dictionary), KeyToUtf8(key).c_str());
  if (!node || plist_get_node_type(node) != PLIST_STRING) return false;
  const char* text = platform::PlistTextGet(node);
  std::wstring converted;
  const bool ok = text && PLUtilUtf8ToWide(text, converted) && !converted.empty();
  if (ok) value = std::move(converted);
  return ok;
}

bool PLUPList::StringGet(const wchar_t* key, std::wstring& value) {
  std::lock_guard guard(m_Lock);
  return StringGet_(m_Dictionary, key, value);
}

bool PLUPList::StringGet(const wchar_t* subKey, const wchar_t* key, std::wstring& value) {
  std::lock_guard guard(m_Lock);
  void* sub = SubDictionary(subKey);
  if (!sub) return false;
  return StringGet_(sub, key, value);
}

bool PLUPList::SubKeyCreate(const wchar_t* subKey) {
  std::lock_guard guard(m_Lock);
  const std::string name = KeyToUtf8(subKey);
  // An existing item is left as it is and the file is not rewritten.
  if (plist_dict_get_item(static_cast<plist_t>(m_Dictionary), name.c_str())) return true;
  plist_dict_set_item(static_cast<plist_t>(m_Dictionary), name.c_str(), plist_new_dict());
  return Save_();
}

bool PLUPList::SubKeyDelete(const wchar_t* subKey) {
  std::lock_guard guard(m_Lock);
  const std::string name = KeyToUtf8(subKey);
  if (plist_dict_get_item(static_cast<plist_t>(m_Dictionary), name.c_str()))
    plist_dict_remove_item(static_cast<plist_t>(m_Dictionary), name.c_str());
  // Deleting a name that is not there still saves, and the result is that of the write.
  return Save_();
}
