#pragma once
// libx264 backend of the compression-session stand-in.
#include "PlatformH264Session.h"

namespace platform {

IH264SessionFactory& X264SessionFactory();

// Constant rate factor for a session quality of 0 (worst) to 1 (best).
double X264RateFactorFromQuality(double quality);

}  // namespace platform
