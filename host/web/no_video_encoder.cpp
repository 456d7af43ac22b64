// The page's module has no video encoder (FFmpeg's libraries are not built
// for the web): --video is refused with a reason, as a build without an
// encoder would refuse it. Everything but Open is never reached.
#include "host/video/capture.h"

namespace video {

struct Writer::State {};

std::string LibraryVersions() { return ""; }

Writer::Writer() = default;
Writer::~Writer() = default;

bool Writer::Open(const Settings&, std::string& error) {
    error = "video capture is not in the web build";
    return false;
}

void Writer::AddFrame(const pc::Frame&) {}
void Writer::AddAudio(const std::int16_t*, int, int, int) {}
void Writer::PadAudio(std::int64_t) {}
std::int64_t Writer::FramesQueued() const { return 0; }
std::int64_t Writer::FramesEncoded() const { return 0; }
Failure Writer::failure() const { return Failure::Unavailable; }
std::string Writer::Error() const { return "video capture is not in the web build"; }
bool Writer::Finish(const std::vector<Chapter>&, std::string& error) {
    error = Error();
    return false;
}

}  // namespace video
