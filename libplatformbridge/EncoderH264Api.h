#pragma once
// Flat exports around one compression session (opaque handle).
#include <cstdint>

namespace platform {
class PixelBuffer;
}
class EncoderH264;
class QueueH264OutputBuffer;

// Null on failure.
EncoderH264* EncoderH264ManagerCreate();
void EncoderH264ManagerRelease(EncoderH264* encoder);
// Creates and prepares the session; failures are traced, the handle stays
// usable (its frames then yield empty outputs).
void EncoderH264SessionCreate(EncoderH264* encoder, QueueH264OutputBuffer* queue, int width, int height, float quality);
void EncoderH264FrameEncode(EncoderH264* encoder, platform::PixelBuffer* pixelBuffer, bool forceKeyFrame);
// Delivers pending frames, then ends the session.
void EncoderH264SessionRelease(EncoderH264* encoder);
