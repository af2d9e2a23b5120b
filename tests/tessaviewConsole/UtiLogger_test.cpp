/*
 * Checks the session log export from the outside: a test puts entries into the process-wide log
 * store, calls the export, then reads back both the written file and the text printed on standard
 * output. The fixture points XDG_STATE_HOME at a temporary folder and resets the store and the
 * application version, because both outlive a single test. Passing the time in as an argument
 * makes the file name and the header timestamp predictable. One test also puts a recording service
 * on the session bus to see the call that the export makes to the file manager.
 */
#include "UtiLogger.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/sysinfo.h>
#include <thread>
#include <unistd.h>

#include "DBusDaemon.h"
#include "DBusRecordingService.h"
#include "PLIdentity.h"
#include "PlatformLog.h"
#include "PlatformPaths.h"
#include "PlatformSystemLog.h"
#include "QtApplicationEnvironment.h"
#include "ScopedEnvironmentVariable.h"

namespace {

// Environments are set up in the order of registration and torn down in reverse, so the bus is
// there before the Qt application starts and until after it ends.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::Session));
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("offscreen"));

using Clock = std::chrono::system_clock;
constexpr int kLimitMs = 20000;

// Collects output of any length in pieces of up to 256 bytes until fread returns 0. A pipe that
// cannot be opened gives an empty string, and the exit status is ignored.
std::string commandOutput(const char* command) {
  std::string output;
  if (FILE* pipe = popen(command, "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

// An unreadable file gives an empty list. A text that ends in a line feed gives one empty element
// at the end: "a\n" becomes {"a", ""}, which the line counts below include.
QStringList fileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n');
}

// Cuts to whole seconds and shows UTC: 1500 ms after the epoch becomes "1970-01-01 00:00:01
// +0000".
QString utcText(Clock::time_point time) {
  const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss") + " +0000";
}

platform::LogEntry entry(Clock::time_point time, uint32_t processId, const std::string& subsystem,
                         const std::string& category, const std::string& text) {
  platform::LogEntry e;
  e.time = time;
  e.processId = processId;
  e.threadId = 1;
  e.subsystem = subsystem;
  e.category = category;
  e.text = text;
  return e;
}

// Logs folder in a private place, an empty log store and no application version.
class UtiLoggerTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running. The version test leaves "2.5"
  // behind, so the version has to be emptied for the header comparison to hold in any test order.
  void SetUp() override {
    ASSERT_TRUE(m_State.isValid());
    platform::LogStore::Instance().Clear();
    QCoreApplication::setApplicationVersion({});
  }

  QString folder() const { return m_State.path() + "/tessaview"; }
  // The name uses the time as given, local for currentDateTime(), while the header shows it in
  // UTC. It resolves to seconds, so equal seconds mean the same file.
  QString expectedPath(const QDateTime& now) const {
    return folder() + "/" + now.toString("yyyy-MM-dd_HH-mm-ss") + "_tessaview_driver_Linux.log";
  }

  // Runs the export and answers what it printed.
  std::string exportPrinting(const QDateTime& now, QString& path) {
    // Only one capture of standard output may be open at a time, so each one is ended here before
    // the next export. The path leaves through the parameter because the printed text is the
    // return value.
    testing::internal::CaptureStdout();
    path = UtiLogger::exportSessionLogs(now);
    return testing::internal::GetCapturedStdout();
  }

  // Must stay before m_StateHome, whose initializer reads this path. Destruction runs in reverse,
  // so the folder outlives the object that holds the variable.
  QTemporaryDir m_State;
  ScopedEnvironmentVariable m_StateHome{"XDG_STATE_HOME", m_State.path().toStdString()};
};

TEST_F(UtiLoggerTest, HeaderAndOnlyThisProcessLinesOfTheConsoleSubsystem) {
  const std::string subsystem = platform::LogSubsystem();
  const uint32_t self = GetCurrentProcessId();
  const Clock::time_point kept = Clock::now() - std::chrono::minutes(30);
  auto& store = platform::LogStore::Instance();
  // The next three entries each differ from this one in a single property: subsystem, process id
  // or age. A line too many in the file therefore names the filter that let it through.
  store.Append(entry(kept, self, subsystem, "error", "LD [1234:5]: kept line"));
  store.Append(entry(kept, self, "com.example.other", "DEFAULT", "other subsystem"));
  store.Append(entry(kept, self + 1, subsystem, "DEFAULT", "other process"));
  store.Append(entry(Clock::now() - std::chrono::minutes(61), self, subsystem, "DEFAULT", "older than an hour"));
  // Enters through the logging call instead of the store. Its time is not known to the test, so
  // only the end of its line is compared, with the empty category shown as "[]".
  platform::SystemLog("written through the %s", "system log");
  const QDateTime now = QDateTime::currentDateTime();

  QString path;
  const std::string printed = exportPrinting(now, path);
  EXPECT_EQ(path, expectedPath(now));
  EXPECT_EQ(printed, "Successfully exported current session logs to: " + path.toStdString() + "\n");

  // Where this file does not exist, getline leaves the string empty and the header is expected to
  // have an empty value too.
  std::ifstream model("/sys/class/dmi/id/product_name");
  std::string hardware;
  std::getline(model, hardware);
  // gethostname need not terminate a name it cuts short; the zero fill and the withheld last byte
  // keep the text terminated.
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  // Bytes divided by 2^30: 4194304 pages of 4096 bytes are 17179869184 bytes and print as "16.00".
  const QString memory = QString::asprintf("%.2f", double(get_phys_pages()) * double(getpagesize()) / (1u << 30));
  // Fifteen elements, the last being the blank line below the banner, so the first log entry is
  // line index 15.
  const QStringList expectedHeader{
      "==================================================",
      "           LINUX SYSTEM INFO                      ",
      "==================================================",
      "Export Timestamp : " + now.toUTC().toString("yyyy-MM-dd HH:mm:ss") + " +0000",
      QString("Host Name        : ") + host,
      "OS Version       : " +
          QString::fromStdString(commandOutput(". /etc/os-release 2>/dev/null; printf %s \"$PRETTY_NAME\"")),
      "Hardware Model   : " + QString::fromStdString(hardware).trimmed(),
      "Total Memory     : " + memory + " GB",
      "Processor Count  : " + QString::number(get_nprocs_conf()) + " (Active: " + QString::number(get_nprocs()) + ")",
      "App Version      : " TESSAVIEW_VERSION " (1) BETA",
      "Process ID       : " + QString::number(getpid()),
      "==================================================",
      "                  LOG ENTRIES                     ",
      "==================================================",
      ""};
  const QStringList lines = fileLines(path);
  ASSERT_GT(lines.size(), expectedHeader.size());
  EXPECT_EQ(lines.mid(0, expectedHeader.size()), expectedHeader);
  const QStringList entries = lines.mid(expectedHeader.size());
  ASSERT_EQ(entries.size(), 3) << entries.join('|').toStdString();  // two lines and the final line feed
  EXPECT_EQ(entries[0], "[" + utcText(kept) + "] [error] LD [1234:5]: kept line");
  EXPECT_TRUE(entries[1].endsWith("] [] written through the system log")) << entries[1].toStdString();
  EXPECT_EQ(entries[2], "");
}

TEST_F(UtiLoggerTest, EmptyStoreGivesHeaderAndBannerOnly) {
  QString path;
  exportPrinting(QDateTime::currentDateTime(), path);
  const QStringList lines = fileLines(path);
  // The fifteen header lines plus the empty text after the final line feed; indexes 14 and 15 are
  // those two empty strings.
  ASSERT_EQ(lines.size(), 16);
  EXPECT_EQ(lines[12], "                  LOG ENTRIES                     ");
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[15], "");
}

