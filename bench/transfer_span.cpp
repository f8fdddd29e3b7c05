/*
 * Walks the samples once, opening the span at the first counter change and closing it at the last
 * change before a long enough pause.
 */
#include "transfer_span.h"

namespace nuxkerm::bench {

std::optional<TransferSpan> FindTransferSpan(const std::vector<LineSample> &Samples, std::uint64_t MinForward,
                                             double IdleSeconds)
{
    std::optional<TransferSpan> Span;
    std::uint64_t Forward = 0, Back = 0;
    const LineSample *LastChange = nullptr;
    for (const auto &Sample : Samples) {
        bool Changed = Sample.Forward != Forward || Sample.Back != Back;
        Forward = Sample.Forward;
        Back = Sample.Back;
        if (!Changed)
            continue;
        // With MinForward 1000 and IdleSeconds 0.2, changes at 1.0 s (Forward 1000) and 1.3 s end
        // the span at 1.0; at Forward 999 the pause is ignored.
        if (!Span) {
            Span = TransferSpan{Sample.Seconds, Sample.Seconds};
        } else if (LastChange->Forward >= MinForward && Sample.Seconds - LastChange->Seconds >= IdleSeconds) {
            break; // idle after the file went out: what follows is not the transfer
        }
        // Set whenever Span is, so LastChange is never null where it is dereferenced.
        LastChange = &Sample;
    }
    if (!Span || LastChange->Forward < MinForward)
        return std::nullopt;
    Span->End = LastChange->Seconds;
    Span->Forward = LastChange->Forward;
    return Span;
}

} // namespace nuxkerm::bench
