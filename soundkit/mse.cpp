// The driver file format: encoding, decoding with the checks that keep a
// card's values to what such a card can do, and the rates a card makes.
#include "soundkit/mse.h"

#include <algorithm>
#include <cstring>

#include "util/bytes.h"

namespace mse {
namespace {

constexpr int LowestRate = 4000;    // the slowest rate a card is asked for
constexpr int HighestRate = 48000;  // no card of the kit plays faster
// A divider may land up to one step below the rate asked for: at worst half
// of it. No card plays slower than that.
constexpr int SlowestRate = LowestRate / 2;

// Every rate the card makes for any mix-rate word (0..255 kHz) and any
// module channel count lies within what such a card can play, so a file's
// values never make a rate no card could (a clock shared by too few or too
// many voices, a highest rate past every card's).
bool RatesPossible(const Card& card) {
    const int most_voices = card.clock_kind == ClockKind::Voices ? MostCardVoices : 0;
    for (int khz = 0; khz <= 255; ++khz)
        for (int voices = 0; voices <= most_voices; ++voices) {
            const int rate = CardRate(card, khz * 1000, voices);
            if (rate < SlowestRate || rate > int(card.highest_rate)) return false;
        }
    return true;
}

}  // namespace

DriverImage Encode(const Card& card) {
    DriverImage image{};
    std::memcpy(image.data() + IdentificationOffset, Identification.data(), Identification.size());
    std::memcpy(image.data() + CardNameOffset, card.name,
                std::min<std::size_t>(std::strlen(card.name), CardNameBytes));
    util::PutLe16(image.data() + PortOffset, card.port);
    image[IrqOffset] = card.irq;
    image[DmaOffset] = card.dma;
    image[ChannelsOffset] = card.channels;
    image[SampleBitsOffset] = card.sample_bits;
    image[ClockKindOffset] = Byte(card.clock_kind);
    image[InterpolationOffset] = card.interpolation;
    image[RampingOffset] = card.ramping;
    util::PutLe32(image.data() + ClockHzOffset, card.clock_hz);
    util::PutLe16(image.data() + HighestRateOffset, card.highest_rate);
    image[FewestVoicesOffset] = card.fewest_voices;
    image[MostVoicesOffset] = card.most_voices;
    return image;
}

bool DrivableKind(const DriverImage& image) {
    const Byte channels = image[ChannelsOffset], bits = image[SampleBitsOffset];
    const Byte taps = image[InterpolationOffset];
    return (channels == 1 || channels == 2) && (bits == 8 || bits == 16) &&
           image[ClockKindOffset] <= Byte(ClockKind::Voices) &&
           (taps == 1 || taps == 2 || taps == 4 || taps == 8) && image[RampingOffset] <= 1;
}

bool Decode(const DriverImage& image, Card& card) {
    if (std::memcmp(image.data() + IdentificationOffset, Identification.data(),
                    Identification.size()) != 0)
        return false;
    Card c;
    std::memcpy(c.name, image.data() + CardNameOffset, CardNameBytes);
    c.name[CardNameBytes] = 0;
    c.port = util::GetLe16(image.data() + PortOffset);
    c.irq = image[IrqOffset];
    c.dma = image[DmaOffset];
    c.channels = image[ChannelsOffset];
    c.sample_bits = image[SampleBitsOffset];
    c.clock_kind = ClockKind(image[ClockKindOffset]);
    c.interpolation = image[InterpolationOffset];
    c.ramping = image[RampingOffset];
    c.clock_hz = util::GetLe32(image.data() + ClockHzOffset);
    c.highest_rate = util::GetLe16(image.data() + HighestRateOffset);
    c.fewest_voices = image[FewestVoicesOffset];
    c.most_voices = image[MostVoicesOffset];

    const bool sound = DrivableKind(image) && c.highest_rate >= LowestRate &&
                       c.highest_rate <= HighestRate &&
                       (c.clock_kind == ClockKind::Free || c.clock_hz >= c.highest_rate) &&
                       (c.clock_kind != ClockKind::Voices ||
                        (c.fewest_voices >= 1 && c.fewest_voices <= c.most_voices &&
                         c.most_voices <= MostCardVoices));
    if (!sound || !RatesPossible(c)) return false;
    card = c;
    return true;
}

int CardRate(const Card& card, int wanted, int voices) {
    const int target = std::clamp(wanted, LowestRate, int(card.highest_rate));
    // The smallest divisor n of `clock_hz` whose rate, in whole frames a
    // second, does not go above the target.
    const auto divisor = [target](std::uint32_t clock_hz, int per_frame) {
        return int(clock_hz / (std::uint32_t(target + 1) * std::uint32_t(per_frame))) + 1;
    };
    switch (card.clock_kind) {
        case ClockKind::Free:
            return target;
        case ClockKind::FrameDivider:
            return int(std::min<std::uint32_t>(card.clock_hz / std::uint32_t(divisor(card.clock_hz, 1)),
                                               0x7FFFFFFF));
        case ClockKind::SampleDivider: {
            const int n = divisor(card.clock_hz, card.channels);
            return int(std::min<std::uint32_t>(card.clock_hz / std::uint32_t(n * card.channels), 0x7FFFFFFF));
        }
        case ClockKind::Voices: {
            // Every active voice takes its turn, so more voices mean a slower
            // rate; the card runs at least its fewest and at most its most.
            const int needed = std::max(divisor(card.clock_hz, 1), voices);
            const int active = std::max(1, std::clamp(needed, int(card.fewest_voices), int(card.most_voices)));
            return int(std::min<std::uint32_t>(card.clock_hz / std::uint32_t(active), 0x7FFFFFFF));
        }
    }
    return target;
}

}  // namespace mse
