/*
 * Converts H.264 units from length prefixes to Annex B start codes and builds the parameter sets
 * that go ahead of a frame. The patched prepend takes its bytes from
 * UtilEncoderH264SPSPPSPatchedGet, which passes an SPS through UtilEncoderH264SPSRewrite and
 * copies other sets as they are; the unpatched one copies them all. The rewrite removes emulation
 * prevention, copies the SPS field by field from an H264BitReader to an H264BitWriter, then
 * escapes the result again. No state is kept between calls.
 */
#include "UtilEncoderH264.h"

#include <cstring>

#include "PlatformMediaBuffers.h"
#include "PlatformSystemLog.h"
#include "UtilH264BitStream.h"

namespace {

constexpr uint8_t kNalTypeSps = 7;

// Profiles whose SPS carries chroma_format_idc, bit depths and scaling lists.
bool ProfileHasChromaFormat(uint8_t profileIdc) {
  for (const uint8_t p : {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135})
    if (profileIdc == p) return true;
  return false;
}

// Reading and writing advance together, so the output stays bit-aligned with the source syntax;
// value hands back a field that later parsing depends on.
void CopyUe(H264BitReader& in, H264BitWriter& out, uint64_t* value = nullptr) {
  const uint64_t v = in.Ue();
  out.Ue(v);
  if (value) *value = v;
}

void CopySe(H264BitReader& in, H264BitWriter& out) { out.Se(in.Se()); }

uint32_t CopyFlag(H264BitReader& in, H264BitWriter& out) {
  const uint32_t v = in.Bits(1);
  out.Bits(v, 1);
  return v;
}

// Adds 38 bits when maxNumRefFrames is 0 or 1: ten flags, then codes of 3, 3, 9, 9, 1 and 3 bits.
// The order is fixed by the VUI syntax, as a decoder has no other way to tell the fields apart.
void WriteBitstreamRestrictionVui(H264BitWriter& out, uint64_t maxNumRefFrames) {
  out.Bits(0, 1);                                      // aspect_ratio_info_present_flag
  out.Bits(0, 1);                                      // overscan_info_present_flag
  out.Bits(0, 1);                                      // video_signal_type_present_flag
  out.Bits(0, 1);                                      // chroma_loc_info_present_flag
  out.Bits(0, 1);                                      // timing_info_present_flag
  out.Bits(0, 1);                                      // nal_hrd_parameters_present_flag
  out.Bits(0, 1);                                      // vcl_hrd_parameters_present_flag
  out.Bits(0, 1);                                      // pic_struct_present_flag
  out.Bits(1, 1);                                      // bitstream_restriction_flag
  out.Bits(1, 1);                                      // motion_vectors_over_pic_boundaries_flag
  out.Ue(2);                                           // max_bytes_per_pic_denom
  out.Ue(1);                                           // max_bits_per_mb_denom
  out.Ue(16);                                          // log2_max_mv_length_horizontal
  out.Ue(16);                                          // log2_max_mv_length_vertical
  // Zero tells a decoder that output order equals decoding order, so it need not hold frames back
  // to reorder them.
  out.Ue(0);                                           // max_num_reorder_frames
  out.Ue(maxNumRefFrames == 0 ? 1 : maxNumRefFrames);  // max_dec_frame_buffering
}

void Append(std::vector<uint8_t>& out, const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); }

}  // namespace

// Works in place because a start code is as long as the length it replaces. With 10 bytes holding
// units of 2 and 0 bytes, prefixes sit at offsets 0 and 6, and the walk ends at 10 with a count of
// 2.
size_t UtilEncoderH264AVCCToAnnexBConvert(uint8_t* data, size_t length) {
  if (!data || length < 4) return 0;
  size_t units = 0;
  uint64_t offset = 0;
  while (offset + 4 <= length) {
    uint8_t* p = data + offset;
    // The length has to be read before memcpy overwrites it; 64-bit arithmetic keeps offset + 4 +
    // unit from wrapping.
    const uint64_t unit = (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3];
    memcpy(p, kH264StartCode, sizeof kH264StartCode);
    // Counted before the length check, so a truncated last unit also gets its start code and is
    // included in the result.
    ++units;
    // A unit claiming more than remains ends the walk.
    if (unit > length - offset - 4) break;
    offset += 4 + unit;
  }
  return units;
}

bool UtilEncoderH264IsKeyFrame(const platform::SampleBuffer* sample) {
  const platform::DictArray* attachments = sample ? sample->Attachments() : nullptr;
  if (!attachments || attachments->empty()) {
    platform::SystemLog("UtilEncoderH264::UtilEncoderH264IsKeyFrame failed! attachments=0\n");
    return false;
  }
  const platform::Dictionary* first = attachments->front().AsDictionary();
  // The presence of the not-sync key alone decides; its value is not read. A first attachment that
  // is no dictionary counts as a key frame.
  return !first || first->find(platform::kSampleAttachmentNotSync) == first->end();
}

