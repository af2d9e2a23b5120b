#pragma once
// The preferences property list shared with the console: a two-level
// dictionary kept in memory and written to the file after every change.
#include <cstdint>
#include <string>

class PLUPList {
 public:
  static PLUPList& GetInstance();

  // Loads the file; creates it (empty) only when none exists.
  PLUPList();
  ~PLUPList();
  PLUPList(const PLUPList&) = delete;
  PLUPList& operator=(const PLUPList&) = delete;

  bool Load();
  bool Save();
  std::string PlistPathGet() const;

  bool UIntSet(const wchar_t* key, uint32_t value);
  bool UIntSet(const wchar_t* subKey, const wchar_t* key, uint32_t value);
  bool UIntGet(const wchar_t* key, uint32_t& value);
  bool StringSet(const wchar_t* key, const std::wstring& value);
  bool StringSet(const wchar_t* subKey, const wchar_t* key, const std::wstring& value);
  bool StringGet(const wchar_t* key, std::wstring& value);
  bool StringGet(const wchar_t* subKey, const wchar_t* key, std::wstring& value);
  bool SubKeyCreate(const wchar_t* subKey);
  bool SubKeyDelete(const wchar_t* subKey);

 private:
  bool StringGet_(void* dictionary, const wchar_t* key, std::wstring& value);
  void* SubDictionary(const wchar_t* subKey);

  void* m_Dictionary;  // plist_t
};
