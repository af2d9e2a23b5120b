#pragma once
// Turns the encoder's length-prefixed output into a self-contained Annex B
// stream: start codes in place of lengths, key-frame test, and the parameter
// sets (SPS rewritten to declare no reordering) written ahead of a frame.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
class FormatDescription;
class SampleBuffer;
}  // namespace platform

constexpr uint8_t kH264StartCode[4] = {0x00, 0x00, 0x00, 0x01};

// Replaces each 4-byte big-endian unit length with a start code, in place.
// Returns the number of units converted.
size_t UtilEncoderH264AVCCToAnnexBConvert(uint8_t* data, size_t length);
bool UtilEncoderH264IsKeyFrame(const platform::SampleBuffer* sample);
// Write every parameter set with a start code at *cursor and advance it.
void UtilEncoderH264SPSPPSPatchedPrepend(const platform::FormatDescription* format, uint8_t** cursor);
void UtilEncoderH264SPSPPSUnpatchedPrepend(const platform::FormatDescription* format, uint8_t** cursor);

// What the patched prepend writes, so a caller can size its block first.
std::vector<uint8_t> UtilEncoderH264SPSPPSPatchedGet(const platform::FormatDescription* format);
// One SPS NAL unit (escaped, no start code) with the bitstream-restriction VUI
// added when it has none. Units it cannot parse, and profiles that carry
// chroma-format and bit-depth fields, come back unchanged.
std::vector<uint8_t> UtilEncoderH264SPSRewrite(const uint8_t* nal, size_t size);
