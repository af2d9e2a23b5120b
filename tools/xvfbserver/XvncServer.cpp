/*
 * Runs the inherited start-up with a different command line, and can search PATH for the program
 * beforehand.
 */
#include "XvncServer.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace {

constexpr const char* kProgram = "Xvnc";

}  // namespace

XvncServer::XvncServer(int width, int height)
    : XvfbServer({kProgram, "-geometry", std::to_string(width) + "x" + std::to_string(height), "-depth", "24",
                  "-SecurityTypes", "None", "-rfbport", "-1", "-nolisten", "tcp", "-noreset"}) {}

bool XvncServer::Installed() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  // Empty PATH entries are skipped, and an unset PATH yields no folders, so the answer is false.
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((folder + "/" + kProgram).c_str(), X_OK) == 0) return true;
  return false;
}
