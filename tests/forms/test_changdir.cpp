// The Change Directory dialog in a directory tree of the test's own: what
// the list shows, and what double-click, Enter, OK, Cancel, another drive and
// the frame's close do to the current directory.
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "files/files.h"
#include "forms/changdir.h"
#include "forms/mounts.h"
#include "modal_driver.h"
#include "scratch_cwd.h"

namespace nuxkerm::forms {
namespace {

using test::RunModal;

QString Q(const std::string &S) { return QString::fromStdString(S); }

// root/ alpha/ Beta/ gamma/inner/ .hidden/ link_to_alpha -> alpha, file.txt
class ChangeDirTest : public ::testing::Test {
protected:
    // Cwd is a member, so it is built before this body runs and the process already stands in the
    // empty scratch directory. MakeDir uses mkpath, which creates gamma on the way to gamma/inner.
    ChangeDirTest()
    {
        for (const char *D : {"alpha", "Beta", "gamma/inner", ".hidden"})
            Cwd.MakeDir(D);
        Cwd.MakeFile("file.txt");
        // The target is relative and resolves against the directory that holds the link, so the
        // link still leads to alpha after a test has moved the current directory.
        EXPECT_EQ(::symlink("alpha", Cwd.Path("link_to_alpha").c_str()), 0);
    }

    // Compares full paths, not captions, and gives -1 when the path is not listed. Rows shift
    // whenever the list moves to another directory, so a row has to be looked up again after each
    // change.
    static int RowOf(const TDirectoryListBox &List, const std::string &Path)
    {
        for (int I = 0; I < List.count(); ++I)
            if (List.EntryPath(I) == Path)
                return I;
        return -1;
    }
    // The rectangle is in viewport coordinates. That is why the clicks below go to List.viewport()
    // and why the row is scrolled into view first; the centre of a row out of view would miss the
    // viewport.
    static QPoint CentreOf(const TDirectoryListBox &List, int Row)
    {
        return List.visualItemRect(List.item(Row)).center();
    }
    static void DoubleClick(TDirectoryListBox &List, const std::string &Path)
    {
        const int Row = RowOf(List, Path);
        // A failed ASSERT leaves only this helper. The calling test runs on, and its own
        // expectations then fail too.
        ASSERT_GE(Row, 0) << Path;
        List.scrollToItem(List.item(Row));
        // As the window system reports one: a click, then a second press
        // that arrives as the double click.
        QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, CentreOf(List, Row));
        QTest::mouseDClick(List.viewport(), Qt::LeftButton, {}, CentreOf(List, Row));
    }
    static void Highlight(TDirectoryListBox &List, const std::string &Path)
    {
        const int Row = RowOf(List, Path);
        ASSERT_GE(Row, 0) << Path;
        List.scrollToItem(List.item(Row));
        QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, CentreOf(List, Row));
    }

    // Outlives the dialogs, which are locals of the test bodies. Its destructor first returns to
    // the saved directory, and the temporary tree is removed after that, so the process is not
    // left standing in a deleted directory.
    test::ScratchCwd Cwd;
};

