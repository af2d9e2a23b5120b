/*
 * Tests a property-list settings store against real files in a temporary folder. Constructing a
 * store finds or creates its file and reads it; setters change its memory and write the file,
 * while getters read memory, so changes made by another store show only after Load. Many tests
 * therefore open a second store, or call Load, to tell what reached the file from what is only
 * held in memory. Another group damages, blocks or hides the file and checks that the store
 * reports why and leaves the contents alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iterator>

#include "PLUPList.h"
#include "PlistSamples.h"
#include "PlatformPaths.h"

namespace fs = std::filesystem;

namespace {

// Points XDG_CONFIG_HOME at a folder of its own for each test, so the stores never touch the real
// settings of the user running it. Process id and test name keep parallel runs apart.
class Preferences : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Dir = fs::temp_directory_path() / ("tessaview-prefs-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_Dir);
    setenv("XDG_CONFIG_HOME", (m_Dir / "config").c_str(), 1);
    // Drops bundle data that another test may have set, since the file name depends on it.
    platform::MainBundleInfoResetForTesting();
  }
  void TearDown() override {
    platform::MainBundleInfoResetForTesting();
    fs::remove_all(m_Dir);
  }
  // Where the store is expected to keep its file; the first test compares this with the path the
  // store reports.
  fs::path File() const { return m_Dir / "config" / (std::string(TESSAVIEW_BUNDLE_ID) + ".plist"); }
  void FileWrite(const std::string& bytes) const {
    fs::create_directories(File().parent_path());
    std::ofstream(File(), std::ios::binary) << bytes;
  }
  fs::path m_Dir;
};

TEST_F(Preferences, CreatesMissingFilePrivately) {
  PLUPList store;
  ASSERT_TRUE(fs::exists(File()));
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: owner only, for the file and for
  // its folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(File().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(store.PlistPathGet(), File().string());
}

TEST_F(Preferences, CorruptFileIsNeverOverwritten) {
  fs::create_directories(File().parent_path());
  std::ofstream(File()) << "not a property list";
  PLUPList store;
  uint32_t value = 0;
  EXPECT_FALSE(store.Load());
  EXPECT_FALSE(store.UIntGet(L"DebugLevel", value));
  std::ifstream in(File());
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "not a property list");
}

TEST_F(Preferences, BaseNameFallbacks) {
  // Without an identifier the bundle name gives the file name; below, an empty identifier and no
  // name lead to the fixed one.
  platform::MainBundleInfoSetForTesting(std::nullopt, std::string("NamedApp"));
  EXPECT_EQ(fs::path(PLUPList().PlistPathGet()).filename(), "NamedApp.plist");
  platform::MainBundleInfoSetForTesting(std::string(), std::nullopt);
  EXPECT_EQ(fs::path(PLUPList().PlistPathGet()).filename(), "tessaviewSettings.plist");
}

TEST_F(Preferences, RoundTrips) {
  PLUPList store;
  uint32_t number = 0;
  EXPECT_TRUE(store.UIntSet(L"DebugLevelSRV", 0xFFFFFFFF));
  EXPECT_TRUE(store.UIntGet(L"DebugLevelSRV", number));
  EXPECT_EQ(number, 0xFFFFFFFFu);

  std::wstring text = L"unchanged";
  EXPECT_TRUE(store.StringSet(L"EncryptionPassword", L""));
  // A stored empty text reads as false but still clears the output, unlike a missing
  // sub-dictionary, which leaves the output as it was.
  EXPECT_FALSE(store.StringGet(L"EncryptionPassword", text));
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(store.StringSet(L"EncryptionPassword", L"p\u00e4ss \U0001F600"));
  EXPECT_TRUE(store.StringGet(L"EncryptionPassword", text));
  EXPECT_EQ(text, L"p\u00e4ss \U0001F600");

  // A second store sees the file the first one wrote.
  PLUPList other;
  EXPECT_TRUE(other.UIntGet(L"DebugLevelSRV", number));
  EXPECT_EQ(number, 0xFFFFFFFFu);

  // A null key is stored under UnknownKey. A key that cannot be encoded, here a lone surrogate,
  // goes under InvalidKey.
  EXPECT_TRUE(store.StringSet(nullptr, std::wstring(L"x")));
  EXPECT_TRUE(store.StringGet(L"UnknownKey", text));
  const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};
  EXPECT_TRUE(store.UIntSet(bad, 9));
  EXPECT_TRUE(store.UIntGet(L"InvalidKey", number));
  EXPECT_EQ(number, 9u);
}

TEST_F(Preferences, SubDictionaries) {
  PLUPList store;
  uint32_t number = 0;
  std::wstring text;
  // Writing into a sub-dictionary does not create it; SubKeyCreate has to come first.
  EXPECT_FALSE(store.UIntSet(L"ConnectorsAdapter1", L"k", 1));
  EXPECT_TRUE(store.SubKeyCreate(L"ConnectorsAdapter1"));
  EXPECT_TRUE(store.StringSet(L"ConnectorsAdapter1", L"device", L"2"));
  // Creating an existing sub-dictionary must neither empty it nor write the file, so the time
  // stays equal and device still reads 2.
  const auto written = fs::last_write_time(File());
  EXPECT_TRUE(store.SubKeyCreate(L"ConnectorsAdapter1"));
  EXPECT_EQ(fs::last_write_time(File()), written);
  EXPECT_TRUE(store.StringGet(L"ConnectorsAdapter1", L"device", text));
  EXPECT_EQ(text, L"2");
  text = L"kept";
  EXPECT_FALSE(store.StringGet(L"Missing", L"device", text));
  EXPECT_EQ(text, L"kept");

  // Sub-dictionaries read from the file stay writable.
  PLUPList reader;
  EXPECT_TRUE(reader.UIntSet(L"ConnectorsAdapter1", L"count", 3));
  // Picks up what the reader wrote; device must still be there, so adding count kept its
  // neighbours.
  EXPECT_TRUE(store.Load());
  EXPECT_TRUE(store.StringGet(L"ConnectorsAdapter1", L"device", text));
  EXPECT_TRUE(store.SubKeyDelete(L"ConnectorsAdapter1"));
  EXPECT_FALSE(store.StringGet(L"ConnectorsAdapter1", L"device", text));
  EXPECT_FALSE(store.UIntGet(L"ConnectorsAdapter1", number));
}

TEST_F(Preferences, LoadSeesConsoleChangesOnlyWhenCalled) {
  PLUPList engine;
  PLUPList console;
  uint32_t number = 0;
  ASSERT_TRUE(console.UIntSet(L"DebugLevelSRV", 6));
  // The engine read the file before the console wrote to it, and works on its own copy until Load.
  EXPECT_FALSE(engine.UIntGet(L"DebugLevelSRV", number));
  ASSERT_TRUE(engine.Load());
  EXPECT_TRUE(engine.UIntGet(L"DebugLevelSRV", number));
  EXPECT_EQ(number, 6u);
}

TEST_F(Preferences, TextsAndBooleansHaveIntegerReadings) {
  fs::create_directories(File().parent_path());
  std::ofstream(File()) << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>A</key><string>42abc</string><key>B</key><string>none</string>
<key>C</key><true/><key>D</key><array/>
<key>E</key><real>42.9</real><key>F</key><real>1e300</real><key>G</key><real>-1e300</real>
<key>H</key><real>nan</real></dict></plist>)";
  PLUPList store;
  uint32_t value = 99;
  // Leading digits count, so 42abc gives 42. A text without digits gives 0 and still succeeds,
  // while an array has no integer reading and fails.
  EXPECT_TRUE(store.UIntGet(L"A", value));
  EXPECT_EQ(value, 42u);
  EXPECT_TRUE(store.UIntGet(L"B", value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(store.UIntGet(L"C", value));
  EXPECT_EQ(value, 1u);
  EXPECT_FALSE(store.UIntGet(L"D", value));
  // Reals give their integer part, cut to 32 bits; beyond 64 bits the nearest end, NaN 0.
  const std::pair<const wchar_t*, uint32_t> reals[] = {{L"E", 42}, {L"F", 0xFFFFFFFF}, {L"G", 0}, {L"H", 0}};
  // 1e300 is held at the largest signed 64-bit value, whose low 32 bits are all ones, hence
  // 0xFFFFFFFF; -1e300 is held at the smallest, whose low 32 bits are 0. Presetting 99 shows that
  // each 0 was really written.
  for (const auto& [key, expected] : reals) {
    value = 99;
    EXPECT_TRUE(store.UIntGet(key, value)) << key;
    EXPECT_EQ(value, expected) << key;
  }
}

// A binary file can hold texts with a zero character inside; they read up to it.
TEST_F(Preferences, TextsWithAZeroCharacterReadUpToIt) {
  FileWrite(PlistBinaryZeroCharacterTexts());
  PLUPList store;
  uint32_t number = 0;
  EXPECT_TRUE(store.UIntGet(L"A", number));
  EXPECT_EQ(number, 12u);
  std::wstring text;
  EXPECT_TRUE(store.StringGet(L"B", text));
  EXPECT_EQ(text, L"ab");
}

// A binary file may hold a key twice; it reads as the store writes it back
// (the later entry), so a save does not change the reading.
TEST_F(Preferences, KeyTwiceInABinaryFileReadsTheSameBeforeAndAfterASave) {
  FileWrite(PlistBinaryKeyTwice());
  PLUPList store;
  uint32_t before = 0, after = 0;
  ASSERT_TRUE(store.UIntGet(L"A", before));
  // Save writes the file in the store's own form, and Load then reads that form, so the second
  // value comes from the rewritten file.
  ASSERT_TRUE(store.Save());
  ASSERT_TRUE(store.Load());
  ASSERT_TRUE(store.UIntGet(L"A", after));
  EXPECT_EQ(before, 4u);
  EXPECT_EQ(after, 4u);
}

// Reads the raw bytes, so that comparisons are exact. A file that cannot be opened gives an empty
// string.
std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// What a store sees of a file it cannot read: the reason, and that none of
// its writes goes through. "" when all of that holds.
std::string StoreRefusesWrites(const std::string& reason) {
  PLUPList store;
  // The reason must be there right after construction, before any Load; a part of the message is
  // enough to match.
  if (store.ReadFailureGet().find(reason) == std::string::npos) return "failure \"" + store.ReadFailureGet() + "\"";
  if (store.Load()) return "loaded";
  // Stops at the first write that goes through, so the empty result needs all five refused.
  // Returning text instead of using EXPECT lets a child process use this function too.
  if (store.UIntSet(L"EncryptionSslEnable", 0) || store.StringSet(L"EncryptionPassword", L"") ||
      store.SubKeyCreate(L"ConnectorsAdapter1") || store.SubKeyDelete(L"ConnectorsAdapter1") || store.Save())
    return "written";
  return "";
}

// A file that exists but cannot be read may hold the user's settings (say a
// required TLS): the store says why, and no write replaces it until it reads
// well again.
TEST_F(Preferences, AFileThatCannotBeReadIsNeverReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  // Built from a list and not from a literal, so the zero byte in the middle does not cut it
  // short.
  const std::string random = {'\x9c', '\x01', '\xff', 'b', 'p', 'l', '\x00', '\x13', '\xfe'};
  const Case cases[] = {
      {"truncated XML",
       [](const fs::path& file) {
         std::ofstream(file) << "<?xml version=\"1.0\"?><plist><dict><key>EncryptionSslEnable</key><integer>1";
       },
       "not a property list"},
      {"random bytes", [&](const fs::path& file) { std::ofstream(file, std::ios::binary) << random; },
       "not a property list"},
      {"array", [](const fs::path& file) { std::ofstream(file) << "<plist><array/></plist>"; }, "not a dictionary"},
      {"directory", [](const fs::path& file) { fs::create_directories(file / "inside"); }, "read error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a file or a folder here; each one starts from an empty place.
    fs::remove_all(File().parent_path());
    fs::create_directories(File().parent_path());
    c.make(File());
    // A folder has no bytes to compare, so for that case the test checks only that it is still a
    // folder.
    const bool directory = fs::is_directory(File());
    const std::string before = directory ? "" : Content(File());
    EXPECT_EQ(StoreRefusesWrites(c.reason), "");
    EXPECT_EQ(fs::is_directory(File()), directory);
    if (!directory) {
      EXPECT_EQ(Content(File()), before);
    }
  }

  // Once the file reads well again, so does the store.
  PLUPList store;
  // The last case left a folder in the file's place, and the store above was built while it was
  // there, so it starts out refusing writes.
  fs::remove_all(File());
  std::ofstream(File()) << "<plist><dict><key>DebugLevel</key><integer>3</integer></dict></plist>";
  EXPECT_TRUE(store.Load());
  EXPECT_EQ(store.ReadFailureGet(), "");
  EXPECT_TRUE(store.UIntSet(L"DebugLevelSRV", 2));
  uint32_t level = 0;
  // A fresh store reads the file itself: the 3 must have survived the write of the other key.
  EXPECT_TRUE(PLUPList().UIntGet(L"DebugLevel", level));
  EXPECT_EQ(level, 3u);
}

// A write that does not reach the file is reported; the value stays in the
// store until the next Load reads what the file holds.
TEST_F(Preferences, AFailedWriteKeepsTheValueOnlyUntilTheNextLoad) {
  PLUPList store;
  const std::string saved = Content(File());
  // The file's place is taken by a folder the write cannot replace.
  fs::remove(File());
  fs::create_directories(File() / "inside");
  EXPECT_FALSE(store.UIntSet(L"DebugLevelSRV", 7));
  uint32_t level = 0;
  // The setter returned false, yet the 7 is readable: memory changes even when the file does not.
  EXPECT_TRUE(store.UIntGet(L"DebugLevelSRV", level));
  EXPECT_EQ(level, 7u);

  fs::remove_all(File());
  std::ofstream(File()) << saved;
  EXPECT_TRUE(store.Load());
  // The saved contents date from before the 7, so Load drops it.
  EXPECT_FALSE(store.UIntGet(L"DebugLevelSRV", level));
}

TEST_F(Preferences, AFileWithoutReadPermissionIsNeverReplaced) {
  fs::create_directories(File().parent_path());
  const std::string settings = "<plist><dict><key>EncryptionSslEnable</key><integer>1</integer></dict></plist>";
  std::ofstream(File()) << settings;
  // The owner may write but not read, and the folder is open to everyone. Replacing the file would
  // therefore be possible, and the refusal has to come from the store.
  fs::permissions(File(), fs::perms::owner_write);
  fs::permissions(File().parent_path(), fs::perms::all);
  if (geteuid() != 0) {
    EXPECT_EQ(StoreRefusesWrites("cannot be opened: Permission denied"), "");
  } else {
    // The superuser reads any file: look at it as a user who cannot.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the user id is no longer 0, the process may not change its
      // group.
      const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
      // Leaves without running destructors or the rest of the test run in the child, so the
      // temporary folder stays for the parent. The exit status carries the result, as a failed
      // EXPECT in the child would not reach the parent.
      _exit(dropped && StoreRefusesWrites("cannot be opened: Permission denied").empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Makes the file readable again, or an ordinary user could not compare its contents.
  fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Content(File()), settings);
}

TEST_F(Preferences, AnEmptyFileIsAnEmptyDictionary) {
  fs::create_directories(File().parent_path());
  // The braces make a temporary that creates the empty file and closes it at once; with
  // parentheses the line would declare a function.
  std::ofstream{File()};
  PLUPList store;
  EXPECT_EQ(store.ReadFailureGet(), "");
  EXPECT_TRUE(store.UIntSet(L"DebugLevel", 1));
  uint32_t level = 0;
  EXPECT_TRUE(PLUPList().UIntGet(L"DebugLevel", level));
}

}  // namespace
