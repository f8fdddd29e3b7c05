// TDirectoryListBox: the directory list of the Change Directory dialog. It
// shows the path from the root down to its directory, each ancestor one
// entry indented one step further, and below it the directory's
// subdirectories. Opening an entry (double-click, Enter, or OpenCurrent)
// makes it the list's directory, and the list's directory is always the
// process's current directory: every change applies at once.
#pragma once

#include <QIcon>
#include <QListWidget>

#include <functional>
#include <string>
#include <vector>

namespace nuxkerm::forms {

class TLabel;

class TDirectoryListBox : public QListWidget {
    Q_OBJECT

public:
    explicit TDirectoryListBox(QWidget *Parent = nullptr);

    const std::string &Directory() const { return directory_; }
    // Makes Path the current directory and shows it. False, with nothing
    // changed, when the process cannot enter it.
    bool SetDirectory(const std::string &Path);
    // Opens the highlighted entry (nothing when it is the list's directory).
    void OpenCurrent();
    // The directory that entry Row stands for.
    const std::string &EntryPath(int Row) const { return paths_.at(static_cast<std::size_t>(Row)); }
    // How deep entry Row is indented, in steps.
    int EntryLevel(int Row) const;

    // The label that always shows the list's directory.
    void SetDirLabel(TLabel *Label);
    TLabel *DirLabel() const { return dirLabel_; }
    void SetItemHeight(int Height);
    int ItemHeight() const { return itemHeight_; }
    // Called after every change of the list's directory.
    void SetOnChange(std::function<void()> OnChange) { onChange_ = std::move(OnChange); }

protected:
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void Open(int Row);
    void Fill();
    void AddEntry(const std::string &Path, const QString &Text, int Level, bool Open);

    std::string directory_;
    std::vector<std::string> paths_; // per row, as bytes: names need not be UTF-8
    TLabel *dirLabel_ = nullptr;
    int itemHeight_ = 0;
    QIcon openIcon_;   // the path down to the directory
    QIcon closedIcon_; // its subdirectories
    std::function<void()> onChange_;
};

// The subdirectories of Dir (symbolic links to directories too): the visible
// ones first, then the hidden ones, each group sorted by name ignoring ASCII
// case. Empty when Dir cannot be read.
std::vector<std::string> Subdirectories(const std::string &Dir);

} // namespace nuxkerm::forms
