/*
 * Checks that launch at login is kept as a desktop entry in the autostart folder, with
 * XDG_CONFIG_HOME pointing to a temporary folder. A test sets a checkbox, hands it to the shared
 * manager and compares four things: the result, the printed line, the checkbox and the file on
 * disk. The Exec value is read back by a small parser of the test's own, so quoting is proved by a
 * round trip. Refusals are provoked with folder permissions and with a file in the folder's place.
 */
#include "UtilLoginItemManager.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "FileModesEnforced.h"
#include "PlatformPaths.h"
#include "QtApplicationEnvironment.h"
#include "ScopedEnvironmentVariable.h"

namespace {

// QCheckBox is a widget and needs a running QApplication; the offscreen platform does without a
// display.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("offscreen"));

// A file that cannot be opened and an empty one both give an empty string.
QString fileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The Exec value read back as the desktop-entry spec says: string escapes
// first, then the quoting of one argument.
QString execProgram(const QString& value) {
  // Two passes, so one backslash of a quoted path takes four in the value: this pass turns four
  // into two, the second turns two into one.
  QString unescaped;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // The bounds check lets a lone backslash at the very end through as an ordinary character.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const QChar next = value[++i];
      unescaped += next == 'n' ? QChar('\n') : next == 't' ? QChar('\t') : next;
    } else if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      // Two steps, one here and one in the loop header, so "%%" becomes a single "%".
      unescaped += value[i++];
    } else {
      unescaped += value[i];
    }
  }
  if (!unescaped.startsWith('"')) return unescaped;
  QString program;
  // Starts after the opening quote and stops before the closing one. A backslash is skipped and
  // the character after it taken as it is, so an escaped quote stays part of the path.
  for (qsizetype i = 1; i + 1 < unescaped.size(); ++i) {
    if (unescaped[i] == '\\') ++i;
    program += unescaped[i];
  }
  return program;
}

class LoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_Config.isValid()); }
  // A test that stops early can leave the folder without write permission, which would keep its
  // contents from being deleted. The result is ignored because not every test creates the folder.
  void TearDown() override { chmod(qPrintable(m_Config.path() + "/autostart"), 0755); }

  // Clicks the checkbox to the wished state and runs the toggle; answers what
  // was printed.
  std::string toggle(QCheckBox& checkbox, bool wish, bool& result) {
    // The manager gets only the checkbox, so the wish has to be set in it before the call, as a
    // click would have done.
    checkbox.setChecked(wish);
    testing::internal::CaptureStdout();
    result = UtilLoginItemManager::shared().toggleLaunchAtLogin(&checkbox);
    return testing::internal::GetCapturedStdout();
  }

  // Opening for writing empties an existing file, so table rows can replace each other's text. The
  // file is closed on return, before the manager reads it.
  void entryWrite(const QString& text) {
    ASSERT_TRUE(QDir().mkpath(m_Config.path() + "/autostart"));
    QFile file(m_Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }

  // Must be declared first: the two members below are initialized from its path.
  QTemporaryDir m_Config;
  ScopedEnvironmentVariable m_ConfigHome{"XDG_CONFIG_HOME", m_Config.path().toStdString()};
  const QString m_Path = m_Config.path() + "/autostart/" + TESSAVIEW_BUNDLE_ID + ".desktop";
};

