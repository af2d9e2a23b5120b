#pragma once
// Decodes the H.264 stream of one viewer (Annex B access units) into BGRA.
#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class ViewerH264Decoder {
 public:
  ViewerH264Decoder();
  ~ViewerH264Decoder();
  ViewerH264Decoder(const ViewerH264Decoder&) = delete;
  ViewerH264Decoder& operator=(const ViewerH264Decoder&) = delete;

  // One access unit in; true when it gave a picture, written as width x height
  // BGRA rows into pixels.
  bool Decode(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels, int& width, int& height);

 private:
  AVCodecContext* m_Context = nullptr;
  AVFrame* m_Frame = nullptr;
  AVPacket* m_Packet = nullptr;
};
