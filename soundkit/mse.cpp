// The driver file format: encoding, decoding with the checks that keep a
// card's values to what such a card can do, and the rates a card makes.
#include "soundkit/mse.h"

#include <algorithm>
#include <cstring>

#include "util/bytes.h"

namespace mse {
namespace {

constexpr int LowestRate = 4000;  // no card of the kit plays slower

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

    const bool known_kind = image[ClockKindOffset] <= Byte(ClockKind::Voices);
    const bool sound = (c.channels == 1 || c.channels == 2) &&
                       (c.sample_bits == 8 || c.sample_bits == 16) && known_kind &&
                       (c.interpolation == 1 || c.interpolation == 2 ||
                        c.interpolation == 4 || c.interpolation == 8) &&
                       c.ramping <= 1 && c.highest_rate >= LowestRate &&
                       (c.clock_kind == ClockKind::Free || c.clock_hz >= c.highest_rate) &&
                       (c.clock_kind != ClockKind::Voices ||
                        (c.fewest_voices >= 1 && c.fewest_voices <= c.most_voices &&
                         c.most_voices <= MostCardVoices));
    if (!sound) return false;
    card = c;
    return true;
}

int CardRate(const Card& card, int wanted, int voices) {
    const int target = std::clamp(wanted, LowestRate, int(card.highest_rate));
    // The smallest divisor n of `clock` whose rate, in whole frames a
    // second, does not go above the target.
    const auto divisor = [target](std::uint32_t clock, int per_frame) {
        return int(clock / (std::uint32_t(target + 1) * std::uint32_t(per_frame))) + 1;
    };
    switch (card.clock_kind) {
        case ClockKind::Free:
            return target;
        case ClockKind::FrameDivider:
            return int(card.clock_hz / std::uint32_t(divisor(card.clock_hz, 1)));
        case ClockKind::SampleDivider: {
            const int n = divisor(card.clock_hz, card.channels);
            return int(card.clock_hz / std::uint32_t(n * card.channels));
        }
        case ClockKind::Voices: {
            // Every active voice takes its turn, so more voices mean a slower
            // rate; the card runs at least its fewest and at most its most.
            const int needed = std::max(divisor(card.clock_hz, 1), voices);
            const int active = std::clamp(needed, int(card.fewest_voices), int(card.most_voices));
            return int(card.clock_hz / std::uint32_t(active));
        }
    }
    return target;
}

}  // namespace mse
