/*
 * Keeps the box and the linked directory list in step, with the list's directory deciding what is
 * shown. A user's choice goes through SetDrive to the list, whose change callback then selects the
 * drive that directory is on. Until a list is linked, the box merely shows its drives and SetDrive
 * returns false.
 */
#include "forms/drive_combo_box.h"

#include <algorithm>

#include "forms/dir_list_box.h"
#include "forms/mounts.h"

namespace nuxkerm::forms {

TDriveComboBox::TDriveComboBox(QWidget *Parent) : QComboBox(Parent)
{
    setEditable(false);
    // activated comes from the user only, never from ShowDriveOfList. The
    // drive the list is on already is no change: the list stays where it is.
    connect(this, &QComboBox::activated, this, [this](int Index) {
        if (Index < 0 || static_cast<std::size_t>(Index) >= drives_.size())
            return;
        const std::string Chosen = drives_[static_cast<std::size_t>(Index)];
        if (dirList_ != nullptr && Chosen != DriveOf(dirList_->Directory(), drives_))
            SetDrive(Chosen);
    });
    // No list is linked yet, so Qt's own choice, the first drive added, stays selected until
    // SetDirList.
    SetDrives(MountedDrives());
}

void TDriveComboBox::SetDrives(std::vector<std::string> Drives)
{
    drives_ = std::move(Drives);
    clear();
    for (const std::string &D : drives_)
        addItem(QString::fromStdString(D));
    ShowDriveOfList();
}

std::string TDriveComboBox::Drive() const
{
    const int Index = currentIndex();
    return Index >= 0 && static_cast<std::size_t>(Index) < drives_.size() ? drives_[static_cast<std::size_t>(Index)]
                                                                           : std::string();
}

bool TDriveComboBox::SetDrive(const std::string &Drive)
{
    const bool Switched = dirList_ != nullptr && dirList_->SetDirectory(Drive);
    // A refused directory triggers no callback, and the box would otherwise keep showing the
    // user's pick.
    ShowDriveOfList(); // the list's drive whether it switched or not
    return Switched;
}

void TDriveComboBox::SetDirList(TDirectoryListBox *List)
{
    dirList_ = List;
    // The list holds a single callback, so this replaces one set earlier.
    if (dirList_ != nullptr)
        dirList_->SetOnChange([this] { ShowDriveOfList(); });
    ShowDriveOfList();
}

void TDriveComboBox::ShowDriveOfList()
{
    if (dirList_ == nullptr)
        return;
    const std::string Drive = DriveOf(dirList_->Directory(), drives_);
    const auto Found = std::find(drives_.begin(), drives_.end(), Drive);
    // Index -1 leaves the box without a selection, and Drive then returns an empty string.
    setCurrentIndex(Found == drives_.end() ? -1 : static_cast<int>(Found - drives_.begin()));
}

} // namespace nuxkerm::forms
