// The console's settings model against the real preferences file: defaults,
// corrupt and foreign content, clearing, diagnostics, password generation and
// the file's protection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "PLUPList.h"
#include "PlistSamples.h"
#include "SCSettings.h"
#include "StdoutCapture.h"

namespace {

namespace fs = std::filesystem;

// A private configuration home whose Preferences folder does not exist yet.
class SCSettingsTest : public ::testing::Test {
 protected:
  // SCSettings::shared() outlives each test, so the tests are kept apart only by its path
  // following XDG_CONFIG_HOME. The variable must be set before a test first asks for the path.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessaview-console-XXXXXX").string();
    // mkdtemp replaces the six X characters in the buffer itself, so the string must be writable
    // and m_Root may be taken from it only afterwards.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    m_Root = pattern;
    setenv("XDG_CONFIG_HOME", (m_Root / "config").c_str(), 1);
  }
  // Removing the whole root also takes the copies of corrupt files that a test leaves beside the
  // settings file.
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(m_Root);
  }

  // Asks the settings object instead of building the path, so the helpers below touch the very
  // file the code under test uses. The result must hold a value.
  std::string Path() const { return *settings.settingsFileURL(); }
  // Creates the folder itself, because a test may write before any set has done so. The temporary
  // stream closes at the end of its statement, so the text is in the file before the next call
  // reads it.
  void FileWrite(const std::string& text) const {
    fs::create_directories(fs::path(Path()).parent_path());
    std::ofstream(Path(), std::ios::trunc) << text;
  }
  // The body goes in unescaped and must be complete key and value elements.
  void DictWrite(const std::string& body) const {
    FileWrite("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
              "</dict>\n</plist>\n");
  }
  // A missing file gives an empty string, just as an empty one does; a test that must tell them
  // apart has to ask the file system.
  std::string FileRead() const {
    std::ifstream in(Path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The keys of the file, in the file's order.
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    const std::string text = FileRead();
    // The tag <key> is five characters long, hence at + 5 and the - 5. In "<key>ab</key>" the tag
    // starts at 0 and the closing one at 7, so 7 - 0 - 5 = 2 characters, "ab", are taken. Keys of
    // nested dictionaries would be listed too, and repeated keys are kept.
    for (size_t at = text.find("<key>"); at != std::string::npos; at = text.find("<key>", at + 1))
      keys.push_back(text.substr(at + 5, text.find("</key>", at) - at - 5));
    return keys;
  }

  const SCSettings& settings = SCSettings::shared();
  fs::path m_Root;
};

// Writes a number and a text through the console's settings, then loads and reads them through
// PLUPList. Path, key names and value types must therefore agree on both sides.
TEST_F(SCSettingsTest, TheConsoleAndTheEngineShareOneFile) {
  EXPECT_EQ(PLUPList::GetInstance().PlistPathGet(), Path());
  EXPECT_EQ((m_Root / "config" / (std::string(TESSAVIEW_BUNDLE_ID) + ".plist")).string(), Path());
  settings.setUInt("EncryptionSslEnable", 1);
  settings.setString("EncryptionPassword", "0A1B2C3D");
  ASSERT_TRUE(PLUPList::GetInstance().Load());
  uint32_t tls = 0;
  std::wstring password;
  EXPECT_TRUE(PLUPList::GetInstance().UIntGet(L"EncryptionSslEnable", tls));
  EXPECT_EQ(1u, tls);
  EXPECT_TRUE(PLUPList::GetInstance().StringGet(L"EncryptionPassword", password));
  EXPECT_EQ(L"0A1B2C3D", password);
}

