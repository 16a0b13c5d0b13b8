// The device-service client of the companion service, over a Rocket channel
// on a socket to the forwarded port.
#pragma once

#include "VeskarNative/DeviceClient.h"

namespace veskar {

// Connects to kServiceAddress:kServicePort (see AdbProcedure.h).
DeviceConnector defaultDeviceConnector();

}  // namespace veskar
