#pragma once
// Virtual display creation and capture, driven by a monitor thread through an
// opaque manager handle.
#include <string>

struct QueueUpdateFrameBuffer;

using VirtualDisplayManagerHandle = void*;

// A new manager holding one reference; null on failure.
VirtualDisplayManagerHandle VirtualDisplayManagerCreate();
// Drops the reference returned by VirtualDisplayManagerCreate; null is ignored.
void VirtualDisplayManagerRelease(VirtualDisplayManagerHandle handle);
// Creates the virtual display for a connector (serial number connectorIndex + 256).
bool addVirtualDisplay(VirtualDisplayManagerHandle handle, int connectorIndex, int width, int height, int fps,
                       std::string name);
// Starts the search for the display and then capture into the hand-off;
// true once the search runs.
bool startStream(VirtualDisplayManagerHandle handle, QueueUpdateFrameBuffer* handOff, int width, int height, int fps);
// Stops capture and removes the display. No frame reaches the hand-off after
// this returns.
void stopStream(VirtualDisplayManagerHandle handle);