TEST_F(SCSettingsTest, WithoutAFileGetsGiveDefaultsAndTheFirstSetCreatesAProtectedFile) {
  // 45 is only the fallback this call passes in. It differs from the 45000 that clearSettings()
  // stores, so a built-in default could not pass for it.
  EXPECT_EQ(45, settings.getInt("ConnectionLossDelayMS", 45));
  EXPECT_FALSE(settings.getOptionalInt("ConnectionCloseDelay"));
  EXPECT_FALSE(settings.getOptionalString("EncryptionPassword"));
  // Must stand before the first set, which creates the folder.
  EXPECT_FALSE(fs::exists(fs::path(Path()).parent_path())) << "a get must not create anything";

  // The folder is missing: the set creates it, private to the user, as the
  // file that will hold the password.
  settings.setUInt("RetinaResolutionEnabled", 1);
  EXPECT_EQ(std::vector<std::string>{"RetinaResolutionEnabled"}, Keys());
  EXPECT_EQ(1, settings.getInt("RetinaResolutionEnabled", 0));
  struct stat file {
  }, folder{};
  ASSERT_EQ(0, stat(Path().c_str(), &file));
  ASSERT_EQ(0, stat(fs::path(Path()).parent_path().c_str(), &folder));
  // st_mode also carries the file type, so the mask keeps just the permission bits. The folder
  // needs the extra execute bit for its owner to enter it.
  EXPECT_EQ(0600u, file.st_mode & 0777);
  EXPECT_EQ(0700u, folder.st_mode & 0777);
  EXPECT_NE(std::string::npos, FileRead().find("<?xml")) << "written as an XML property list";
}

// The last two rows keep two failures apart: text that does not parse at all, and a valid property
// list whose root is an array where a dictionary is needed.
TEST_F(SCSettingsTest, ReadFailureSaysWhyAnExistingFileCannotBeRead) {
  EXPECT_EQ("", settings.settingsFileReadFailure()) << "no file";
  const struct {
    std::string text;
    std::string failure;
  } rows[] = {
      {"", ""},
      {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>", ""},
      {"not a property list", "not a property list"},
      {"<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", "not a dictionary"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    FileWrite(row.text);
    EXPECT_EQ(row.failure, settings.settingsFileReadFailure());
    EXPECT_EQ(row.text, FileRead()) << "asking never touches the file";
  }
}

TEST_F(SCSettingsTest, CorruptFileReadsAsEmptyAndIsSetAsideBeforeTheFirstSetReplacesIt) {
  const std::string array = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
  // The second pass overwrites the good file left by the first, so each pass starts from a corrupt
  // file and adds one kept copy.
  for (const std::string& corrupt : {std::string("not a property list"), array}) {
    SCOPED_TRACE(corrupt);
    FileWrite(corrupt);
    EXPECT_EQ(-7, settings.getInt("ConnectionLossDelayMS", -7));
    EXPECT_FALSE(settings.getOptionalString("EncryptionPassword"));
    EXPECT_EQ(corrupt, FileRead()) << "a get never touches the file";
    settings.setString("EncryptionPassword", "ABCDEF01");
    // Only the new key is present: nothing of the corrupt content is carried into the replacement.
    EXPECT_EQ(std::vector<std::string>{"EncryptionPassword"}, Keys());
    EXPECT_EQ(QString("ABCDEF01"), settings.getOptionalString("EncryptionPassword").value_or(""));
  }
  // Each unreadable file was kept beside the new one, readable only by the user.
  std::vector<std::string> kept;
  // A directory is listed in no fixed order, so the contents are gathered first and sorted before
  // the comparison. The array text begins with '<', which sorts before the 'n' of the other.
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(Path()).parent_path())) {
    const std::string name = entry.path().filename().string();
    // Skips the live settings file, which sits in the same folder.
    if (name.find(".plist.corrupt-") == std::string::npos) continue;
    std::ifstream in(entry.path());
    kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    struct stat file {};
    ASSERT_EQ(0, stat(entry.path().c_str(), &file));
    EXPECT_EQ(0600u, file.st_mode & 0777);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ((std::vector<std::string>{array, "not a property list"}), kept);

  // Clearing an unreadable file keeps it too.
  FileWrite("garbage");
  settings.clearSettings();
  // Compared unsorted, so this also fixes the order in which the defaults stand in the file.
  EXPECT_EQ((std::vector<std::string>{"ConnectionLossDelayMS", "ConnectionCloseDelay"}), Keys());
  size_t corruptCopies = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(Path()).parent_path()))
    corruptCopies += entry.path().filename().string().find(".plist.corrupt-") != std::string::npos;
  // Two copies come from the loop above and one from this clear, so a copy that overwrote an
  // earlier one would show as a smaller count.
  EXPECT_EQ(3u, corruptCopies);
}

