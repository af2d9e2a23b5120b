#pragma once
// Visitors that hand something to every connection of a monitor (or of one
// section of it): frames, visibility, errors, fragment resets, flow control,
// disconnects. Failures are traced and the walk goes on.
#include <cstdint>
#include <string>

#include "PLRect.h"
#include "SEComSvcListIteratorDisplay.h"

class ItsviewCommSvcBuffer;

// Waits for each connection's threads: walk it with IterateHeld.
class SEComSvcListIteratorDisplayDisconnect : public SEComSvcListIteratorDisplay {
 public:
  explicit SEComSvcListIteratorDisplayDisconnect(const std::wstring& monitorName)
      : SEComSvcListIteratorDisplay(monitorName) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
};

class SEComSvcListIteratorDisplayFlowControlStart : public SEComSvcListIteratorDisplay {
 public:
  SEComSvcListIteratorDisplayFlowControlStart(const std::wstring& monitorName,
                                              const SEDisplayMonitorSectionSettings& settings)
      : SEComSvcListIteratorDisplay(monitorName, settings) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
};

// Blocks on each matching connection until it acknowledges or times out:
// walk it with IterateHeld.
class SEComSvcListIteratorDisplayFlowControlWait : public SEComSvcListIteratorDisplay {
 public:
  SEComSvcListIteratorDisplayFlowControlWait(const std::wstring& monitorName,
                                             const SEDisplayMonitorSectionSettings& settings)
      : SEComSvcListIteratorDisplay(monitorName, settings) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
};

// Whether a connection of the section dropped frames and needs the whole
// picture again (each connection's request is taken).
class SEComSvcListIteratorDisplayFrameRefreshTake : public SEComSvcListIteratorDisplay {
 public:
  SEComSvcListIteratorDisplayFrameRefreshTake(const std::wstring& monitorName,
                                              const SEDisplayMonitorSectionSettings& settings)
      : SEComSvcListIteratorDisplay(monitorName, settings) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
  bool ResultGet() const { return m_Result; }

 private:
  bool m_Result = false;
};

class SEComSvcListIteratorDisplayFlowControlReset : public SEComSvcListIteratorDisplay {
 public:
  explicit SEComSvcListIteratorDisplayFlowControlReset(const std::wstring& monitorName)
      : SEComSvcListIteratorDisplay(monitorName) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
};

class SEComSvcListIteratorDisplayTransmitVisibility : public SEComSvcListIteratorDisplay {
 public:
  SEComSvcListIteratorDisplayTransmitVisibility(const std::wstring& monitorName, uint8_t visible, int32_t count)
      : SEComSvcListIteratorDisplay(monitorName), m_Visible(visible), m_Count(count) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;

 private:
  const uint8_t m_Visible;
  const int32_t m_Count;
};

// Browser viewers get no fragment resets.
class SEComSvcListIteratorDisplayTransmitFragmentReset : public SEComSvcListIteratorDisplay {
 public:
  explicit SEComSvcListIteratorDisplayTransmitFragmentReset(const std::wstring& monitorName)
      : SEComSvcListIteratorDisplay(monitorName) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
};

// One encoded frame or fragment to every connection that receives exactly
// this section. The message takes its own reference on the payload.
class SEComSvcListIteratorDisplayTransmitFrame : public SEComSvcListIteratorDisplay {
 public:
  SEComSvcListIteratorDisplayTransmitFrame(const SEDisplayMonitorSection& section, ItsviewCommSvcBuffer* payload,
                                           int32_t pitch, const _RECT& update)
      : SEComSvcListIteratorDisplay(section.NameGet(), section),
        m_pPayload(payload),
        m_Pitch(pitch),
        m_Update(update) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
  // Whether any connection took it.
  bool ResultGet() const { return m_Result; }

 private:
  ItsviewCommSvcBuffer* const m_pPayload;
  const int32_t m_Pitch;
  const _RECT m_Update;
  bool m_Result = false;
};

class SEComSvcListIteratorDisplayTransmitError : public SEComSvcListIteratorDisplay {
 public:
  SEComSvcListIteratorDisplayTransmitError(int32_t code, const std::wstring& monitorName)
      : SEComSvcListIteratorDisplay(monitorName), m_Code(code) {}
  SEComSvcListIteratorDisplayTransmitError(int32_t code, const std::wstring& monitorName,
                                           const SEDisplayMonitorSectionSettings& settings)
      : SEComSvcListIteratorDisplay(monitorName, settings), m_Code(code) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;

 private:
  const int32_t m_Code;
};
