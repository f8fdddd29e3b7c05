// TDriveComboBox: the drives of the Change Directory dialog, which are the
// mounted file systems (mounts.h). Choosing one switches the linked
// directory list to its mount point; when the list moves to another file
// system by itself (up from a mount point, say), the box follows it.
#pragma once

#include <QComboBox>

#include <string>
#include <vector>

namespace nuxkerm::forms {

class TDirectoryListBox;

class TDriveComboBox : public QComboBox {
    Q_OBJECT

public:
    // Lists the drives of this machine (MountedDrives).
    explicit TDriveComboBox(QWidget *Parent = nullptr);

    // Replaces the drives shown (tests give their own).
    void SetDrives(std::vector<std::string> Drives);
    const std::vector<std::string> &Drives() const { return drives_; }
    // The drive shown ("" when the list's directory is on none of them).
    std::string Drive() const;
    // Chooses Drive: the list switches to it. False when the list cannot
    // enter it; the box then shows the list's drive again.
    bool SetDrive(const std::string &Drive);

    void SetDirList(TDirectoryListBox *List);
    TDirectoryListBox *DirList() const { return dirList_; }

private:
    void ShowDriveOfList();

    std::vector<std::string> drives_;
    TDirectoryListBox *dirList_ = nullptr;
};

} // namespace nuxkerm::forms
