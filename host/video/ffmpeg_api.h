// FFmpeg's libraries as the capture calls them: every function through one
// table, so the build decides how the program reaches them (VELDRA_FFMPEG):
//
//   loaded  libavutil, libswresample, libavcodec and libavformat are opened
//           (dlopen) when a capture starts or --version asks, by the
//           sonames of the headers built against. A system without them
//           runs everything but --video; the Debian package recommends them.
//   linked  the table holds the functions the program is linked with (a
//           static build, such as the Windows one).
//
// FFmpeg's headers give the types, constants and inline helpers; a function
// the capture calls goes into VELDRA_FFMPEG_FUNCTIONS, or the loaded build
// fails to link.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <string>

namespace video::ffmpeg {

// The four libraries, in the order they load (each needs the ones before).
enum class Library { avutil, swresample, avcodec, avformat };

// Every FFmpeg function the capture calls: its library and its name.
#define VELDRA_FFMPEG_FUNCTIONS(X)                   \
    X(avutil, avutil_version)                        \
    X(avutil, av_log_set_callback)                   \
    X(avutil, av_log_format_line2)                   \
    X(avutil, av_strerror)                           \
    X(avutil, av_opt_set)                            \
    X(avutil, av_dict_set)                           \
    X(avutil, av_dict_free)                          \
    X(avutil, av_freep)                              \
    X(avutil, av_calloc)                             \
    X(avutil, av_mallocz)                            \
    X(avutil, av_frame_alloc)                        \
    X(avutil, av_frame_free)                         \
    X(avutil, av_frame_unref)                        \
    X(avutil, av_frame_get_buffer)                   \
    X(avutil, av_frame_is_writable)                  \
    X(avutil, av_channel_layout_default)             \
    X(avutil, av_channel_layout_copy)                \
    X(avutil, av_samples_alloc)                      \
    X(avutil, av_samples_set_silence)                \
    X(avutil, av_audio_fifo_alloc)                   \
    X(avutil, av_audio_fifo_free)                    \
    X(avutil, av_audio_fifo_read)                    \
    X(avutil, av_audio_fifo_write)                   \
    X(avutil, av_audio_fifo_size)                    \
    X(swresample, swresample_version)                \
    X(swresample, swr_alloc_set_opts2)               \
    X(swresample, swr_init)                          \
    X(swresample, swr_convert)                       \
    X(swresample, swr_get_out_samples)               \
    X(swresample, swr_free)                          \
    X(avcodec, avcodec_version)                      \
    X(avcodec, avcodec_find_encoder_by_name)         \
    X(avcodec, avcodec_alloc_context3)               \
    X(avcodec, avcodec_free_context)                 \
    X(avcodec, avcodec_open2)                        \
    X(avcodec, avcodec_parameters_from_context)      \
    X(avcodec, avcodec_send_frame)                   \
    X(avcodec, avcodec_receive_packet)               \
    X(avcodec, av_packet_alloc)                      \
    X(avcodec, av_packet_free)                       \
    X(avcodec, av_packet_unref)                      \
    X(avcodec, av_new_packet)                        \
    X(avcodec, av_packet_move_ref)                   \
    X(avcodec, av_packet_rescale_ts)                 \
    X(avformat, avformat_version)                    \
    X(avformat, avformat_alloc_output_context2)      \
    X(avformat, avformat_free_context)               \
    X(avformat, avformat_new_stream)                 \
    X(avformat, avformat_write_header)               \
    X(avformat, av_interleaved_write_frame)          \
    X(avformat, av_write_trailer)                    \
    X(avformat, avio_open)                           \
    X(avformat, avio_closep)

struct Api {
#define VELDRA_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    VELDRA_FFMPEG_FUNCTIONS(VELDRA_FFMPEG_POINTER)
#undef VELDRA_FFMPEG_POINTER
};

// The table, filled on the first call. nullptr when a library cannot be had,
// with a one-line reason that names the packages to install.
const Api* Load(std::string& why);

}  // namespace video::ffmpeg
