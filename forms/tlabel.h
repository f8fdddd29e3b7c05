// TLabel: a static caption as the forms use it: plain text (never rich
// text, whatever a file name looks like), drawn from the top left, clipped
// by its own bounds unless it sizes itself to its caption. With a focus
// control, the '&' of its caption marks the access key that focuses it;
// without one an '&' is shown as it is.
#pragma once

#include <QLabel>

namespace nuxkerm::forms {

class TLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLabel(QWidget *Parent = nullptr);

    void SetCaption(const QString &Caption);
    QString Caption() const { return text(); }
    void SetAutoSize(bool AutoSize);
    bool AutoSize() const { return autoSize_; }

private:
    bool autoSize_ = false;
};

} // namespace nuxkerm::forms
