#pragma once
// On which kind of network interface a connected socket lives.
#include <string>

// Text of the socket's local IP address; empty on failure.
std::string PLUNetworkLocalIPAddressGet(int socket);
// Name of the first interface carrying the address; empty when none.
std::string PLUNetworkInterfaceNameGet(const std::string& address);
// 1 Wi-Fi (802.11), 2 Ethernet-type, 3 other, 0 on error.
int PLUNetworkInterfaceTypeGet(const char* interfaceName);
bool PLUNetworkIsInterfaceTypeEthernet(int socket);
