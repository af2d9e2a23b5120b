#pragma once
// Captures what the process writes to standard output (from any thread)
// while the object lives; the output goes back to where it went before.
#include <cstdio>
#include <string>
#include <vector>

class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Everything written so far.
  std::string Text() const;
  std::vector<std::string> Lines() const;
  bool Contains(const std::string& fragment) const { return Text().find(fragment) != std::string::npos; }

 private:
  FILE* m_File = nullptr;
  int m_Saved = -1;
};
