/*
 * Points descriptor 1 at a temporary file and keeps a duplicate of the old one to put back.
 */
#include "StdoutCapture.h"

#include <unistd.h>

#include <sstream>

StdoutCapture::StdoutCapture() {
  // Text buffered earlier would otherwise land in the capture; the destructor flushes for the
  // opposite reason.
  std::fflush(stdout);
  m_File = std::tmpfile();
  m_Saved = dup(STDOUT_FILENO);
  if (m_File) dup2(fileno(m_File), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  std::fflush(stdout);
  if (m_Saved >= 0) {
    dup2(m_Saved, STDOUT_FILENO);
    close(m_Saved);
  }
  if (m_File) std::fclose(m_File);
}

std::string StdoutCapture::Text() const {
  std::fflush(stdout);
  if (!m_File) return {};
  std::string text;
  char chunk[4096];
  for (off_t offset = 0;;) {
    // pread leaves the file offset alone, which standard output shares and goes on writing at.
    const ssize_t got = pread(fileno(m_File), chunk, sizeof chunk, offset);
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
    offset += got;
  }
  return text;
}

std::vector<std::string> StdoutCapture::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(Text());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