TEST_F(LoginItemTest, RegisterWritesAnEntryThatStartsTheConsoleAndUnregisterRemovesIt) {
  EXPECT_EQ(UtilLoginItemManager::autostartPath(), m_Path);
  QCheckBox checkbox;
  EXPECT_FALSE(UtilLoginItemManager::shared().isLaunchAtLoginEnabled());
  bool result = false;
  EXPECT_EQ(toggle(checkbox, true, result), "Successfully registered for launch at login.\n");
  EXPECT_TRUE(result);
  EXPECT_TRUE(checkbox.isChecked());
  EXPECT_TRUE(UtilLoginItemManager::shared().isLaunchAtLoginEnabled());
  const QStringList lines = fileText(m_Path).split('\n');
  EXPECT_EQ(lines.first(), "[Desktop Entry]");
  EXPECT_TRUE(lines.contains("Type=Application"));
  EXPECT_TRUE(lines.contains("Name=tessaview"));
  const QStringList exec = lines.filter(QRegularExpression("^Exec="));
  ASSERT_EQ(exec.size(), 1);
  // mid(5) drops "Exec=". The comparison is made on the parsed path because the location of the
  // test program may need quoting.
  EXPECT_EQ(execProgram(exec[0].mid(5)), QCoreApplication::applicationFilePath());
  EXPECT_EQ(QDir(m_Config.path() + "/autostart").entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";

  // Registering again keeps one entry.
  EXPECT_EQ(toggle(checkbox, true, result), "Successfully registered for launch at login.\n");

  EXPECT_EQ(toggle(checkbox, false, result), "Successfully unregistered from launch at login.\n");
  EXPECT_TRUE(result);
  EXPECT_FALSE(checkbox.isChecked());
  EXPECT_FALSE(QFile::exists(m_Path));
  EXPECT_FALSE(UtilLoginItemManager::shared().isLaunchAtLoginEnabled());
  // Nothing to remove is no failure.
  EXPECT_EQ(toggle(checkbox, false, result), "Successfully unregistered from launch at login.\n");
  EXPECT_TRUE(result);
}

TEST_F(LoginItemTest, EnabledWhenTheEntryExistsAndIsNotHidden) {
  struct Row {
    const char* text;
    bool enabled;
  };
  // The rows fix the rules: blanks around the equals sign are allowed, Hidden counts only in the
  // main group and not in an action's, and even an empty file means enabled.
  for (const Row& row : {
           Row{"[Desktop Entry]\nType=Application\nExec=tessaviewConsole\n", true},
           Row{"[Desktop Entry]\nType=Application\nHidden=true\nExec=tessaviewConsole\n", false},
           Row{"[Desktop Entry]\nHidden = true\n", false},
           Row{"[Desktop Entry]\nHidden=false\n", true},
           Row{"[Desktop Entry]\nType=Application\n[Desktop Action quit]\nHidden=true\n", true},
           Row{"", true},
       }) {
    SCOPED_TRACE(row.text);
    entryWrite(row.text);
    EXPECT_EQ(UtilLoginItemManager::shared().isLaunchAtLoginEnabled(), row.enabled);
  }
}

TEST_F(LoginItemTest, RefusedChangeFlipsTheCheckboxBack) {
  struct Row {
    const char* name;
    bool entryBefore;
    bool wish;
  };
  for (const Row& row : {Row{"register", false, true}, Row{"unregister", true, false}}) {
    SCOPED_TRACE(row.name);
    const QString folder = m_Config.path() + "/autostart";
    // Removes what the row before left. The entry has to be written before the folder loses its
    // write permission.
    QFile::remove(m_Path);
    if (row.entryBefore) entryWrite("[Desktop Entry]\nType=Application\n");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Creating and deleting a file both need write permission on the folder, so this one mode
    // refuses registering and unregistering alike.
    ASSERT_EQ(chmod(qPrintable(folder), 0555), 0);
    QCheckBox checkbox;
    // Starts as true so that the false expected below can only come from the call.
    bool result = true;
    std::string printed;
    {
      // Root passes over folder modes, which would let the change succeed; the row therefore goes
      // on only if the modes are in force.
      FileModesEnforced enforced;
      ASSERT_TRUE(enforced.Active());
      printed = toggle(checkbox, row.wish, result);
    }
    chmod(qPrintable(folder), 0755);
    EXPECT_FALSE(result);
    EXPECT_EQ(checkbox.isChecked(), !row.wish);
    EXPECT_EQ(printed.rfind("Failed to update login item: ", 0), 0u) << printed;
    // The first letter is left out so that either capitalization matches.
    EXPECT_NE(printed.find("ermission denied"), std::string::npos) << printed;
    EXPECT_EQ(QFile::exists(m_Path), row.entryBefore);
    // Hidden files count too: a refused change may neither remove the old entry nor leave a
    // temporary file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), row.entryBefore ? 1 : 0);
  }
}

TEST_F(LoginItemTest, AutostartFolderThatIsAFileRefusesRegistration) {
  QFile blocker(m_Config.path() + "/autostart");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  // Closing keeps the file, and no folder can be created under a name that a file already has.
  blocker.close();
  QCheckBox checkbox;
  bool result = true;
  const std::string printed = toggle(checkbox, true, result);
  EXPECT_FALSE(result);
  EXPECT_FALSE(checkbox.isChecked());
  EXPECT_EQ(printed.rfind("Failed to update login item: ", 0), 0u) << printed;
}

TEST_F(LoginItemTest, ExecValueQuotesWhatTheShellWouldSplit) {
  for (const QString& program : {QString("/usr/bin/tessaviewConsole"), QString("/opt/tessa view/tessaviewConsole"),
                                QString("/home/a\"b/$HOME/`x`/back\\slash/100%/console"),
                                QString("/tmp/tab\there/new\nline")}) {
    SCOPED_TRACE(program.toStdString());
    const QString value = UtilLoginItemManager::desktopExecValue(program);
    EXPECT_EQ(execProgram(value), program);
    // A raw line feed would end the Exec line and turn the rest of the path into a line of its
    // own.
    EXPECT_FALSE(value.contains('\n'));
    // Finds a percent sign with no other beside it: "100%/c" matches at "0%/", while the doubled
    // "100%%/c" does not.
    EXPECT_FALSE(value.contains(QRegularExpression("(^|[^%])%[^%]"))) << "no field code";
  }
  // A round trip would also accept needless quotes, so these two compare the exact text: plain
  // paths stay bare and a space brings quotes.
  EXPECT_EQ(UtilLoginItemManager::desktopExecValue("/usr/bin/tessaviewConsole"), "/usr/bin/tessaviewConsole");
  EXPECT_EQ(UtilLoginItemManager::desktopExecValue("/opt/tessa view/c"), "\"/opt/tessa view/c\"");
}

}  // namespace