std::vector<uint8_t> UtilEncoderH264SPSRewrite(const uint8_t* nal, size_t size) {
  const std::vector<uint8_t> unchanged(nal, nal + size);
  const std::vector<uint8_t> rbsp = H264EmulationPreventionRemove(nal, size);
  // The first four bytes are the NAL header, profile, constraint flags and level. They are copied
  // as they are, and bit parsing starts behind them.
  if (rbsp.size() < 4 || ProfileHasChromaFormat(rbsp[1])) return unchanged;

  H264BitReader in(rbsp.data() + 4, rbsp.size() - 4);
  H264BitWriter out;
  for (size_t i = 0; i < 4; ++i) out.Bits(rbsp[i], 8);
  CopyUe(in, out);  // seq_parameter_set_id
  CopyUe(in, out);  // log2_max_frame_num_minus4
  uint64_t pocType = 0;
  CopyUe(in, out, &pocType);
  if (pocType == 0) {
    CopyUe(in, out);  // log2_max_pic_order_cnt_lsb_minus4
  } else if (pocType == 1) {
    CopyFlag(in, out);  // delta_pic_order_always_zero_flag
    CopySe(in, out);    // offset_for_non_ref_pic
    CopySe(in, out);    // offset_for_top_to_bottom_field
    uint64_t cycle = 0;
    CopyUe(in, out, &cycle);
    // Bounds the loop below, since a damaged code could otherwise ask for billions of iterations;
    // 255 is the largest count the syntax allows.
    if (cycle > 255) return unchanged;
    for (uint64_t i = 0; i < cycle; ++i) CopySe(in, out);  // offset_for_ref_frame
  }
  uint64_t maxNumRefFrames = 0;
  CopyUe(in, out, &maxNumRefFrames);
  CopyFlag(in, out);                              // gaps_in_frame_num_value_allowed_flag
  CopyUe(in, out);                                // pic_width_in_mbs_minus1
  CopyUe(in, out);                                // pic_height_in_map_units_minus1
  if (CopyFlag(in, out) == 0) CopyFlag(in, out);  // frame_mbs_only_flag, mb_adaptive_frame_field_flag
  CopyFlag(in, out);                              // direct_8x8_inference_flag
  if (CopyFlag(in, out) == 1)                     // frame_cropping_flag
    for (int i = 0; i < 4; ++i) CopyUe(in, out);
  const uint32_t vuiPresent = in.Bits(1);
  // One check covers all reads above, because the reader returns zeros after the end. It must come
  // before the result is used and before the position arithmetic below.
  if (in.Failed()) return unchanged;
  out.Bits(1, 1);
  if (vuiPresent == 0) {
    WriteBitstreamRestrictionVui(out, maxNumRefFrames);
  } else {
    // An existing VUI is copied bit for bit up to the stop bit, which is left out because
    // TrailingBits writes a new one at the new alignment.
    const size_t stop = in.StopBitPosition();
    if (stop < in.Position()) return unchanged;
    for (size_t remaining = stop - in.Position(); remaining > 0; --remaining) out.Bits(in.Bits(1), 1);
  }
  out.TrailingBits();
  return H264EmulationPreventionInsert(out.Bytes());
}

// Gives an empty vector for a null format. A set that cannot be fetched or is empty is skipped,
// and the others are still written.
std::vector<uint8_t> UtilEncoderH264SPSPPSPatchedGet(const platform::FormatDescription* format) {
  std::vector<uint8_t> out;
  if (!format) {
    platform::SystemLog(
        "UtilEncoderH264::UtilEncoderH264SPSPPSPatchedPrepend CMVideoFormatDescriptionGetH264ParameterSetAtIndex 1 "
        "failed!\n");
    return out;
  }
  for (size_t index = 0; index < format->ParameterSetCount(); ++index) {
    const uint8_t* set = nullptr;
    size_t size = 0;
    if (!format->ParameterSetAt(index, set, size) || size == 0) {
      platform::SystemLog(
          "UtilEncoderH264::UtilEncoderH264SPSPPSPatchedPrepend CMVideoFormatDescriptionGetH264ParameterSetAtIndex 2 "
          "failed!\n");
      continue;
    }
    Append(out, kH264StartCode, sizeof kH264StartCode);
    // The low five bits of the first byte are the unit type: 0x67 gives 7, an SPS, while 0x68
    // gives 8 and is copied unchanged.
    if ((set[0] & 0x1F) == kNalTypeSps) {
      const std::vector<uint8_t> sps = UtilEncoderH264SPSRewrite(set, size);
      Append(out, sps.data(), sps.size());
    } else {
      Append(out, set, size);
    }
  }
  return out;
}

void UtilEncoderH264SPSPPSPatchedPrepend(const platform::FormatDescription* format, uint8_t** cursor) {
  if (!cursor || !*cursor) return;
  const std::vector<uint8_t> sets = UtilEncoderH264SPSPPSPatchedGet(format);
  if (sets.empty()) return;
  // The caller must have room for the whole result at *cursor. An SPS can grow through the added
  // VUI, so the original set sizes are no measure; UtilEncoderH264SPSPPSPatchedGet gives the exact
  // size.
  memcpy(*cursor, sets.data(), sets.size());
  *cursor += sets.size();
}

void UtilEncoderH264SPSPPSUnpatchedPrepend(const platform::FormatDescription* format, uint8_t** cursor) {
  if (!cursor || !*cursor) return;
  if (!format) {
    platform::SystemLog("UtilEncoderH264::UtilEncoderH264SPSPPSUnpatchedPrepend failed!\n");
    return;
  }
  for (size_t index = 0; index < format->ParameterSetCount(); ++index) {
    const uint8_t* set = nullptr;
    size_t size = 0;
    if (!format->ParameterSetAt(index, set, size)) continue;
    // Needs 4 + size bytes at *cursor for each set. The cursor moves only after a set is written,
    // so a failed fetch leaves no gap.
    memcpy(*cursor, kH264StartCode, sizeof kH264StartCode);
    memcpy(*cursor + sizeof kH264StartCode, set, size);
    *cursor += sizeof kH264StartCode + size;
  }
}