// The expected rows are derived from the scratch path. For a root of /tmp/abc they are "/", "/tmp"
// and "/tmp/abc" at levels 0, 1 and 2, with row 2 current, followed by the five subdirectories in
// rows 3 to 7, each at level 3.
TEST_F(ChangeDirTest, ListShowsThePathDownToTheDirectoryThenItsSubdirectories)
{
    TChangeDirDlg Dialog;
    const TDirectoryListBox &List = *Dialog.DirectoryListBox;
    EXPECT_EQ(List.Directory(), Cwd.Root());
    EXPECT_EQ(Dialog.DirLabel->text(), Q(Cwd.Root()));

    // The ancestors, one level deeper each, the last one highlighted.
    std::vector<std::string> Ancestors{"/"};
    // The search starts at 1 because the leading slash is already covered by the "/" entry. In
    // /tmp/abc the next slash is at index 4, which gives "/tmp"; the root itself has no slash
    // after it and is added below.
    for (std::size_t Slash = Cwd.Root().find('/', 1); Slash != std::string::npos;
         Slash = Cwd.Root().find('/', Slash + 1))
        Ancestors.push_back(Cwd.Root().substr(0, Slash));
    Ancestors.push_back(Cwd.Root());
    for (std::size_t I = 0; I < Ancestors.size(); ++I) {
        EXPECT_EQ(List.EntryPath(static_cast<int>(I)), Ancestors[I]);
        EXPECT_EQ(List.EntryLevel(static_cast<int>(I)), static_cast<int>(I));
    }
    const int Current = static_cast<int>(Ancestors.size()) - 1;
    EXPECT_EQ(List.currentRow(), Current);
    EXPECT_EQ(List.item(0)->text(), "/");
    EXPECT_EQ(List.item(Current)->text(), Q(Cwd.Root().substr(Cwd.Root().rfind('/') + 1)));

    // Then the subdirectories: no files, links to directories included,
    // case ignored in the order, the hidden ones last.
    const std::vector<std::string> Subdirs{"alpha", "Beta", "gamma", "link_to_alpha", ".hidden"};
    // This has to stop the test, since the loop below dereferences item(Row) for each expected
    // subdirectory. The exact count also shows that file.txt is not listed.
    ASSERT_EQ(List.count(), Current + 1 + static_cast<int>(Subdirs.size()));
    for (std::size_t I = 0; I < Subdirs.size(); ++I) {
        const int Row = Current + 1 + static_cast<int>(I);
        EXPECT_EQ(List.item(Row)->text(), Q(Subdirs[I]));
        EXPECT_EQ(List.EntryPath(Row), Cwd.Path(Subdirs[I]));
        EXPECT_EQ(List.EntryLevel(Row), Current + 1);
    }
}

// A double-click changes the process's current directory immediately, and Cancel ends the dialog
// without taking that back. The directory is therefore checked twice, inside the loop and after
// it.
TEST_F(ChangeDirTest, DoubleClickThenCancelKeepsTheSubdirectory)
{
    TChangeDirDlg Dialog;
    EXPECT_EQ(RunModal(Dialog,
                       [&] {
                           DoubleClick(*Dialog.DirectoryListBox, Cwd.Path("gamma"));
                           EXPECT_EQ(files::CurrentDirectory(), Cwd.Path("gamma")) << "at once, before Cancel";
                           QTest::mouseClick(Dialog.Cancel, Qt::LeftButton);
                       }),
              mrCancel);
    EXPECT_EQ(files::CurrentDirectory(), Cwd.Path("gamma"));
    EXPECT_EQ(Dialog.DirectoryListBox->Directory(), Cwd.Path("gamma"));
    EXPECT_EQ(Dialog.DirLabel->text(), Q(Cwd.Path("gamma")));
    EXPECT_GE(RowOf(*Dialog.DirectoryListBox, Cwd.Path("gamma/inner")), 0) << "now lists gamma's subdirectories";
}

TEST_F(ChangeDirTest, HighlightThenOkOpensTheHighlightedEntry)
{
    TChangeDirDlg Dialog;
    EXPECT_EQ(RunModal(Dialog,
                       [&] {
                           // The highlight alone must not move anything; it is the OK click that
                           // opens the highlighted row and then ends the loop with mrOk.
                           Highlight(*Dialog.DirectoryListBox, Cwd.Path("Beta"));
                           EXPECT_EQ(files::CurrentDirectory(), Cwd.Root()) << "a single click only highlights";
                           QTest::mouseClick(Dialog.OK, Qt::LeftButton);
                       }),
              mrOk);
    EXPECT_EQ(files::CurrentDirectory(), Cwd.Path("Beta"));
    EXPECT_EQ(Dialog.DirLabel->text(), Q(Cwd.Path("Beta")));
}

