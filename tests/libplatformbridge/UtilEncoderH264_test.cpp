/*
 * Checks the H.264 helpers that work on encoder output: rewriting an SPS so that it carries a
 * bitstream restriction, escaping payloads, writing SPS and PPS behind start codes, turning length
 * prefixes into start codes, and telling key frames apart. Parameter sets are spelled field by
 * field as strings of bits, which SpsFieldBits, VuiBits and WithTrailing join and Pack turns into
 * bytes. SpsFieldBits stops just before the VUI flag, so a test must add "0", or "1" and VuiBits,
 * before WithTrailing closes the string. Several expected values are plain byte literals, which
 * keeps the bit builders themselves in check.
 */
#include "UtilEncoderH264.h"

#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "PlatformMediaBuffers.h"
#include "UtilH264BitStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs a string of '0'/'1' (other characters ignored) into bytes, MSB first.
Bytes Pack(const std::string& bits) {
  Bytes out;
  // Starting at 8 makes the first bit open a byte, so a string without bits gives an empty vector.
  // A last byte that is not full keeps zeros in its low bits.
  int used = 8;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> used);
    ++used;
  }
  return out;
}

// Main profile 4.0: sps_id 0, log2_max_frame_num-4 0, poc type 2, then the
// reference count given, no gaps, 120 x 68 MBs, frame only, direct 8x8,
// cropping bottom 4.
std::string SpsFieldBits(const std::string& maxNumRefFrames) {
  // Sizes are Exp-Golomb codes: 0000001111000 reads as 120 - 1 = 119, the width in macroblocks
  // minus one. The bottom crop of 4 units, 2 rows each, takes 68 x 16 = 1088 rows down to 1080.
  return "01100111 01001101 01000000 00101000"  // header, profile, flags, level
         "1 1 011" +
         maxNumRefFrames + "0 0000001111000 0000001000100 1 1 1 1 1 1 00101";
}

// Eight zero flags leave out the optional VUI parts, then come the restriction flag and its
// limits. The lone 1 at the end says that no frames are reordered; the argument, also an
// Exp-Golomb code, is the last field.
std::string VuiBits(const std::string& maxDecFrameBuffering) {
  return "00000000 1 1 011 010 000010001 000010001 1" + maxDecFrameBuffering;
}

std::string WithTrailing(std::string bits) {
  bits += "1";
  size_t count = 0;
  // Spaces must not count towards the alignment. With 117 SPS and VUI bits plus the stop bit, 118
  // % 8 is 6 and two zeros follow; the outer % 8 adds none when the length already fits.
  for (char c : bits) count += (c == '0' || c == '1');
  bits.append((8 - count % 8) % 8, '0');
  return bits;
}

