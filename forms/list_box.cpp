#include "forms/list_box.h"

#include <QStyledItemDelegate>

namespace nuxkerm::forms {

namespace {

// Gives every item the list's item height.
class TItemHeightDelegate : public QStyledItemDelegate {
public:
    explicit TItemHeightDelegate(TListBox *List) : QStyledItemDelegate(List), list_(List) {}

    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
        if (list_->ItemHeight() > 0)
            Size.setHeight(list_->ItemHeight());
        return Size;
    }

private:
    TListBox *list_;
};

} // namespace

TListBox::TListBox(QWidget *Parent) : QListWidget(Parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new TItemHeightDelegate(this));
}

void TListBox::SetItemHeight(int Height)
{
    itemHeight_ = Height;
    doItemsLayout();
}

int TListBox::ItemIndex() const
{
    const QList<QListWidgetItem *> Selected = selectedItems();
    return Selected.isEmpty() ? -1 : row(Selected.front());
}

void TListBox::SetItemIndex(int Row)
{
    settingIndex_ = true;
    if (Row >= 0 && Row < count()) {
        setCurrentRow(Row, QItemSelectionModel::ClearAndSelect);
    } else {
        clearSelection();
        setCurrentRow(-1);
    }
    settingIndex_ = false;
}

QString TListBox::ItemText(int Row) const
{
    const QListWidgetItem *Item = item(Row);
    return Item != nullptr ? Item->text() : QString();
}

// Only a new selection counts as a click: emptying the list, or the
// selection going with a removed item, is not the user's choice.
void TListBox::selectionChanged(const QItemSelection &Selected, const QItemSelection &Deselected)
{
    QListWidget::selectionChanged(Selected, Deselected);
    if (!settingIndex_ && !Selected.isEmpty())
        emit Click();
}

} // namespace nuxkerm::forms
