// The frame grabber: opens a local video with FFmpeg, decodes its first
// video frame and returns it as tightly packed full-range I420, the input
// the gallery's YCbCr JPEG writer expects.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "framegrab_api.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// As many reads of the video stream as the grabber waits for a frame.
constexpr int kMaxVideoReads = 101;
// Larger frames are refused by the decoder before it allocates them.
constexpr int64_t kMaxPixels = int64_t{8192} * 8192;

// Owns every FFmpeg object of one grab, so that each way out frees them.
struct GrabState {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;

  GrabState() = default;
  GrabState(const GrabState&) = delete;
  GrabState& operator=(const GrabState&) = delete;
  ~GrabState() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

// FFmpeg writes its warnings to stderr, which is the host's console: keep
// only errors.
void quiet_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  });
}

// Opens `path` as a plain file with the MP4 / QuickTime demuxer only. The
// "file:" prefix keeps a name with a colon from reading as a protocol; the
// whitelist keeps the demuxer from opening anything but plain files (no
// network, no nested protocols); the fixed demuxer keeps a playlist or a
// concat list dressed as an ".mp4" from pulling in other files.
int open_video_file(const char* path, AVFormatContext** format) {
  const AVInputFormat* mov = av_find_input_format("mov");
  if (mov == nullptr) return AVERROR_DEMUXER_NOT_FOUND;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = std::string("file:") + path;
  int rc = avformat_open_input(format, url.c_str(), mov, &options);
  av_dict_free(&options);
  return rc;
}

// The first video stream that is not a cover picture, or -1. All other
// streams are discarded so that the demuxer skips their packets.
int choose_video_stream(AVFormatContext* format) {
  int chosen = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* stream = format->streams[i];
    if (chosen < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      chosen = static_cast<int>(i);
    } else {
      stream->discard = AVDISCARD_ALL;
    }
  }
  return chosen;
}

int open_decoder(const AVStream* stream, AVCodecContext** codec) {
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (decoder == nullptr) return AVERROR_DECODER_NOT_FOUND;
  *codec = avcodec_alloc_context3(decoder);
  if (*codec == nullptr) return AVERROR(ENOMEM);
  int rc = avcodec_parameters_to_context(*codec, stream->codecpar);
  if (rc < 0) return rc;
  // One thread: frame threads would hold the first frame back until
  // several packets are in, which costs more than it saves here.
  (*codec)->thread_count = 1;
  (*codec)->max_pixels = kMaxPixels;
  return avcodec_open2(*codec, decoder, nullptr);
}

// Feeds packets of the stream to the decoder until a frame comes out.
// Returns 1 with a frame in state->frame, 0 when the stream ended or the
// read cap passed without one, or the negative code of the failure that
// left no frame.
int decode_first_frame(GrabState* state, int stream_index) {
  int reads = 0;
  int failure = 0;
  while (reads < kMaxVideoReads) {
    int rc = av_read_frame(state->format, state->packet);
    if (rc < 0) {
      if (rc != AVERROR_EOF) failure = rc;
      break;
    }
    if (state->packet->stream_index != stream_index) {
      av_packet_unref(state->packet);
      continue;
    }
    ++reads;
    rc = avcodec_send_packet(state->codec, state->packet);
    av_packet_unref(state->packet);
    // A damaged packet is skipped; a later one may still decode.
    if (rc < 0 && rc != AVERROR(EAGAIN)) failure = rc;
    rc = avcodec_receive_frame(state->codec, state->frame);
    if (rc == 0) return 1;
    if (rc != AVERROR(EAGAIN)) failure = rc;
  }
  // Decoders that reorder frames hold the first one back: drain them.
  if (avcodec_send_packet(state->codec, nullptr) == 0 &&
      avcodec_receive_frame(state->codec, state->frame) == 0) {
    return 1;
  }
  return failure == AVERROR_EOF ? 0 : failure;
}

// Copies the decoded frame, cut to even width and height, into a calloc
// block of tightly packed full-range I420.
int32_t convert_frame(GrabState* state, int* width, int* height, uint8_t** out) {
  const AVFrame* frame = state->frame;
  const int w = frame->width & ~1;
  const int h = frame->height & ~1;
  if (w < 2 || h < 2) return 0;  // nothing a thumbnail can be made of
  const auto source_format = static_cast<AVPixelFormat>(frame->format);
  state->scaler = sws_getContext(w, h, source_format, w, h, AV_PIX_FMT_YUVJ420P, SWS_POINT, nullptr,
                                 nullptr, nullptr);
  if (state->scaler == nullptr) return FRAMEGRAB_E_FAIL;
  // Video is mostly in limited range (16-235); JPEG files are full range.
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source_format);
  const bool is_rgb = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  const bool is_j_format =
      source_format == AV_PIX_FMT_YUVJ420P || source_format == AV_PIX_FMT_YUVJ422P ||
      source_format == AV_PIX_FMT_YUVJ444P || source_format == AV_PIX_FMT_YUVJ440P ||
      source_format == AV_PIX_FMT_YUVJ411P;
  const int source_range =
      (is_rgb || is_j_format || frame->color_range == AVCOL_RANGE_JPEG) ? 1 : 0;
  const int source_space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  sws_setColorspaceDetails(state->scaler, sws_getCoefficients(source_space), source_range,
                           sws_getCoefficients(SWS_CS_ITU601), 1, 0, 1 << 16, 1 << 16);

  const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
  const size_t size = luma + 2 * (luma / 4);
  auto* block = static_cast<uint8_t*>(calloc(1, size));
  if (block == nullptr) return FRAMEGRAB_E_OUTOFMEMORY;
  uint8_t* planes[4] = {block, block + luma, block + luma + luma / 4, nullptr};
  int strides[4] = {w, w / 2, w / 2, 0};
  const int lines = sws_scale(state->scaler, frame->data, frame->linesize, 0, h, planes, strides);
  if (lines != h) {
    free(block);
    return lines < 0 ? lines : FRAMEGRAB_E_FAIL;
  }
  *out = block;
  *width = w;
  *height = h;
  return 0;
}

}  // namespace

extern "C" int32_t save_first_sample_as_jpg(const char* video_path, const char* /*jpeg_path*/,
                                            int* width, int* height, uint8_t** frame) {
  if (video_path == nullptr || width == nullptr || height == nullptr || frame == nullptr) {
    return FRAMEGRAB_E_POINTER;
  }
  quiet_ffmpeg_log();
  GrabState state;
  int rc = open_video_file(video_path, &state.format);
  if (rc < 0) return rc;
  const int stream_index = choose_video_stream(state.format);
  if (stream_index < 0) return AVERROR_STREAM_NOT_FOUND;
  rc = open_decoder(state.format->streams[stream_index], &state.codec);
  if (rc < 0) return rc;
  state.packet = av_packet_alloc();
  state.frame = av_frame_alloc();
  if (state.packet == nullptr || state.frame == nullptr) return FRAMEGRAB_E_OUTOFMEMORY;
  rc = decode_first_frame(&state, stream_index);
  if (rc <= 0) return rc;
  return convert_frame(&state, width, height, frame);
}
