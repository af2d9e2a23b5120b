#pragma once
// TigerVNC's Xvnc as a private X server: unlike Xvfb, RandR can grow its
// screen (up to its maximum of 32768 pixels). It serves no VNC port.
#include "XvfbServer.h"

class XvncServer : public XvfbServer {
 public:
  XvncServer(int width, int height);
  // Whether the program is installed (on PATH).
  static bool Installed();
};
