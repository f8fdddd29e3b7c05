// Files, the current directory and file names, on a temporary directory.
#include "files/files.h"
#include "files/received_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace nuxkerm::files {
namespace {

namespace fs = std::filesystem;

// Each test works in a directory of its own made by mkdtemp, so the FIFOs, links and leftovers of
// one test cannot change what another one finds.
class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X in place, hence a writable string whose final text is the
        // directory's real name.
        std::string Template = (fs::temp_directory_path() / "nuxkerm-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        dir_ = Template;
    }
    void TearDown() override
    {
        std::error_code Ignored;
        // Entries inside a directory without its write bit cannot be removed, so the owner's
        // rights come back before remove_all. Most tests have no "locked"; the error code takes
        // that failure without a throw.
        fs::permissions(dir_ / "locked", fs::perms::owner_all, Ignored);
        fs::remove_all(dir_, Ignored);
    }

    std::string At(const std::string &Name) const { return (dir_ / Name).string(); }
    void Touch(const std::string &Name, const std::string &Content = "x") const
    {
        // The temporary stream is closed at the end of this statement, so the content is in the
        // file when Touch returns.
        std::ofstream(At(Name), std::ios::binary) << Content;
    }

    fs::path dir_;
};

TEST(FilesNamePart, SplitsOnEverySeparator)
{
    struct Case {
        const char *Name;
        const char *Path;
        const char *Expected;
    };
    // The last separator of any kind decides: "/home/u\x:y/z.dat" is cut after its final slash,
    // "D:x" after the colon, and "dir/" ends in one, which leaves an empty name.
    const Case Cases[] = {
        {"dos_path", "C:\\DIR\\A.TXT", "A.TXT"},
        {"unix_path", "a/b/c", "c"},
        {"trailing_slash", "dir/", ""},
        {"drive_only", "D:x", "x"},
        {"empty", "", ""},
        {"bare_name", "README", "README"},
        {"mixed_separators", "/home/u\\x:y/z.dat", "z.dat"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(FileNamePart(C.Path), C.Expected);
    }
}

TEST(FilesError, NamesFileAndReason)
{
    const FileError E("A.TXT", "Permission denied");
    EXPECT_STREQ(E.what(), "A.TXT: Permission denied");
    EXPECT_EQ(E.FileName(), "A.TXT");
    EXPECT_EQ(E.Reason(), "Permission denied");
}

TEST_F(Files, WrittenBytesReadBackUnchanged)
{
    std::array<unsigned char, 3000> Data{};
    // 7 is odd, so any 256 bytes in a row hold every value once (index 37 gives 259, stored as 3).
    // NUL, CR and LF are among them, and a text translation would show.
    for (std::size_t I = 0; I < Data.size(); ++I)
        Data[I] = static_cast<unsigned char>(I * 7);
    // This name is taken before the transfer, so Complete has something to replace; new.bin below
    // is the case of a free name.
    Touch("f.bin", "an older and longer content that must be replaced entirely ..........");

    // The umask belongs to the whole process and differs between users: it is pinned so that 0666
    // without 022 gives 0644, and put back before the checks that could leave the test early.
    const mode_t Saved = umask(022);
    {
        ReceivedFile Out(At("f.bin"));
        Out.Write(Data.data(), 1000);
        Out.Write(Data.data() + 1000, Data.size() - 1000);
        Out.Complete(ExistingFile::Replace);
        EXPECT_THROW(Out.Write(Data.data(), 1), FileError) << "no write after the file is complete";
    }
    {
        ReceivedFile Fresh(At("new.bin"));
        Fresh.Write("x", 1);
        Fresh.Complete(ExistingFile::KeepOld);
    }
    umask(Saved);
    struct stat Info {};
    ASSERT_EQ(stat(At("new.bin").c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0644u) << "0666 less the umask";

    ReadStream In(At("f.bin"));
    std::array<unsigned char, 4096> Back{};
    std::size_t Total = 0;
    // Full reads bring 1024, 1024 and 952 bytes. The one that finds the end then starts at 3000
    // and may fill up to 4024, still inside the 4096 of Back.
    for (std::size_t Got; (Got = In.Read(Back.data() + Total, 1024)) > 0;)
        Total += Got;
    ASSERT_EQ(Total, Data.size());
    EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Back.begin()));
    EXPECT_EQ(In.Read(Back.data(), 1024), 0u) << "stays at the end";
}

TEST_F(Files, OpenFailuresNameTheFile)
{
    Touch("plain");
    ASSERT_TRUE(fs::create_directory(dir_ / "sub"));
    struct Case {
        const char *Name;
        std::string Path;
        std::function<void(const std::string &)> Open;
        const char *Reason;
    };
    const auto Read = [](const std::string &P) { ReadStream S(P); };
    // Complete is part of the attempt, so a row passes whether the constructor or the final step
    // reports the failure.
    const auto Create = [](const std::string &P) {
        ReceivedFile S(P);
        S.Complete(ExistingFile::Replace);
    };
    // Reasons are compared exactly, case included: reading a directory gives a lower-case "is a
    // directory", while creating over one gives the system's own "Is a directory".
    const Case Cases[] = {
        {"read_missing_file", At("missing"), Read, "No such file or directory"},
        {"read_directory", At("sub"), Read, "is a directory"},
        {"create_in_missing_directory", At("nowhere/f"), Create, "No such file or directory"},
        {"create_over_directory", At("sub"), Create, "Is a directory"},
        {"create_under_a_file", At("plain/f"), Create, "Not a directory"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            C.Open(C.Path);
            // Reached only when nothing was thrown. It does not end the test, so the remaining
            // rows still run.
            ADD_FAILURE() << "no FileError";
        } catch (const FileError &E) {
            // The error must carry the path as the caller gave it, not the hidden name the data is
            // written under.
            EXPECT_EQ(E.FileName(), C.Path);
            EXPECT_EQ(E.Reason(), C.Reason);
        }
    }
}

