// Paces the captions of a label that changes with every packet: a caption
// is shown at once when the last was shown at least kEveryMs ago, otherwise
// it waits, and the newest waiting one is shown when its time comes or at
// Flush. A transfer thus redraws its counters a few times a second rather
// than twice a packet, and the timer runs only while a caption waits.
#pragma once

#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace nuxkerm::forms {

class TCaptionPacer {
public:
    static constexpr uint32_t kEveryMs = 250;

    // Show sets the label's caption.
    using TShow = std::function<void(const QString &Caption)>;
    explicit TCaptionPacer(TShow Show);
    // Shown at once when Now is true or its time has come, else later.
    void Show(const QString &Caption, bool Now = false);
    // Shows the waiting caption, if any, now.
    void Flush();
    // The next caption is shown at once (a new file begins).
    void Restart();

private:
    TShow show_;
    QTimer timer_;
    std::optional<QString> pending_;
    std::optional<uint32_t> shownAt_;
};

} // namespace nuxkerm::forms
