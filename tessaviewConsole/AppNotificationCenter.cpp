/*
 * Creates the single shared center on first use, thread-safely.
 */
#include "AppNotificationCenter.h"

AppNotificationCenter& AppNotificationCenter::defaultCenter() {
  static AppNotificationCenter instance;
  return instance;
}
