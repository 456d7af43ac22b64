// The headless host: no window, no audio device, a virtual clock. The machine
// runs as fast as the CPU allows; scripted keys, frame pictures, the trace
// and the audio render all follow emulated time, so a run is the same every
// time.
#include <cstdint>
#include <iostream>
#include <map>
#include <vector>

#include "host/host.h"
#include "util/wav.h"

namespace host {
namespace {

struct Headless {
    const Options* options = nullptr;
    Capture* capture = nullptr;
    TraceFile trace_file;
    std::multimap<std::uint64_t, std::vector<Byte>> key_bytes;  // frame -> bytes
    // Audio rendered offline as emulated time passes.
    int (*pull)(std::int16_t*, int) = nullptr;
    int rate = 0, channels = 0;
    std::int64_t rendered = 0;
    pc::Picoseconds audio_start = 0;
    util::WavWriter wav;
    std::vector<std::int16_t> audio_buffer;
    int shot_failures = 0;
};

Headless* active = nullptr;

void RenderAudioUntil(pc::Picoseconds now) {
    Headless& h = *active;
    if (!h.pull) return;
    const std::int64_t due =
        std::int64_t((__int128(now - h.audio_start) * h.rate) / pc::PsPerSecond);
    while (h.rendered < due) {
        const int frames = int(std::min<std::int64_t>(due - h.rendered, 4096));
        h.audio_buffer.assign(std::size_t(frames) * h.channels, 0);
        h.pull(h.audio_buffer.data(), frames);
        if (h.wav.IsOpen()) h.wav.Write(h.audio_buffer.data(), std::size_t(frames));
        h.rendered += frames;
    }
}

void OnRetrace(std::uint64_t frame) {
    Headless& h = *active;
    auto [first, last] = h.key_bytes.equal_range(frame);
    for (auto it = first; it != last; ++it)
        for (Byte b : it->second) pc::QueueScanCode(b);
    if (h.options->shots.count(frame)) {
        pc::Frame picture;
        pc::ScanOut(picture);
        if (h.capture) {
            h.capture->frames[frame] = picture;
        } else if (!WriteFramePng(picture, h.options->out_dir + "/frame-" + std::to_string(frame) + ".png")) {
            if (h.shot_failures++ == 0)
                std::cerr << "cannot write pictures into " << h.options->out_dir << "\n";
        }
    }
    RenderAudioUntil(pc::Now());
    if (h.capture) {
        if (h.capture->on_retrace) h.capture->on_retrace(frame);
        if (h.capture->stop_at_frame && frame >= h.capture->stop_at_frame) pc::RequestQuit(-1);
    }
}

void OnTrace(std::uint64_t frame, const std::string& event) {
    Headless& h = *active;
    h.trace_file.Write(frame, event);
    if (h.capture) h.capture->trace.push_back(std::to_string(frame) + " " + event);
}

bool OpenAudio(int rate, int channels, int (*pull)(std::int16_t*, int)) {
    Headless& h = *active;
    h.pull = pull;
    h.rate = rate;
    h.channels = channels;
    h.rendered = 0;
    h.audio_start = pc::Now();
    if (!h.options->wav_path.empty() && !h.wav.Open(h.options->wav_path, rate, channels))
        std::cerr << "cannot write " << h.options->wav_path << "\n";
    return true;
}

void CloseAudio() {
    Headless& h = *active;
    RenderAudioUntil(pc::Now());
    h.pull = nullptr;
    h.wav.Close();
}

}  // namespace

int RunHeadless(void (*program)(), const Options& options, const pc::MachineConfig& config,
                Capture* capture) {
    Headless h;
    h.options = &options;
    h.capture = capture;
    if (!options.trace_path.empty() && !h.trace_file.Open(options.trace_path))
        std::cerr << "cannot write " << options.trace_path << "\n";
    for (const ScriptedKey& key : options.keys) {
        h.key_bytes.emplace(key.frame, key.press);
        h.key_bytes.emplace(key.frame + 2, key.release);
    }
    active = &h;
    pc::HostInterface host;
    host.retrace = OnRetrace;
    host.trace = OnTrace;
    host.open_audio = OpenAudio;
    host.close_audio = CloseAudio;
    pc::PowerOn(config, host);
    const int code = pc::RunProgram(program);
    active = nullptr;
    return code;
}

}  // namespace host
