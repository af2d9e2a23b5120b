#pragma once
// Wire format of the viewer protocol: field offsets, header builders, the value
// maps the server applies, identification validation and the packet trace.
#include <cstdint>
#include <string>

#include "SmplHeader.h"

// Type-specific field offsets inside SmplHeader.
constexpr size_t SMPL_OFFSET_PING_VALUE = 0x08;
constexpr size_t SMPL_OFFSET_PING_OPTION = 0x0C;
constexpr size_t SMPL_OFFSET_FRAME_WIDTH = 0x08;
constexpr size_t SMPL_OFFSET_FRAME_HEIGHT = 0x0C;
constexpr size_t SMPL_OFFSET_FRAME_PITCH = 0x10;
constexpr size_t SMPL_OFFSET_FRAME_FORMAT = 0x14;
constexpr size_t SMPL_OFFSET_FRAME_RECT_LEFT = 0x18;
constexpr size_t SMPL_OFFSET_FRAME_RECT_TOP = 0x1C;
constexpr size_t SMPL_OFFSET_FRAME_RECT_RIGHT = 0x20;
constexpr size_t SMPL_OFFSET_FRAME_RECT_BOTTOM = 0x24;
constexpr size_t SMPL_OFFSET_FRAME_ENCODING = 0x28;
constexpr size_t SMPL_OFFSET_FRAME_SUBSAMPLING = 0x2C;
constexpr size_t SMPL_OFFSET_FRAME_QUALITY = 0x30;
constexpr size_t SMPL_OFFSET_FRAME_ENCODING_16 = 0x34;
constexpr size_t SMPL_OFFSET_FRAME_FRAGMENT_COUNT_16 = 0x3C;
constexpr size_t SMPL_OFFSET_FRAME_VALUE_16 = 0x3E;
constexpr size_t SMPL_OFFSET_FRAME_FRAGMENTED = 0x40;
constexpr size_t SMPL_OFFSET_FRAME_PAYLOAD_SIZE = 0x44;
constexpr size_t SMPL_OFFSET_VISIBILITY_VISIBLE = 0x08;
constexpr size_t SMPL_OFFSET_VISIBILITY_DISPLAY_COUNT = 0x0C;
constexpr size_t SMPL_OFFSET_STREAM_STATE = 0x08;
constexpr size_t SMPL_OFFSET_ERROR_REASON = 0x08;
constexpr size_t SMPL_OFFSET_ROTATION = 0x08;
constexpr size_t SMPL_OFFSET_MOUSE = 0x08;  // five words
constexpr size_t SMPL_OFFSET_KEYBOARD_WORD_1 = 0x08;
constexpr size_t SMPL_OFFSET_KEYBOARD_WORD_2 = 0x0C;
constexpr size_t SMPL_OFFSET_KEYBOARD_FLAGS = 0x10;
constexpr size_t SMPL_OFFSET_TOUCH_X = 0x08;
constexpr size_t SMPL_OFFSET_TOUCH_Y = 0x0C;
constexpr size_t SMPL_OFFSET_TOUCH_SURFACE_WIDTH = 0x10;
constexpr size_t SMPL_OFFSET_TOUCH_SURFACE_HEIGHT = 0x14;
constexpr size_t SMPL_OFFSET_TOUCH_FLAGS = 0x18;
constexpr size_t SMPL_OFFSET_TOUCH_VALUE = 0x1C;
constexpr size_t SMPL_OFFSET_TOUCH_COUNT_MINUS_1 = 0x20;
constexpr size_t SMPL_OFFSET_TOUCH_FURTHER = 0x24;  // 12 bytes each: X, Y, flags
constexpr size_t SMPL_OFFSET_PEN_SURFACE_WIDTH = 0x08;
constexpr size_t SMPL_OFFSET_PEN_SURFACE_HEIGHT = 0x0C;
constexpr size_t SMPL_OFFSET_PEN_FLOATS = 0x10;  // x, y, tilt 1, tilt 2, pressure
constexpr size_t SMPL_OFFSET_PEN_STATES = 0x24;  // in contact, eraser, barrel, in range
constexpr size_t SMPL_OFFSET_AUDIO_CHANNELS = 0x08;
constexpr size_t SMPL_OFFSET_AUDIO_SAMPLES_PER_SEC = 0x0C;
constexpr size_t SMPL_OFFSET_AUDIO_BITS_PER_SAMPLE = 0x10;
constexpr size_t SMPL_OFFSET_AUDIO_BYTES_BUFFER = 0x14;

constexpr uint32_t SMPL_PIXEL_FORMAT_A8R8G8B8 = 21;
constexpr uint32_t SMPL_PING_OPTION_SERVER_IDLE = 1;
constexpr uint32_t SMPL_PING_OPTION_VIEWER_ACTIVE = 2;
constexpr uint32_t SMPL_STREAM_STATE_PAUSED = 1;
constexpr uint32_t SMPL_STREAM_STATE_RESUMED = 2;
constexpr uint32_t SMPL_KEYBOARD_FLAG_UNICODE = 0x4;
constexpr uint32_t SMPL_KEYBOARD_FLAG_SCAN_CODE = 0x10000;
constexpr uint32_t SMPL_TOUCH_CONTACTS_MAX = 8;

// Client types of the identification; 4 stands for "not identified yet".
constexpr int32_t L5_CLIENT_TYPE_SPEAKER = 3;
constexpr int32_t L5_CLIENT_TYPE_UNIDENTIFIED = 4;

namespace L5Protocol {

bool krvSmplHeaderInitFrameBufferUpdate(uint32_t width, uint32_t height, uint32_t pitch, uint32_t format,
                                        int32_t left, int32_t top, int32_t right, int32_t bottom,
                                        uint32_t encodingCode, uint32_t subsampling, uint32_t quality,
                                        uint32_t fragmentCount, uint16_t value3E, uint32_t payloadSize,
                                        SmplHeader* header);
bool krvSmplHeaderInitAudioUpdate(SmplHeader* header, uint32_t payloadSize, uint32_t channels,
                                  uint32_t samplesPerSecond, uint32_t bitsPerSample);

// Display-section encoding type to the code on the wire.
uint32_t EncodingCodeGet(int32_t encodingType);
// Engine error code given to TransmitError to the ERROR reason sent.
uint32_t ErrorReasonToViewerGet(int32_t code);
// ERROR reason from the viewer to the close reason reported to the engine.
int32_t CloseReasonFromViewerGet(uint32_t reason);
// Transport connection kind to the engine's connection type.
int32_t ConnectionTypeGet(uint32_t connectionKind);

// The full check of a received identification (header and 334-byte payload).
bool PacketIdentificationValidate(const SmplHeader* header, const uint8_t* payload);

// "(Display)", "(Speaker)" or "(Unidentified)".
const char* ServiceKindTextGet(int32_t clientType);
// One line per received header at level 32 (unknown types at level 1).
void PacketTrace(const SmplHeader& header, const std::string& connectionName, int32_t clientType,
                 int64_t packetNumber);

}  // namespace L5Protocol
