#include "forms/dir_list_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "files/files.h"
#include "forms/tlabel.h"

namespace nuxkerm::forms {

namespace {

constexpr int kLevelRole = Qt::UserRole + 1;

// Draws each entry indented by its level, at the list's item height.
class TLevelDelegate : public QStyledItemDelegate {
public:
    explicit TLevelDelegate(TDirectoryListBox *List) : QStyledItemDelegate(List), list_(List) {}

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QStyleOptionViewItem Indented(Option);
        Indented.rect.setLeft(Option.rect.left() + Indent() * Index.data(kLevelRole).toInt());
        QStyledItemDelegate::paint(Painter, Indented, Index);
    }
    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
        Size.rwidth() += Indent() * Index.data(kLevelRole).toInt();
        if (list_->ItemHeight() > 0)
            Size.setHeight(list_->ItemHeight());
        return Size;
    }

private:
    // Half an entry's height per level.
    int Indent() const
    {
        const int Height = list_->ItemHeight() > 0 ? list_->ItemHeight() : list_->fontMetrics().height();
        return std::max(4, Height / 2);
    }
    TDirectoryListBox *list_;
};

std::string Join(const std::string &Dir, const std::string &Name)
{
    std::string Path(Dir);
    if (Path.empty() || Path.back() != '/')
        Path.push_back('/');
    Path.append(Name);
    return Path;
}

QString Display(const std::string &Name) { return QString::fromStdString(Name); }

bool LessIgnoringCase(const std::string &A, const std::string &B)
{
    const auto Lower = [](std::string S) {
        for (char &C : S)
            C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
        return S;
    };
    const std::string LowerA = Lower(A);
    const std::string LowerB = Lower(B);
    return LowerA != LowerB ? LowerA < LowerB : A < B; // equal but for case: still a fixed order
}

} // namespace

std::vector<std::string> Subdirectories(const std::string &Dir)
{
    namespace fs = std::filesystem;
    std::vector<std::string> Names;
    std::error_code Error;
    fs::directory_iterator It(Dir, Error);
    for (const fs::directory_iterator End; !Error && It != End; It.increment(Error)) {
        std::error_code TypeError;
        if (It->is_directory(TypeError)) // follows symbolic links
            Names.push_back(It->path().filename().string());
    }
    std::sort(Names.begin(), Names.end(), [](const std::string &A, const std::string &B) {
        const bool HiddenA = A.front() == '.';
        const bool HiddenB = B.front() == '.';
        if (HiddenA != HiddenB)
            return HiddenB;
        return LessIgnoringCase(A, B);
    });
    return Names;
}

TDirectoryListBox::TDirectoryListBox(QWidget *Parent) : QListWidget(Parent)
{
    setItemDelegate(new TLevelDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *Item) { Open(row(Item)); });
    // A current directory that cannot be named (it was removed) cannot be
    // shown either: the list starts at the root then, and so does the
    // process.
    directory_ = files::CurrentDirectory();
    if (directory_.empty()) {
        directory_.assign(1, '/'); // not = "/": GCC 12 warns falsely about that (-Wrestrict)
        files::SetCurrentDirectory(directory_);
    }
    Fill();
}

int TDirectoryListBox::EntryLevel(int Row) const { return item(Row)->data(kLevelRole).toInt(); }

bool TDirectoryListBox::SetDirectory(const std::string &Path)
{
    if (!files::SetCurrentDirectory(Path)) {
        // A directory we may not enter, or one that has gone: the list stays
        // where it was, and a beep says so.
        QApplication::beep();
        return false;
    }
    // The kernel's name for it, without "..", "." or symbolic links.
    const std::string Now = files::CurrentDirectory();
    directory_ = Now.empty() ? Path : Now;
    Fill();
    if (dirLabel_ != nullptr)
        dirLabel_->SetCaption(QString::fromStdString(directory_));
    if (onChange_)
        onChange_();
    return true;
}

void TDirectoryListBox::OpenCurrent() { Open(currentRow()); }

void TDirectoryListBox::Open(int Row)
{
    if (Row < 0 || Row >= count() || EntryPath(Row) == directory_)
        return;
    SetDirectory(std::string(EntryPath(Row))); // a copy: Fill replaces the entries
}

void TDirectoryListBox::SetDirLabel(TLabel *Label)
{
    dirLabel_ = Label;
    if (dirLabel_ != nullptr)
        dirLabel_->SetCaption(QString::fromStdString(directory_));
}

void TDirectoryListBox::SetItemHeight(int Height)
{
    itemHeight_ = Height;
    doItemsLayout();
}

void TDirectoryListBox::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        OpenCurrent();
        Event->accept(); // Enter opens the entry and presses no button
        return;
    }
    QListWidget::keyPressEvent(Event);
}

void TDirectoryListBox::Fill()
{
    clear();
    paths_.clear();
    // The root, then one entry per component of the path.
    AddEntry("/", QStringLiteral("/"), 0, true);
    std::string Path;
    int Level = 0;
    for (std::size_t Start = 1; Start < directory_.size();) {
        std::size_t End = directory_.find('/', Start);
        if (End == std::string::npos)
            End = directory_.size();
        if (End > Start) {
            const std::string Name = directory_.substr(Start, End - Start);
            Path = Join(Path.empty() ? "/" : Path, Name);
            AddEntry(Path, Display(Name), ++Level, true);
        }
        Start = End + 1;
    }
    const int Current = count() - 1;
    for (const std::string &Name : Subdirectories(directory_))
        AddEntry(Join(directory_, Name), Display(Name), Level + 1, false);
    setCurrentRow(Current);
    scrollToItem(item(Current));
}

void TDirectoryListBox::AddEntry(const std::string &Path, const QString &Text, int Level, bool Open)
{
    if (openIcon_.isNull()) {
        openIcon_ = style()->standardIcon(QStyle::SP_DirOpenIcon);
        closedIcon_ = style()->standardIcon(QStyle::SP_DirClosedIcon);
    }
    auto *Item = new QListWidgetItem(Open ? openIcon_ : closedIcon_, Text);
    Item->setData(kLevelRole, Level);
    addItem(Item);
    paths_.push_back(Path);
}

} // namespace nuxkerm::forms