TEST_F(SCSettingsTest, AnEmptyFileIsAnEmptyDictionary) {
  FileWrite("");
  EXPECT_EQ(-7, settings.getInt("ConnectionLossDelayMS", -7));
  settings.setString("EncryptionPassword", "ABCDEF01");
  EXPECT_EQ(std::vector<std::string>{"EncryptionPassword"}, Keys());
}

TEST_F(SCSettingsTest, OnlyValuesThatAreExactlySigned64BitIntegersReadAsNumbers) {
  DictWrite(
      "<key>text</key><string>45000</string>"
      "<key>plain</key><integer>45000</integer>"
      "<key>negative</key><integer>-3</integer>"
      "<key>unsignedAboveSigned</key><integer>18446744073709551000</integer>"
      "<key>signedMax</key><integer>9223372036854775807</integer>"
      "<key>whole</key><real>3.0</real>"
      "<key>fraction</key><real>3.5</real>"
      "<key>flag</key><true/>"
      "<key>dictionary</key><dict/>");
  const struct {
    const char* key;
    std::optional<int64_t> value;
  } cases[] = {
      {"text", std::nullopt},
      {"plain", 45000},
      {"negative", -3},
      {"unsignedAboveSigned", std::nullopt},
      {"signedMax", INT64_MAX},
      {"whole", 3},
      {"fraction", std::nullopt},
      {"flag", 1},
      {"dictionary", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.value, settings.getOptionalInt(c.key));
    // getInt() must agree with getOptionalInt() and use the fallback in just the cases where that
    // has no value: "text" gives 42, "flag" still gives 1.
    EXPECT_EQ(c.value.value_or(42), settings.getInt(c.key, 42));
  }
  EXPECT_EQ(QString("45000"), settings.getOptionalString("text").value_or(""));
  EXPECT_FALSE(settings.getOptionalString("plain")) << "a number is not text";
}

// Only a binary file holds these; the console reads them as the engine does
// instead of ending in the property-list library's assertion.
TEST_F(SCSettingsTest, BinaryFilesReadAsTheyWouldBeWrittenBack) {
  // The sample is binary. Streaming a std::string writes its full length, so zero bytes inside it
  // reach the file.
  FileWrite(PlistBinaryZeroCharacterTexts());
  EXPECT_EQ(QString("ab"), settings.getOptionalString("B").value_or(""));
  FileWrite(PlistBinaryKeyTwice());
  EXPECT_EQ(4, settings.getOptionalInt("A").value_or(-1));
}

// A set changes one key and keeps the others, whatever type the key had before.
TEST_F(SCSettingsTest, UnsignedValuesKeepTheirDigitsAndReplaceAnyEarlierType) {
  DictWrite("<key>ConnectionCloseDelay</key><string>old</string><key>other</key><string>kept</string>");
  settings.setUInt("ConnectionCloseDelay", 4294967295u);
  // The largest 32-bit unsigned value; passing through a signed 32-bit integer would turn it into
  // -1.
  EXPECT_EQ(4294967295, settings.getOptionalInt("ConnectionCloseDelay"));
  EXPECT_EQ(QString("kept"), settings.getOptionalString("other").value_or(""));

  // Above the signed range the file holds the unsigned digits, which then no
  // longer read as a signed number.
  settings.setUInt("ConnectionLossDelayMS", 18446744073709551000u);
  // Looks at the raw text because the signed getter cannot return this number.
  EXPECT_NE(std::string::npos, FileRead().find("<integer>18446744073709551000</integer>")) << FileRead();
  EXPECT_FALSE(settings.getOptionalInt("ConnectionLossDelayMS"));
  // This value is 807 below the signed maximum, so the same key reads as a number again.
  settings.setUInt("ConnectionLossDelayMS", 9223372036854775000u);
  EXPECT_EQ(9223372036854775000, settings.getOptionalInt("ConnectionLossDelayMS"));
}