TEST_F(ChangeDirTest, OkOnAnAncestorGoesUp)
{
    // Has to come before the dialog is built, because the dialog takes its starting directory from
    // the process at that moment. The scratch root is then one of the ancestor rows and can be
    // highlighted.
    ASSERT_TRUE(files::SetCurrentDirectory(Cwd.Path("gamma/inner")));
    TChangeDirDlg Dialog;
    EXPECT_EQ(RunModal(Dialog,
                       [&] {
                           Highlight(*Dialog.DirectoryListBox, Cwd.Root());
                           QTest::mouseClick(Dialog.OK, Qt::LeftButton);
                       }),
              mrOk);
    EXPECT_EQ(files::CurrentDirectory(), Cwd.Root());
}

TEST_F(ChangeDirTest, EnterOpensTheEntryAndPressesNoButton)
{
    TChangeDirDlg Dialog;
    EXPECT_EQ(RunModal(Dialog,
                       [&] {
                           TDirectoryListBox &List = *Dialog.DirectoryListBox;
                           List.setCurrentRow(RowOf(List, Cwd.Path("alpha")));
                           // Key_Return is the main key and Key_Enter the one on the keypad; the
                           // test sends one of each, as both must open the current row.
                           QTest::keyClick(&List, Qt::Key_Return);
                           EXPECT_TRUE(Dialog.isVisible()) << "Enter must not press OK";
                           EXPECT_EQ(Dialog.ModalResult(), mrNone) << "Enter must not press OK";
                           // The list now shows alpha, so the root has become an ancestor row with
                           // a new lookup needed.
                           List.setCurrentRow(RowOf(List, Cwd.Root()));
                           QTest::keyClick(&List, Qt::Key_Enter);
                           // Escape goes to the dialog and ends the loop as Cancel, which is why
                           // mrCancel is expected although two directories were opened.
                           QTest::keyClick(&Dialog, Qt::Key_Escape);
                       }),
              mrCancel);
    EXPECT_EQ(files::CurrentDirectory(), Cwd.Root()) << "into alpha, then back up";
}

TEST_F(ChangeDirTest, AnotherDriveThenOkGoesToThatDrive)
{
    test::ScratchCwd Other; // becomes the current directory; move back
    ASSERT_TRUE(files::SetCurrentDirectory(Cwd.Root()));
    TChangeDirDlg Dialog;
    // A drive list of the test's own makes the result independent of the machine's mounts. The
    // dialog stands in Cwd.Root(), which lies under "/" but not under Other.Root(), so "/" is
    // selected and one Down reaches Other.
    Dialog.DriveComboBox->SetDrives({"/", Other.Root()});
    ASSERT_EQ(Dialog.DriveComboBox->Drive(), "/");
    EXPECT_EQ(RunModal(Dialog,
                       [&] {
                           QTest::keyClick(Dialog.DriveComboBox, Qt::Key_Down); // the user picks the next drive
                           QTest::mouseClick(Dialog.OK, Qt::LeftButton);
                       }),
              mrOk);
    EXPECT_EQ(files::CurrentDirectory(), Other.Root());
    EXPECT_EQ(Dialog.DirectoryListBox->Directory(), Other.Root());
    EXPECT_EQ(Dialog.DriveComboBox->Drive(), Other.Root());
    // Other was built while Cwd.Root() was current, so that is also the directory its destructor
    // goes back to.
    ASSERT_TRUE(files::SetCurrentDirectory(Cwd.Root())); // before Other goes
}

TEST_F(ChangeDirTest, ClosedFromTheFrameIsCancel)
{
    TChangeDirDlg Dialog;
    EXPECT_EQ(RunModal(Dialog,
                       [&] {
                           DoubleClick(*Dialog.DirectoryListBox, Cwd.Path("alpha"));
                           // This is the widget's own close(), the one a click on the frame's
                           // close button leads to, not the form's Close().
                           Dialog.close();
                       }),
              mrCancel);
    EXPECT_EQ(files::CurrentDirectory(), Cwd.Path("alpha")) << "what was done stays";
}

