/*
 * Turns a fault case into what the line does. Bit errors and dropped bytes are set in the line's
 * options up front, while bursts, silence and hang-up happen during the transfer, driven by two
 * single-shot timers and by calls to Progress. One generator, seeded from the case, supplies both
 * the burst contents and the gaps between them.
 */
#include "line_faults.h"

#include "nullmodem.h"

namespace nuxkerm::faults {

namespace {

constexpr uint8_t kMark = 1;
constexpr uint8_t kCR = 13;

// MARK and CR are recognised in 7 bits as well as in 8.
bool FrameByte(uint8_t B) { return (B & 127) == kMark || (B & 127) == kCR; }

} // namespace

nuxkerm::testing::LineOptions LineFor(const FaultCase &Case)
{
    nuxkerm::testing::LineOptions O;
    O.BaudRate = Case.Bps;
    O.Seed = Case.Seed;
    if (Case.What == Fault::BitErrors)
        O.BitErrorRate = Case.Rate;
    if (Case.What == Fault::DroppedBytes)
        O.DropRate = Case.Rate;
    return O;
}

std::string GarbageBurst(std::mt19937_64 &Rng, bool WithFrames)
{
    std::uniform_int_distribution<int> Length(8, 48);
    std::uniform_int_distribution<int> Byte(0, 255);
    std::string Burst(static_cast<std::size_t>(Length(Rng)), '\0');
    for (char &C : Burst) {
        uint8_t B = 0;
        // Redraws until the byte is neither MARK nor CR; 129 and 141 are refused too, being 1 and
        // 13 with the top bit set.
        do
            B = static_cast<uint8_t>(Byte(Rng));
        while (!WithFrames && FrameByte(B));
        C = static_cast<char>(B);
    }
    if (WithFrames) {
        // A MARK early with a LEN, SEQ and TYPE that could start a real
        // frame, and a CR at the end that ends a line of it.
        std::uniform_int_distribution<std::size_t> Early(0, Burst.size() / 2 - 4);
        // The shortest burst, 8 bytes, leaves Early only 0, so the header takes bytes 0 to 3 and
        // the CR stays clear of it at 7.
        const std::size_t At = Early(Rng);
        Burst[At] = static_cast<char>(kMark);
        // LEN stands for 3 to 94, never the 0 that marks a long packet.
        Burst[At + 1] = static_cast<char>(std::uniform_int_distribution<int>(' ' + 3, ' ' + 94)(Rng));
        Burst[At + 2] = static_cast<char>(std::uniform_int_distribution<int>(' ', ' ' + 63)(Rng));
        Burst[At + 3] = "DYNSFZBE"[std::uniform_int_distribution<int>(0, 7)(Rng)];
        Burst.back() = static_cast<char>(kCR);
    }
    return Burst;
}

LineFaults::LineFaults(nuxkerm::testing::NullModem &Line, const FaultCase &Case, uint64_t FileSize)
    : FLine(Line), FCase(Case), FFileSize(FileSize), FRng(Case.Seed)
{
    FBursts.setSingleShot(true);
    QObject::connect(&FBursts, &QTimer::timeout, [this] { Burst(); });
    FBack.setSingleShot(true);
    QObject::connect(&FBack, &QTimer::timeout, [this] { FLine.SetSilent(false); });
}

void LineFaults::Start()
{
    if (FCase.What == Fault::Garbage || FCase.What == Fault::FramedGarbage)
        FBursts.start(std::uniform_int_distribution<int>(MinBurstIntervalMs, MaxBurstIntervalMs)(FRng));
}

void LineFaults::Stop()
{
    FBursts.stop();
    // Once FBack is stopped nothing else would end the silence, so it is lifted here.
    if (FBack.isActive()) {
        FBack.stop();
        FLine.SetSilent(false);
    }
}

// Both directions, one after the other: whoever is receiving gets some.
void LineFaults::Burst()
{
    const bool WithFrames = FCase.What == Fault::FramedGarbage;
    for (int Direction = 0; Direction < 2; ++Direction)
        FLine.Inject(Direction, GarbageBurst(FRng, WithFrames));
    // The timer is single-shot, so each burst sets the next one after a fresh random gap.
    FBursts.start(std::uniform_int_distribution<int>(MinBurstIntervalMs, MaxBurstIntervalMs)(FRng));
}

void LineFaults::Progress(int64_t Bytes)
{
    // Doubling Bytes avoids rounding the half: of 2501 bytes, 1250 is too early and 1251 fires.
    // The sign is tested before the cast, which would make -1 a huge count.
    if (FFired || Bytes < 0 || static_cast<uint64_t>(Bytes) * 2 < FFileSize)
        return;
    if (FCase.What == Fault::Silence) {
        FFired = true;
        FLine.SetSilent(true);
        FBack.start(SilenceMs);
    } else if (FCase.What == Fault::HangUp) {
        FFired = true;
        FLine.HangUp();
        // Set before the callback, so that OnHangUp already sees HungUp() true.
        FHungUp = true;
        if (OnHangUp)
            OnHangUp();
    }
}

} // namespace nuxkerm::faults
