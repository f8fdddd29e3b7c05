// Paces a label that changes with every packet. The owner keeps the newest
// value itself and tells the pacer that it changed; the pacer calls Show,
// which formats the value and sets the caption, only when it is to be seen:
// at once when the last showing is at least kEveryMs old, otherwise at the
// first change after that time, or kEveryMs after the value began to wait,
// whichever comes first, or at Flush. A transfer thus formats and redraws
// its counters a couple of times a second, not twice a packet; while its
// packets come more often than kEveryMs the changes themselves show the
// waiting value and the timer, armed meanwhile, never has to wake the
// program.
#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace nuxkerm::forms {

class TCaptionPacer {
public:
    // A little more than a long packet's time at 38400 bps (265 ms), so
    // that a steady transfer shows every second packet or fewer.
    static constexpr uint32_t kEveryMs = 450;

    // Show formats the newest value and sets the label's caption.
    using TShow = std::function<void()>;
    explicit TCaptionPacer(TShow Show);
    // The value changed: shown at once when Now is true or its time has
    // come, else later.
    void Changed(bool Now = false);
    // Shows the waiting value, if any, now.
    void Flush();
    // The next value is shown at once (a new file begins).
    void Restart();

private:
    void ShowNow(uint32_t Tick);
    void TimerDue();

    TShow show_;
    QTimer timer_;
    std::optional<uint32_t> waitingSince_; // a changed value not shown yet
    std::optional<uint32_t> shownAt_;
};

} // namespace nuxkerm::forms
