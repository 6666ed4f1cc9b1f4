/*
 * Encodes one RGB picture with FFmpeg entirely in memory and only then creates the file, so an
 * encoding failure leaves an existing file at that path untouched.
 */
#include "tools/ocula-watch/png_file.h"

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/ocula-watch/video_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace ocula_watch {

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, int stride, std::string* error) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!encoder) {
    *error = "FFmpeg has no PNG encoder";
    return false;
  }
  // FFmpeg's free functions take the address of a pointer, so small lambdas adapt them. The owners
  // release all three objects on each early return.
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(avcodec_alloc_context3(encoder),
                                                                  [](AVCodecContext* c) { avcodec_free_context(&c); });
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  if (!ctx || !frame || !packet) {
    *error = "out of memory";
    return false;
  }
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_RGB24;
  // One picture has no timing, but a video encoder needs a valid time base to open.
  ctx->time_base = {1, 1};
  int rc = avcodec_open2(ctx.get(), encoder, nullptr);
  if (rc < 0) {
    *error = "cannot open the PNG encoder: " + AvError(rc);
    return false;
  }
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) {
    *error = "out of memory";
    return false;
  }
  // Copied by row because the two strides can differ: a 10-pixel row is 30 bytes, while FFmpeg may
  // pad its own rows for alignment.
  for (int y = 0; y < height; ++y)
    std::memcpy(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], rgb + static_cast<size_t>(y) * stride,
                static_cast<size_t>(width) * 3);
  frame->pts = 0;
  rc = avcodec_send_frame(ctx.get(), frame.get());
  // One frame in must give one packet out; an encoder asking for more input counts as a failure
  // too.
  if (rc >= 0) rc = avcodec_receive_packet(ctx.get(), packet.get());
  if (rc < 0) {
    *error = "PNG encoding failed: " + AvError(rc);
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), f) == static_cast<size_t>(packet->size);
  // fclose comes first in the expression so the file is closed even after a short write. Its
  // result matters because buffered bytes may reach the disk only then.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

}  // namespace ocula_watch
