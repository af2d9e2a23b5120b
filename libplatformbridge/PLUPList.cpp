#include "PLUPList.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PLUtf.h"
#include "PlatformPaths.h"

namespace {

std::string KeyToUtf8(const wchar_t* text) {
  if (!text) return "UnknownKey";
  std::string out;
  return PLUtilWideToUtf8(text, out) ? out : "InvalidKey";
}

std::string PreferencesDirectory() { return platform::UserPreferencesDirectory(); }

bool MakeDirectories(const std::string& path) {
  std::string partial;
  for (size_t pos = 0; pos != std::string::npos;) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A real's integer part; NaN gives 0, values beyond 64 bits the nearest end.
int64_t RealToInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 0x1p63) return std::numeric_limits<int64_t>::max();
  if (value < -0x1p63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// The node's XML form read back; takes the node.
plist_t XmlRoundTrip(plist_t node) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  plist_free(node);
  plist_t copy = nullptr;
  if (xml) plist_from_xml(xml, length, &copy);
  plist_to_xml_free(xml);
  return copy;
}

plist_t ReadFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  std::vector<char> data;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  fclose(f);
  if (data.empty() || data.size() > UINT32_MAX) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  // A binary file can hold what the written form cannot (a key twice, texts
  // that are not UTF-8); it is read as the store would write it back, so that
  // a save never changes what is read.
  if (root && plist_is_binary(data.data(), static_cast<uint32_t>(data.size()))) root = XmlRoundTrip(root);
  if (root && plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    return nullptr;
  }
  return root;
}

// Atomic replace: a reader sees the old or the new whole file. The file holds
// the encryption password, so only the user may read it.
bool WriteFile(const std::string& path, plist_t root) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && !MakeDirectories(path.substr(0, slash))) return false;
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  if (!xml) return false;
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  bool ok = fd >= 0;
  if (ok) {
    ok = fchmod(fd, 0600) == 0;
    for (uint32_t written = 0; ok && written < length;) {
      const ssize_t w = write(fd, xml + written, length - written);
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) written += static_cast<uint32_t>(w);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
  }
  plist_to_xml_free(xml);
  return ok;
}

// A text node's characters up to its first zero byte. The library's copying
// getter aborts the process on a text with a zero byte inside, which a binary
// file can hold.
const char* TextGet(plist_t node) { return plist_get_string_ptr(node, nullptr); }

}  // namespace

PLUPList& PLUPList::GetInstance() {
  static PLUPList instance;
  return instance;
}

PLUPList::PLUPList() : m_Dictionary(plist_new_dict()) {
  // An unreadable or corrupt file is left alone: only a missing one is created.
  if (!Load() && access(PlistPathGet().c_str(), F_OK) != 0 && errno == ENOENT) Save();
}

PLUPList::~PLUPList() { plist_free(static_cast<plist_t>(m_Dictionary)); }

std::string PLUPList::PlistPathGet() const {
  std::string base;
  if (auto id = platform::MainBundleIdentifier(); id && !id->empty())
    base = *id;
  else if (auto name = platform::MainBundleName(); name && !name->empty())
    base = *name;
  else
    base = "tessaviewSettings";
  return PreferencesDirectory() + "/" + base + ".plist";
}

bool PLUPList::Load() {
  plist_t root = ReadFile(PlistPathGet());
  if (!root) return false;
  plist_free(static_cast<plist_t>(m_Dictionary));
  m_Dictionary = root;
  return true;
}

bool PLUPList::Save() { return WriteFile(PlistPathGet(), static_cast<plist_t>(m_Dictionary)); }

void* PLUPList::SubDictionary(const wchar_t* subKey) {
  plist_t node = plist_dict_get_item(static_cast<plist_t>(m_Dictionary), KeyToUtf8(subKey).c_str());
  return node && plist_get_node_type(node) == PLIST_DICT ? node : nullptr;
}

bool PLUPList::UIntSet(const wchar_t* key, uint32_t value) {
  plist_dict_set_item(static_cast<plist_t>(m_Dictionary), KeyToUtf8(key).c_str(), plist_new_uint(value));
  return Save();
}

bool PLUPList::UIntSet(const wchar_t* subKey, const wchar_t* key, uint32_t value) {
  plist_t sub = static_cast<plist_t>(SubDictionary(subKey));
  if (!sub) return false;
  plist_dict_set_item(sub, KeyToUtf8(key).c_str(), plist_new_uint(value));
  return Save();
}

bool PLUPList::UIntGet(const wchar_t* key, uint32_t& value) {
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
      const char* text = TextGet(node);
      value = text ? static_cast<uint32_t>(strtoll(text, nullptr, 10)) : 0;
      return true;
    }
    default:
      return false;
  }
}

bool PLUPList::StringSet(const wchar_t* key, const std::wstring& value) {
  plist_dict_set_item(static_cast<plist_t>(m_Dictionary), KeyToUtf8(key).c_str(),
                      plist_new_string(KeyToUtf8(value.c_str()).c_str()));
  return Save();
}

bool PLUPList::StringSet(const wchar_t* subKey, const wchar_t* key, const std::wstring& value) {
  plist_t sub = static_cast<plist_t>(SubDictionary(subKey));
  if (!sub) return false;
  plist_dict_set_item(sub, KeyToUtf8(key).c_str(), plist_new_string(KeyToUtf8(value.c_str()).c_str()));
  return Save();
}

bool PLUPList::StringGet_(void* dictionary, const wchar_t* key, std::wstring& value) {
  value.clear();
  plist_t node = plist_dict_get_item(static_cast<plist_t>(dictionary), KeyToUtf8(key).c_str());
  if (!node || plist_get_node_type(node) != PLIST_STRING) return false;
  const char* text = TextGet(node);
  std::wstring converted;
  const bool ok = text && PLUtilUtf8ToWide(text, converted) && !converted.empty();
  if (ok) value = std::move(converted);
  return ok;
}

bool PLUPList::StringGet(const wchar_t* key, std::wstring& value) { return StringGet_(m_Dictionary, key, value); }

bool PLUPList::StringGet(const wchar_t* subKey, const wchar_t* key, std::wstring& value) {
  void* sub = SubDictionary(subKey);
  if (!sub) return false;
  return StringGet_(sub, key, value);
}

bool PLUPList::SubKeyCreate(const wchar_t* subKey) {
  const std::string name = KeyToUtf8(subKey);
  if (plist_dict_get_item(static_cast<plist_t>(m_Dictionary), name.c_str())) return true;
  plist_dict_set_item(static_cast<plist_t>(m_Dictionary), name.c_str(), plist_new_dict());
  return Save();
}

bool PLUPList::SubKeyDelete(const wchar_t* subKey) {
  const std::string name = KeyToUtf8(subKey);
  if (plist_dict_get_item(static_cast<plist_t>(m_Dictionary), name.c_str()))
    plist_dict_remove_item(static_cast<plist_t>(m_Dictionary), name.c_str());
  return Save();
}
