// WM_COMMNOTIFY as a Qt event. The driver posts one to the window given to
// EnableCommNotification when input is waiting, and posts the next only once
// this one has been delivered and destroyed: no flood, and no lost wake-up,
// since the driver looks at the device again as soon as the event is gone.
#pragma once

#include <QEvent>
#include <cstdint>

namespace nuxkerm::comm {

class CommNotifyEvent final : public QEvent {
public:
    CommNotifyEvent(uint16_t wParam, int32_t lParam);
    ~CommNotifyEvent() override;

    static QEvent::Type eventType();

    uint16_t wParam() const { return wParam_; } // the device id
    int32_t lParam() const { return lParam_; }  // low word: CN_ flags

private:
    uint16_t wParam_;
    int32_t lParam_;
};

} // namespace nuxkerm::comm
