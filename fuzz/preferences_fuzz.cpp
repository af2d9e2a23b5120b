// The preferences file as the console or anyone with the user's rights may
// leave it: the input's bytes are the file, the store loads it and the engine's
// keys are read. What the store then writes it must read back the same, and a
// connector assignment must still be storable; a file that does not load is
// never overwritten.
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FuzzSupport.h"
#include "PLUPList.h"
#include "PreferencesSandbox.h"

namespace {

PreferencesSandbox* g_Sandbox = nullptr;

const wchar_t* const kNumberKeys[] = {
    L"DebugLevelAPI", L"DebugLevelSRV", L"DebugLevelCUA", L"DebugLevelCUI", L"DebugLevelCNE", L"DebugLevelCSE",
    L"DebugLevelIMG", L"DebugLevelPLS", L"ConnectionLossDelayMS", L"ConnectionCloseDelay", L"EncryptionSslEnable",
    L"EncryptionSslCountMaxPipelines", L"RetinaResolutionEnabled"};
const wchar_t* const kTextKeys[] = {L"EncryptionPassword", L"EncryptionPskSuffix"};
constexpr const wchar_t* kAdapter = L"ConnectorsAdapter0";
const wchar_t* const kConnectorKeys[] = {L"Connector0_ClientDeviceID", L"Connector1_ClientDeviceID",
                                         L"Connector7_ClientDeviceID", L"Connector0_VideoPresentTargetID"};

// Every read the engine makes, as one comparable record.
struct Reading {
  std::vector<bool> found;
  std::vector<uint32_t> numbers;
  std::vector<std::wstring> texts;
  bool operator==(const Reading&) const = default;
};

Reading Read(PLUPList& store) {
  Reading reading;
  for (const wchar_t* key : kNumberKeys) {
    uint32_t value = 0;
    reading.found.push_back(store.UIntGet(key, value));
    reading.numbers.push_back(value);
  }
  for (const wchar_t* key : kTextKeys) {
    std::wstring value = L"unchanged";
    const bool found = store.StringGet(key, value);
    FUZZ_CHECK(found != value.empty());  // an empty text reads like an absent key
    reading.found.push_back(found);
    reading.texts.push_back(value);
  }
  for (const wchar_t* key : kConnectorKeys) {
    std::wstring value;
    reading.found.push_back(store.StringGet(kAdapter, key, value));
    reading.texts.push_back(value);
  }
  return reading;
}

// On a failed check the two readings are on the error stream, for the one who reads the crash.
void ReadingPrint(const char* what, const Reading& reading) {
  std::fprintf(stderr, "%s:", what);
  for (size_t i = 0; i < reading.found.size(); ++i) std::fprintf(stderr, " %d", static_cast<int>(reading.found[i]));
  for (uint32_t number : reading.numbers) std::fprintf(stderr, " %u", number);
  for (const std::wstring& text : reading.texts) std::fprintf(stderr, " \"%ls\"", text.c_str());
  std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every input writes the file several times: keep it in memory when possible.
  struct stat shm;
  if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode)) setenv("TMPDIR", "/dev/shm", 1);
  g_Sandbox = new PreferencesSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PLUPList& store = PLUPList::GetInstance();
  // Start from an empty store, so that a file that does not load shows nothing of the last input.
  g_Sandbox->FileWrite("");
  FUZZ_CHECK(store.Load());
  const Reading empty = Read(store);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream file(g_Sandbox->FilePath(), std::ios::binary | std::ios::trunc);
    file << bytes;
  }
  if (!store.Load()) {
    // A file that does not read leaves the store as it was and is never overwritten.
    FUZZ_CHECK(Read(store) == empty);
    FUZZ_CHECK(!store.Save());
    FUZZ_CHECK(!store.SubKeyCreate(kAdapter));
    FUZZ_CHECK(g_Sandbox->FileRead() == bytes);
    return 0;
  }
  const Reading loaded = Read(store);

  FUZZ_CHECK(store.Save());
  FUZZ_CHECK(store.Load());
  const Reading reloaded = Read(store);
  if (reloaded != loaded) {
    ReadingPrint("loaded", loaded);
    ReadingPrint("saved and loaded again", reloaded);
  }
  FUZZ_CHECK(reloaded == loaded);

  FUZZ_CHECK(store.SubKeyCreate(kAdapter));
  std::wstring stored;
  if (store.StringSet(kAdapter, kConnectorKeys[0], L"VIEWER-0001")) {
    FUZZ_CHECK(store.StringGet(kAdapter, kConnectorKeys[0], stored) && stored == L"VIEWER-0001");
  } else {
    // Only an entry under the adapter key that is not a dictionary refuses it.
    FUZZ_CHECK(!store.StringGet(kAdapter, kConnectorKeys[0], stored));
  }
  return 0;
}
