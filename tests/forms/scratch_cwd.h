// A scratch directory that is the current directory for one test; the old
// one comes back afterwards. Paths are the kernel's (symbolic links such as
// a linked /tmp resolved), as the current directory reads back.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "files/files.h"

namespace nuxkerm::test {

class ScratchCwd {
public:
    ScratchCwd() : saved_(files::CurrentDirectory())
    {
        root_ = QDir(dir_.path()).canonicalPath().toStdString();
        files::SetCurrentDirectory(root_);
    }
    ~ScratchCwd() { files::SetCurrentDirectory(saved_); }
    ScratchCwd(const ScratchCwd &) = delete;
    ScratchCwd &operator=(const ScratchCwd &) = delete;

    const std::string &Root() const { return root_; }
    std::string Path(const std::string &Relative) const { return root_ + "/" + Relative; }
    void MakeDir(const std::string &Relative) const { QDir().mkpath(QString::fromStdString(Path(Relative))); }
    void MakeFile(const std::string &Relative) const
    {
        QFile F(QString::fromStdString(Path(Relative)));
        F.open(QIODevice::WriteOnly);
    }

private:
    QTemporaryDir dir_;
    std::string saved_;
    std::string root_;
};

} // namespace nuxkerm::test
