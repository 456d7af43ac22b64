// The headless host: no window, no audio device, a virtual clock. The machine
// runs as fast as the CPU allows; scripted keys, frame pictures, the trace
// and the audio render all follow emulated time, so a run is the same every
// time.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <vector>

#include "host/emulated_audio.h"
#include "host/host.h"
#include "host/outputs.h"
#include "host/video/recorder.h"
#include "util/wav.h"

namespace host {
namespace {

struct Headless {
    const Options* options = nullptr;
    Capture* capture = nullptr;
    TraceFile trace_file;
    Script* script = nullptr;
    std::uint64_t give_up_frame = 0;  // 0: run to the end
    EmulatedAudio audio;
    util::WavWriter wav;
    VideoRecorder video;  // --video
};

Headless* active = nullptr;

void RenderAudioUntil(pc::Picoseconds now) {
    Headless& h = *active;
    h.audio.MakeUntil(now, [&h](const std::int16_t* samples, int frames) {
        if (h.capture && h.capture->on_audio) h.capture->on_audio(samples, frames, h.audio.Channels(), h.audio.Rate());
        h.video.AddAudio(samples, frames);
        if (h.wav.IsOpen() && !h.wav.Failed() && !h.wav.Write(samples, std::size_t(frames)))
            LoseSoundOnTheWay(h.options->wav_path, h.wav.Error());
    });
}

void CloseWav() {
    Headless& h = *active;
    const bool failed_before = h.wav.Failed();
    if (!h.wav.Close() && !failed_before)
        LoseSoundOnTheWay(h.options->wav_path, h.wav.Error());
}

void OnRetrace(std::uint64_t frame) {
    Headless& h = *active;
    ObeyStopSignal();
    h.script->AtRetrace(frame, h.capture ? &h.capture->frames : nullptr);
    RenderAudioUntil(pc::Now());
    h.video.AtRetrace(frame);
    if (h.give_up_frame && frame == h.give_up_frame) {
        // Nobody is left to press a key: a run that still goes on is waiting
        // for one (the menu, or the hidden part's Escape).
        h.video.ClearProgress();
        std::cerr << "headless run stopped: still running ten minutes after the last key of --keys\n";
        pc::RequestQuit(GaveUpStatus);
    }
    if (h.capture) {
        if (h.capture->on_retrace) h.capture->on_retrace(frame);
        if (h.capture->stop_at_frame && frame >= h.capture->stop_at_frame) pc::RequestQuit(-1);
    }
}

void OnTrace(std::uint64_t frame, const std::string& event) {
    Headless& h = *active;
    h.trace_file.Write(frame, event);
    h.video.OnTrace(event);
    if (h.capture) h.capture->trace.push_back(std::to_string(frame) + " " + event);
}

bool OpenAudio(int rate, int channels, int (*pull)(std::int16_t*, int)) {
    Headless& h = *active;
    h.audio.Open(pull, rate, channels);
    h.video.AudioOpened(rate, channels);
    if (!h.options->wav_path.empty() && !h.wav.Open(h.options->wav_path, rate, channels))
        LoseSoundFile(h.options->wav_path, h.wav.Error());
    return true;
}

void CloseAudio() {
    Headless& h = *active;
    RenderAudioUntil(pc::Now());
    h.video.AudioClosed();
    h.audio.Close();
    CloseWav();
}

struct HeadlessHost : pc::Host {
    void Retrace(std::uint64_t frame) override { OnRetrace(frame); }
    void Trace(std::uint64_t frame, const std::string& event) override { OnTrace(frame, event); }
    bool OpenAudio(int rate, int channels, int (*pull)(std::int16_t*, int)) override {
        return host::OpenAudio(rate, channels, pull);
    }
    void CloseAudio() override { host::CloseAudio(); }
};

}  // namespace

int RunHeadless(const std::function<void()>& program, const Options& options, const pc::MachineConfig& config,
                Capture* capture) {
    Headless h;
    h.options = &options;
    h.capture = capture;
    BeginOutputs(options.program_name);
    if (!options.trace_path.empty() && !h.trace_file.Open(options.trace_path)) return OutputLostStatus;
    Script script(options);
    h.script = &script;
    if (!capture) {
        std::uint64_t last_key = 0;
        for (const ScriptedKey& key : options.keys) last_key = std::max(last_key, key.frame);
        h.give_up_frame = last_key + 10 * 60 * 70;
    }
    active = &h;
    HeadlessHost host;
    pc::PowerOn(config, host);
    int code = 0;
    if (h.video.Open(options, code)) code = h.video.Finish(pc::RunProgram(program));
    h.trace_file.Close();
    active = nullptr;
    return code;
}

}  // namespace host