TEST_F(SCSettingsTest, ClearLeavesExactlyTheTwoTimeoutKeys) {
  DictWrite(
      "<key>EncryptionSslEnable</key><integer>1</integer><key>EncryptionPassword</key><string>0A1B2C3D</string>"
      "<key>RetinaResolutionEnabled</key><integer>1</integer><key>DiagnosticEnabled</key><integer>1</integer>"
      "<key>ConnectionLossDelayMS</key><integer>7000</integer><key>Connector-X</key><dict/>");
  StdoutCapture output;
  settings.clearSettings();
  EXPECT_EQ(std::vector<std::string>{"Settings cleared successfully."}, output.Lines());
  // Sorted because only the set of remaining keys matters here, not their order.
  std::vector<std::string> keys = Keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ((std::vector<std::string>{"ConnectionCloseDelay", "ConnectionLossDelayMS"}), keys);
  // The stored 7000 is replaced by the default, not kept because its key survives.
  EXPECT_EQ(45000, settings.getOptionalInt("ConnectionLossDelayMS"));
  EXPECT_EQ(0, settings.getOptionalInt("ConnectionCloseDelay"));
}

TEST_F(SCSettingsTest, ClearThatCannotWritePrintsWhyAndWritesNoDefaults) {
  // A folder where the file should be: the atomic replace fails.
  fs::create_directories(fs::path(Path()) / "occupied");
  StdoutCapture output;
  settings.clearSettings();
  const std::vector<std::string> lines = output.Lines();
  ASSERT_EQ(1u, lines.size());
  // rfind with position 0 can match only at the start, so this tests for the prefix. The next
  // check requires a reason after it.
  EXPECT_EQ(0u, lines[0].rfind("Failed to Settings: ", 0)) << lines[0];
  EXPECT_GT(lines[0].size(), std::string("Failed to Settings: ").size());
  EXPECT_TRUE(fs::is_directory(fs::path(Path()) / "occupied"));
  // The one entry allowed is the folder standing at the settings file's own path.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(fs::path(Path()).parent_path()), fs::directory_iterator()))
      << "no temporary file is left behind";
}

TEST_F(SCSettingsTest, DiagnosticsOnWritesTheLevelsAndOffLeavesElevenZeros) {
  const std::pair<const char*, int64_t> levels[] = {
      {"DiagnosticEnabled", 1}, {"DebugLevel", 1},     {"DebugLevelAPI", 11}, {"DebugLevelSRV", 87},
      {"DebugLevelCUA", 15},    {"DebugLevelCUI", 15}, {"DebugLevelCNE", 15}, {"DebugLevelCSE", 21},
      {"DebugLevelTAP", 9},     {"DebugLevelIMG", 5},  {"DebugLevelPLS", 1},
  };
  settings.enableDiagnostics();
  for (const auto& [key, on] : levels) EXPECT_EQ(on, settings.getOptionalInt(key)) << key;
  settings.disableDiagnostics();
  // Turning diagnostics off stores zeros and does not remove the keys. The test began without a
  // file, so the eleven rows of the table are all it may contain.
  EXPECT_EQ(11u, Keys().size());
  for (const auto& [key, on] : levels) EXPECT_EQ(0, settings.getOptionalInt(key)) << key;
}

TEST_F(SCSettingsTest, PasswordsAreEightUpperCaseHexDigitsFromASecureSourceAndNeverPrinted) {
  StdoutCapture output;
  const QRegularExpression form("^[0-9A-F]{8}$");
  std::set<QString> seen;
  for (int i = 0; i < 1000; ++i) {
    const QString password = settings.generatePassword();
    ASSERT_TRUE(form.match(password).hasMatch()) << password.toStdString();
    seen.insert(password);
  }
  // 32 random bits each: a repeat among a thousand is already unlikely.
  EXPECT_GE(seen.size(), 995u);
  const QString password = *seen.begin();
  // Both the set and the clear run under the capture. The clear prints its own line, so the last
  // check proves that output was really being recorded when the password was not found in it.
  settings.setString("EncryptionPassword", password);
  settings.clearSettings();
  EXPECT_FALSE(output.Contains(password.toStdString()));
  EXPECT_FALSE(output.Text().empty());
}

}  // namespace
