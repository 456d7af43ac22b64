// The headless host: no window, no audio device, a virtual clock. The machine
// runs as fast as the CPU allows; scripted keys, frame pictures, the trace
// and the audio render all follow emulated time, so a run is the same every
// time. Everything it does is the host core's (host/core.h); its frontend
// is the core's own default.
#include "host/core.h"
#include "host/outputs.h"

namespace host {

int RunHeadless(const std::function<void()>& program, const Options& options,
                const pc::MachineConfig& config, Capture* capture) {
    Frontend headless;
    Core core(options, headless, capture);
    if (const int status = core.Begin(); status != 0) return status;
    if (!capture) core.GiveUpAfterTheLastKey();
    core.PowerOn(config);
    const int code = core.RunProgram(program);
    core.End();
    return code;
}

}  // namespace host