TEST_F(UtiLoggerTest, VersionLineShowsTheApplicationVersionOrTheBuildsVersion) {
  struct Row {
    const char* version;
    const char* line;
  };
  for (const Row& row :
       {Row{"", "App Version      : " TESSAVIEW_VERSION " (1) BETA"}, Row{"2.5", "App Version      : 2.5 (1) BETA"}}) {
    QCoreApplication::setApplicationVersion(row.version);
    QString path;
    exportPrinting(QDateTime::currentDateTime(), path);
    EXPECT_TRUE(fileLines(path).contains(row.line)) << row.version;
  }
}

// Both exports get the same time, so their names are equal however long the test takes.
TEST_F(UtiLoggerTest, TwoExportsWithinOneSecondReplaceEachOther) {
  const QDateTime now = QDateTime::currentDateTime();
  QString first;
  QString second;
  exportPrinting(now, first);
  platform::SystemLog("between the exports");
  exportPrinting(now, second);
  EXPECT_EQ(first, second);
  // Hidden files are listed as well, so a leftover temporary file with a leading dot would fail
  // this.
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(second).fileName()});
  // The last element is the empty text after the final line feed, so the last log line is the one
  // before it.
  EXPECT_TRUE(fileLines(second).last(2).first().endsWith("] [] between the exports"));
}