TEST_F(ChangeDirTest, DirectoryThatCannotBeEnteredLeavesTheListWhereItWas)
{
    TChangeDirDlg Dialog;
    // Showing the dialog is enough here: QTest delivers the clicks straight to the viewport, so no
    // modal loop is needed.
    Dialog.show();
    TDirectoryListBox &List = *Dialog.DirectoryListBox;
    const int Rows = List.count();
    ASSERT_EQ(::rmdir(Cwd.Path("Beta").c_str()), 0); // gone after the list was filled
    DoubleClick(List, Cwd.Path("Beta"));
    EXPECT_EQ(List.Directory(), Cwd.Root());
    EXPECT_EQ(files::CurrentDirectory(), Cwd.Root());
    EXPECT_EQ(Dialog.DirLabel->text(), Q(Cwd.Root()));
    // The list is not refilled after the failure, so the row of the removed Beta is still counted.
    EXPECT_EQ(List.count(), Rows);
    EXPECT_FALSE(List.SetDirectory(Cwd.Path("no-such-dir")));
}

TEST_F(ChangeDirTest, CurrentDirectoryThatWasRemovedStartsAtTheRoot)
{
    Cwd.MakeDir("doomed");
    ASSERT_TRUE(files::SetCurrentDirectory(Cwd.Path("doomed")));
    // A process may remove the directory it stands in; its current directory then no longer has a
    // path. The dialog is expected to fall back to "/" and to take the process there as well.
    ASSERT_EQ(::rmdir(Cwd.Path("doomed").c_str()), 0);
    TChangeDirDlg Dialog;
    EXPECT_EQ(Dialog.DirectoryListBox->Directory(), "/");
    EXPECT_EQ(files::CurrentDirectory(), "/");
    EXPECT_EQ(Dialog.DirLabel->text(), "/");
}

TEST_F(ChangeDirTest, DriveBoxShowsTheDriveOfTheListsDirectory)
{
    TChangeDirDlg Dialog;
    // Both drives contain the list's directory. The deeper one has to win, as a mount point does
    // over the file system it is mounted on.
    Dialog.DriveComboBox->SetDrives({"/", Cwd.Root()});
    EXPECT_EQ(Dialog.DriveComboBox->Drive(), Cwd.Root());
    Dialog.DirectoryListBox->SetDirectory(Cwd.Path("alpha"));
    EXPECT_EQ(Dialog.DriveComboBox->Drive(), Cwd.Root());
    emit Dialog.DriveComboBox->activated(1); // the user picks the drive the list is on
    EXPECT_EQ(Dialog.DirectoryListBox->Directory(), Cwd.Path("alpha")) << "no change: the list stays";
    Dialog.DirectoryListBox->SetDirectory("/");
    EXPECT_EQ(Dialog.DriveComboBox->Drive(), "/") << "up and out of a mount point";
    EXPECT_FALSE(Dialog.DriveComboBox->SetDrive(Cwd.Path("no-such-drive")));
    EXPECT_EQ(Dialog.DriveComboBox->Drive(), "/") << "a drive that cannot be entered is not shown";
    EXPECT_EQ(files::CurrentDirectory(), "/");
}

TEST_F(ChangeDirTest, MachineDrivesComeFromTheMountTable)
{
    const std::vector<std::string> Drives = MountedDrives();
    // Stops the test on an empty result, since front() of an empty vector is undefined.
    ASSERT_FALSE(Drives.empty());
    EXPECT_EQ(Drives.front(), "/");
    TChangeDirDlg Dialog;
    EXPECT_EQ(Dialog.DriveComboBox->Drives(), Drives);
    EXPECT_EQ(Dialog.DriveComboBox->count(), static_cast<int>(Drives.size()));
}

TEST_F(ChangeDirTest, GlobalReferenceNeverOutlivesTheDialog)
{
    // On the heap so that it can be deleted in the middle of the test. Qt deletes a widget's
    // children with it, and the global pointer must be null afterwards instead of dangling.
    auto *Owner = new QWidget;
    ChangeDirDlg = new TChangeDirDlg(Owner);
    delete Owner; // takes the dialog with it
    EXPECT_EQ(ChangeDirDlg, nullptr);
}

} // namespace
} // namespace nuxkerm::forms
