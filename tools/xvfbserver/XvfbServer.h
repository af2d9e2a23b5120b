#pragma once
// A private Xvfb for one test binary or the engine host: started with
// -displayfd, DISPLAY set to it, ended by pid when the object goes.
#include <memory>
#include <string>
#include <vector>

class ServerProcess;

class XvfbServer {
 public:
  // extraArguments go behind the standard ones (e.g. "-extension", "XTEST").
  XvfbServer(int width, int height, int depth = 24, const std::vector<std::string>& extraArguments = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Running() const { return m_Process && !m_Display.empty(); }
  const std::string& Display() const { return m_Display; }  // ":N"

 protected:
  // Another X server started the same way: program and arguments; the
  // display descriptor option is added.
  explicit XvfbServer(const std::vector<std::string>& command);

 private:
  std::unique_ptr<ServerProcess> m_Process;
  std::string m_Display;
};