TEST_F(UtiLoggerTest, ExportFromAWorkerThreadIsShownInTheFileManager) {
  DBusRecordingService fileManager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                   "org.freedesktop.FileManager1", {});
  ASSERT_TRUE(fileManager.Registered());
  QString path;
  testing::internal::CaptureStdout();
  // The join comes before path is read, so the two threads never touch it at the same time.
  std::thread([&path] { path = UtiLogger::exportSessionLogs(); }).join();
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(path.isEmpty());
  // The bus call may arrive after the export has returned, hence a wait with a limit before the
  // calls are counted.
  ASSERT_TRUE(fileManager.CallsAwait("ShowItems", 1, std::chrono::milliseconds(kLimitMs)));
  const std::vector<DBusRecordedCall> calls = fileManager.Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].member, "ShowItems");
  ASSERT_EQ(calls[0].arguments.size(), 2);
  EXPECT_EQ(calls[0].arguments[0].toStringList(), QStringList{QUrl::fromLocalFile(path).toString()});
  EXPECT_EQ(calls[0].arguments[1].toString(), "");
}

TEST_F(UtiLoggerTest, WithoutFileManagerThePrintedPathIsAll) {
  QString path;
  const std::string printed = exportPrinting(QDateTime::currentDateTime(), path);
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(printed, "Successfully exported current session logs to: " + path.toStdString() + "\n");
}

TEST_F(UtiLoggerTest, FailuresArePrintedAndNothingIsWritten) {
  struct Row {
    const char* name;
    std::function<void(const QString& target)> obstruct;
    std::string line;
  };
  const QDateTime now = QDateTime::currentDateTime();
  const Row rows[] = {
      {"folder is a file",
       [this](const QString&) {
         QFile file(folder());
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
       },
       "Failed to create logs directory: "},
      {"file name taken by a folder", [](const QString& target) { ASSERT_TRUE(QDir().mkpath(target)); },
       "Failed to fetch/write session logs: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row before may have left a file or a folder at this path. Each call removes only its own
    // kind, so both are needed to start clean.
    QDir(folder()).removeRecursively();
    QFile::remove(folder());
    row.obstruct(expectedPath(now));
    QString path;
    const std::string printed = exportPrinting(now, path);
    EXPECT_TRUE(path.isEmpty());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(printed.rfind(row.line, 0), 0u) << printed;
    // The prefix and the line feed take size() + 1 characters, so anything longer holds at least
    // one character of a reason.
    EXPECT_GT(printed.size(), row.line.size() + 1) << "the reason follows";
    // Asks for a file and not for mere existence, since in the second row a folder of this name is
    // still there.
    EXPECT_FALSE(QFileInfo(expectedPath(now)).isFile());
  }
}

}  // namespace
