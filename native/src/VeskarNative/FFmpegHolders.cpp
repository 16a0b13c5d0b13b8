#include "VeskarNative/FFmpegHolders.h"

namespace veskar {
namespace detail {

void releaseCodecContext(AVCodecContext* context) {
  avcodec_close(context);
  avcodec_free_context(&context);
}

void releaseParser(AVCodecParserContext* parser) { av_parser_close(parser); }

void releaseFrame(AVFrame* frame) { av_frame_free(&frame); }

void releasePacket(AVPacket* packet) { av_packet_free(&packet); }

void releaseScaler(SwsContext* scaler) { sws_freeContext(scaler); }

}  // namespace detail

void AVFramePtr::ref(const AVFramePtr& other) noexcept {
  av_frame_unref(get());
  av_frame_ref(get(), other.get());
}

}  // namespace veskar