Bytes AnnexB(std::initializer_list<Bytes> units) {
  Bytes out;
  for (const Bytes& u : units) {
    out.insert(out.end(), kH264StartCode, kH264StartCode + 4);
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

TEST(UtilEncoderH264Test, SpsWithoutVuiGainsBitstreamRestriction) {
  const Bytes sps = {0x67, 0x4D, 0x40, 0x28, 0xDA, 0x01, 0xE0, 0x08, 0x9F, 0x95};
  EXPECT_EQ(Pack(WithTrailing(SpsFieldBits("010") + "0")), sps);
  // The tenth byte goes from 0x95 to 0x96: its last two bits were VUI flag 0 and the stop bit, and
  // are now VUI flag 1 and the first zero of the VUI.
  const Bytes expected = {0x67, 0x4D, 0x40, 0x28, 0xDA, 0x01, 0xE0, 0x08, 0x9F, 0x96, 0x01, 0xB4, 0x11, 0x08, 0xD4};
  EXPECT_EQ(UtilEncoderH264SPSRewrite(sps.data(), sps.size()), expected);
}

TEST(UtilEncoderH264Test, MaxDecFrameBufferingFollowsReferenceCount) {
  struct Case {
    const char* refs;
    const char* dec;
  };
  // The codes 00100, 010 and 1 stand for 3, 1 and 0. The buffering equals the reference count
  // except for 0, which is raised to 1.
  for (const Case& c : {Case{"00100", "00100"}, Case{"1", "010"}, Case{"010", "010"}}) {
    SCOPED_TRACE(c.refs);
    const Bytes in = H264EmulationPreventionInsert(Pack(WithTrailing(SpsFieldBits(c.refs) + "0")));
    const Bytes expected =
        H264EmulationPreventionInsert(Pack(WithTrailing(SpsFieldBits(c.refs) + "1" + VuiBits(c.dec))));
    EXPECT_EQ(UtilEncoderH264SPSRewrite(in.data(), in.size()), expected);
  }
}

TEST(UtilEncoderH264Test, SpsWithVuiComesOutIdentical) {
  const Bytes rewritten = {0x67, 0x4D, 0x40, 0x28, 0xDA, 0x01, 0xE0, 0x08, 0x9F, 0x96, 0x01, 0xB4, 0x11, 0x08, 0xD4};
  // The output of the first test goes in as input, so rewriting twice must give the same bytes as
  // rewriting once.
  EXPECT_EQ(UtilEncoderH264SPSRewrite(rewritten.data(), rewritten.size()), rewritten);
  // A VUI with timing information and a picture order count of type 0.
  const Bytes timed =
      Pack(WithTrailing("01100111 01001101 01000000 00011110 1 1 1 011 0 0 00001010000 0001000000 1 1 0 1"
                        "0 0 0 0 1 00000000000000000000000000000001 00000000000000000000000000111100 1 0 0 0 0"));
  EXPECT_EQ(UtilEncoderH264SPSRewrite(timed.data(), timed.size()), timed);
}

TEST(UtilEncoderH264Test, RewriteInsertsEmulationPrevention) {
  // Large crop offsets give long runs of zero bits in the payload.
  const std::string fields =
      "01100111 01001101 01000000 00101000 1 1 011 010 0 0000001111000 0000001000100 1 1 1"
      " 000000000000000000000000 1 000000000000000000000000 1 1 1";
  const Bytes rbsp = Pack(WithTrailing(fields + "1" + VuiBits("010")));
  const Bytes expected = H264EmulationPreventionInsert(rbsp);
  ASSERT_NE(expected, rbsp);  // the case really needs prevention bytes
  const Bytes in = H264EmulationPreventionInsert(Pack(WithTrailing(fields + "0")));
  EXPECT_EQ(UtilEncoderH264SPSRewrite(in.data(), in.size()), expected);
}

TEST(UtilEncoderH264Test, EmulationPreventionVectors) {
  struct Case {
    Bytes rbsp, escaped;
  };
  // After two zero bytes, a byte of 0 to 3 gets a 3 put before it, while a 4 does not. The count
  // of zeros starts again after an inserted 3, so five zeros need two of them.
  for (const Case& c : {Case{{0, 0, 0}, {0, 0, 3, 0}}, Case{{0, 0, 1}, {0, 0, 3, 1}}, Case{{0, 0, 3}, {0, 0, 3, 3}},
                        Case{{0, 0, 4}, {0, 0, 4}}, Case{{0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0}},
                        Case{{0, 1, 0, 0, 2}, {0, 1, 0, 0, 3, 2}}}) {
    EXPECT_EQ(H264EmulationPreventionInsert(c.rbsp), c.escaped);
    EXPECT_EQ(H264EmulationPreventionRemove(c.escaped.data(), c.escaped.size()), c.rbsp);
  }
}

TEST(UtilEncoderH264Test, HighProfileAndUnparsableSpsPassUnchanged) {
  // Profile byte 0x64 is High, which the rewrite leaves as it is. The other two inputs end inside
  // the fields and inside the fixed header, and must come back whole, not shortened or empty.
  const Bytes high = {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40, 0x78, 0x02, 0x27, 0xE5, 0x84};
  EXPECT_EQ(UtilEncoderH264SPSRewrite(high.data(), high.size()), high);
  const Bytes cut = {0x67, 0x4D, 0x40, 0x28, 0xDA, 0x01};
  EXPECT_EQ(UtilEncoderH264SPSRewrite(cut.data(), cut.size()), cut);
  const Bytes tiny = {0x67, 0x4D};
  EXPECT_EQ(UtilEncoderH264SPSRewrite(tiny.data(), tiny.size()), tiny);
}

TEST(UtilEncoderH264Test, PatchedPrependRewritesSpsAndCopiesPps) {
  const Bytes sps = {0x67, 0x4D, 0x40, 0x28, 0xDA, 0x01, 0xE0, 0x08, 0x9F, 0x95};
  const Bytes pps = {0x68, 0xEE, 0x3C, 0x80};
  const platform::FormatDescription format({sps, pps});
  // The 0xAA filler differs from the zeros of a start code, so a start code that was not written
  // shows up.
  Bytes block(64, 0xAA);
  uint8_t* cursor = block.data();
  UtilEncoderH264SPSPPSPatchedPrepend(&format, &cursor);
  const Bytes expected =
      AnnexB({{0x67, 0x4D, 0x40, 0x28, 0xDA, 0x01, 0xE0, 0x08, 0x9F, 0x96, 0x01, 0xB4, 0x11, 0x08, 0xD4}, pps});
  // The cursor must stop just past the last byte written: 4 + 15 for the SPS and 4 + 4 for the
  // PPS, 27 in all.
  ASSERT_EQ(static_cast<size_t>(cursor - block.data()), expected.size());
  EXPECT_EQ(Bytes(block.begin(), block.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(UtilEncoderH264SPSPPSPatchedGet(&format), expected);

  // Going back to the start overwrites the patched sets. The unpatched ones are shorter, 22 bytes,
  // so the comparison ends at the cursor and not at the old length.
  cursor = block.data();
  UtilEncoderH264SPSPPSUnpatchedPrepend(&format, &cursor);
  EXPECT_EQ(Bytes(block.data(), cursor), AnnexB({sps, pps}));
}

TEST(UtilEncoderH264Test, PrependFailuresAreLoggedAndSkipped) {
  LogCapture log;
  Bytes block(16, 0);
  uint8_t* cursor = block.data();
  UtilEncoderH264SPSPPSPatchedPrepend(nullptr, &cursor);
  EXPECT_EQ(cursor, block.data());
  EXPECT_TRUE(log.Contains(
      "UtilEncoderH264::UtilEncoderH264SPSPPSPatchedPrepend CMVideoFormatDescriptionGetH264ParameterSetAtIndex 1 "
      "failed!\n"));
  UtilEncoderH264SPSPPSUnpatchedPrepend(nullptr, &cursor);
  EXPECT_TRUE(log.Contains("UtilEncoderH264::UtilEncoderH264SPSPPSUnpatchedPrepend failed!\n"));

  // An empty SPS is logged and left out, yet the PPS behind it is still written with its own start
  // code.
  const platform::FormatDescription format({{}, {0x68, 0xEE, 0x3C, 0x80}});
  EXPECT_EQ(UtilEncoderH264SPSPPSPatchedGet(&format), AnnexB({{0x68, 0xEE, 0x3C, 0x80}}));
  EXPECT_TRUE(log.Contains(
      "UtilEncoderH264::UtilEncoderH264SPSPPSPatchedPrepend CMVideoFormatDescriptionGetH264ParameterSetAtIndex 2 "
      "failed!\n"));
}

TEST(UtilEncoderH264Test, AvccWalk) {
  // Each four-byte length is overwritten in place by a start code of the same size, so the payload
  // does not move. The result is the number of units converted.
  Bytes two = {0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 3, 6, 7, 8};
  EXPECT_EQ(UtilEncoderH264AVCCToAnnexBConvert(two.data(), two.size()), 2u);
  EXPECT_EQ(two, (Bytes{0, 0, 0, 1, 1, 2, 3, 4, 5, 0, 0, 0, 1, 6, 7, 8}));

  // The three bytes left after the first unit are too few for a length and stay untouched.
  Bytes trailing = {0, 0, 0, 2, 9, 9, 0, 0, 5};
  EXPECT_EQ(UtilEncoderH264AVCCToAnnexBConvert(trailing.data(), trailing.size()), 1u);
  EXPECT_EQ(trailing, (Bytes{0, 0, 0, 1, 9, 9, 0, 0, 5}));

  // Lengths past the end, including one that wraps a 32-bit offset.
  for (uint8_t top : {0x00, 0xFF}) {
    // The first length is replaced and counted even though it runs past the end, then the walk
    // stops. With 0xFFFFFFFD, 4 + length wraps to 1 in 32 bits and would lead back into the block;
    // the last four bytes must not be taken for another unit.
    Bytes oversized = {top, 0xFF, 0xFF, 0xFD, 1, 2, 0, 0, 0, 1};
    EXPECT_EQ(UtilEncoderH264AVCCToAnnexBConvert(oversized.data(), oversized.size()), 1u);
    EXPECT_EQ(oversized, (Bytes{0, 0, 0, 1, 1, 2, 0, 0, 0, 1}));
  }

  Bytes shortBlock = {0, 0, 3};
  EXPECT_EQ(UtilEncoderH264AVCCToAnnexBConvert(shortBlock.data(), shortBlock.size()), 0u);
  EXPECT_EQ(UtilEncoderH264AVCCToAnnexBConvert(nullptr, 8), 0u);
}

TEST(UtilEncoderH264Test, KeyFrameFromAttachments) {
  LogCapture log;
  platform::SampleBuffer* sample = platform::SampleBuffer::CreateWithData({1});
  // Without attachments nothing can be said about the frame, so the answer is no and a line is
  // logged.
  EXPECT_FALSE(UtilEncoderH264IsKeyFrame(sample));
  EXPECT_EQ(log.Lines("UtilEncoderH264::UtilEncoderH264IsKeyFrame failed! attachments=0\n").size(), 1u);
  sample->SetAttachments({});
  EXPECT_FALSE(UtilEncoderH264IsKeyFrame(sample));
  // An attachment that lacks the not-sync key marks a key frame; an empty list, as above, does
  // not.
  sample->SetAttachments({platform::Dictionary{}});
  EXPECT_TRUE(UtilEncoderH264IsKeyFrame(sample));
  sample->SetAttachments({platform::Dictionary{{platform::kSampleAttachmentNotSync, true}}});
  EXPECT_FALSE(UtilEncoderH264IsKeyFrame(sample));
  sample->Release();
}

}  // namespace
