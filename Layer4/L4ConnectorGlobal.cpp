// The process-wide TLS context and connector; built in this order at start-up
// and destroyed in reverse at exit.
#include "ItsviewCommConnectorL4.h"
#include "L4Connector.h"
#include "L4OpenSSLContext.h"

namespace {
L4OpenSSLContext g_L4OpenSSLContext;
L4Connector g_L4Connector(&g_L4OpenSSLContext);
}  // namespace

ItsviewCommConnectorL4* tsviewCommL4NetTcpEnumeratorGet() { return &g_L4Connector; }

bool EncryptionSslSet(bool enable, const char* keyText, const char* identityHint, int32_t maxPipelines) {
  return g_L4OpenSSLContext.EncryptionSet(enable, keyText, identityHint, maxPipelines);
}
