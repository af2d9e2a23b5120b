/*
 * Creates the QApplication in SetUp and destroys it in TearDown.
 */
#include "QtApplicationEnvironment.h"

#include <QApplication>
#include <cstdlib>

QtApplicationEnvironment::QtApplicationEnvironment(std::string platform) : m_Platform(std::move(platform)) {}

QtApplicationEnvironment::~QtApplicationEnvironment() = default;

void QtApplicationEnvironment::SetUp() {
  // Must precede the QApplication, which reads it on construction.
  setenv("QT_QPA_PLATFORM", m_Platform.c_str(), 1);
  // Static because QApplication keeps referring to argc and argv.
  static int argc = 1;
  static char name[] = "console-test";
  static char* argv[] = {name, nullptr};
  m_Application = std::make_unique<QApplication>(argc, argv);
}

void QtApplicationEnvironment::TearDown() { m_Application.reset(); }
