#pragma once
// The preferences property list shared with the console: a two-level
// dictionary kept in memory and written to the file after every change. A
// file that exists but cannot be read is never replaced: it may hold the
// user's settings. Safe to use from several threads.
#include <cstdint>
#include <mutex>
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
  // Why the file could not be read at the last load ("" when it was read or
  // does not exist). While it is set, no write touches the file.
  std::string ReadFailureGet();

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
  bool Load_();
  bool Save_();
  bool StringGet_(void* dictionary, const wchar_t* key, std::wstring& value);
  void* SubDictionary(const wchar_t* subKey);

  // The engine's entry points (console thread) and its main loop use the
  // store at the same time; every member holds the lock for its whole work.
  std::mutex m_Lock;
  void* m_Dictionary;  // plist_t
  std::string m_ReadFailure;
};