TEST_F(Files, CreateInUnwritableDirectoryFails)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    ASSERT_TRUE(fs::create_directory(dir_ / "locked"));
    // Read and search rights without write: the directory can be entered, but no new entry can be
    // made in it.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string Path = At("locked/f");
    try {
        // Neither Write nor Complete follows, so the constructor alone has to report the failure.
        ReceivedFile S(Path);
        ADD_FAILURE() << "no FileError";
    } catch (const FileError &E) {
        EXPECT_EQ(E.FileName(), Path);
        EXPECT_EQ(E.Reason(), "Permission denied");
    }
}

// A name a peer chooses may be that of a FIFO: nothing may hang the thread
// waiting for the other end, nor write into it.
TEST_F(Files, FifoWithoutPeerDoesNotBlock)
{
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    EXPECT_THROW(ReadStream In(At("fifo")), FileError) << "only a regular file is read";
    {
        ReceivedFile S(At("fifo"));
        S.Write("x", 1);
        EXPECT_EQ(S.Complete(ExistingFile::KeepOld).StoredAs, "fifo");
    }
    EXPECT_TRUE(fs::is_regular_file(dir_ / "fifo")) << "the file took the name; the FIFO was kept aside";
}

TEST_F(Files, KindsOfPath)
{
    Touch("file");
    ASSERT_TRUE(fs::create_directory(dir_ / "dir"));
    fs::create_symlink(dir_ / "file", dir_ / "link_to_file");
    fs::create_symlink(dir_ / "gone", dir_ / "dangling_link");
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    struct Case {
        const char *Name;
        bool Ordinary;
        bool Exists;
    };
    // Name is both the trace label and the entry looked up. IsOrdinaryFile judges what a link
    // leads to, while FileExists answers for the entry itself, so a dangling link exists without
    // being ordinary.
    const Case Cases[] = {
        {"file", true, true},           {"dir", false, true},  {"missing", false, false},
        {"link_to_file", true, true},   {"dangling_link", false, true}, {"fifo", false, true},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(IsOrdinaryFile(At(C.Name)), C.Ordinary);
        EXPECT_EQ(FileExists(At(C.Name)), C.Exists);
    }
}

TEST_F(Files, CurrentDirectoryRoundTrip)
{
    const std::string Start = CurrentDirectory();
    ASSERT_FALSE(Start.empty());

    // Deeper than the first guess of the name's length, so the buffer grows.
    fs::path Deep = fs::canonical(dir_);
    // Twelve names of 40 characters with their slashes add 492 characters, while each name stays
    // well under the usual limit of 255.
    for (int I = 0; I < 12; ++I)
        Deep /= std::string(40, static_cast<char>('a' + I));
    fs::create_directories(Deep);

    ASSERT_TRUE(SetCurrentDirectory(Deep.string()));
    // The comparison is by text, which is why Deep starts from the canonical path: a temporary
    // directory behind a symbolic link could be spelled in two ways.
    EXPECT_EQ(CurrentDirectory(), Deep.string());
    EXPECT_FALSE(SetCurrentDirectory(At("missing")));
    EXPECT_EQ(CurrentDirectory(), Deep.string()) << "a failed change leaves it alone";
    // The current directory is shared by the whole process, so it must leave the tree before
    // TearDown deletes it.
    ASSERT_TRUE(SetCurrentDirectory(Start));
    EXPECT_EQ(CurrentDirectory(), Start);
}

// Until it is complete the file lies under a hidden name that says it is
// unfinished (what a killed program leaves); dropped unfinished, it is kept
// as NAME.part; completed, it takes its name in one rename.
TEST_F(Files, ReceivedFileTakesItsNameOnlyWhenComplete)
{
    // Directory order is unspecified, hence the sort. Names starting with a dot are listed too,
    // which is how the hidden file is seen.
    const auto Names = [this] {
        std::vector<std::string> All;
        for (const auto &E : fs::directory_iterator(dir_))
            All.push_back(E.path().filename().string());
        std::sort(All.begin(), All.end());
        return All;
    };
    {
        ReceivedFile F(At("a.txt"));
        F.Write("abc", 3);
        // Fatal on purpose, since the next line indexes the first element.
        ASSERT_EQ(Names().size(), 1u);
        const std::string Hidden = Names()[0];
        EXPECT_EQ(Hidden, F.HiddenName());
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(Hidden.rfind(".a.txt.", 0), 0u) << Hidden;
        EXPECT_EQ(Hidden.substr(Hidden.size() - 5), ".part") << Hidden;
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"a.txt.part"});
    {
        ReceivedFile F(At("a.txt"));
        F.Write("whole", 5);
        // The a.txt.part left by the first transfer does not count as an older a.txt, so nothing
        // had to be kept aside.
        EXPECT_EQ(F.Complete(ExistingFile::KeepOld).OldKeptAs, "");
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "a.txt.part"}));
    std::ifstream In(At("a.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "whole");
    EXPECT_THROW(ReceivedFile(At("missing-dir/a.txt")), FileError);
    // The base is cut and the suffixes stay whole: 246 + 5 for ".part" + 4 for ".~2~" is again
    // 255.
    EXPECT_EQ(SuffixedName(std::string(255, 'n'), ".part", 2), std::string(246, 'n') + ".part.~2~");
}

} // namespace
} // namespace nuxkerm::files
