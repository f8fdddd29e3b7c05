// TListBox: a list box of text items with one selected item at most. The
// selection the user makes (mouse or keyboard) raises Click; a selection
// set by the program raises nothing, so a handler can set one without
// calling itself.
#pragma once

#include <QListWidget>

namespace nuxkerm::forms {

class TListBox : public QListWidget {
    Q_OBJECT

public:
    explicit TListBox(QWidget *Parent = nullptr);

    // Every item is this many pixels high (0: the font's height).
    void SetItemHeight(int Height);
    int ItemHeight() const { return itemHeight_; }

    // The selected item's row, -1 when none is selected.
    int ItemIndex() const;
    // Selects Row, or nothing for a row outside the list; raises no Click.
    void SetItemIndex(int Row);
    QString ItemText(int Row) const;

signals:
    void Click();

protected:
    void selectionChanged(const QItemSelection &Selected, const QItemSelection &Deselected) override;

private:
    int itemHeight_ = 0;
    bool settingIndex_ = false;
};

} // namespace nuxkerm::forms
