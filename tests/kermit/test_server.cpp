// The engine as a server on the virtual null-modem, driven by a scripted
// client: whole sessions, and names and requests a hostile peer would send.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "app/pump.h"
#include "app/report.h"
#include "engine_fixture.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::ClientScript;
using testing::PeerFrame;
using testing::ToBytes;
using testing::ToString;

Bytes Pattern(size_t N, unsigned Seed)
{
    Bytes B(N);
    for (size_t I = 0; I < N; ++I)
        B[I] = static_cast<uint8_t>((I * 131 + Seed * 17 + I / 256) & 0xFF);
    return B;
}

Bytes EveryByteValue(int Times)
{
    Bytes B;
    for (int T = 0; T < Times; ++T)
        for (int V = 0; V < 256; ++V)
            B.push_back(static_cast<uint8_t>(T % 2 ? 255 - V : V));
    return B;
}

class ServerTest : public testing::EngineOnLine {
protected:
    ServerTest()
    {
        K.ServerMode = true;
        K.OnClose = [this](TKermit *) { Closed = true; };
    }

    // Plays Script against the engine until its last step is answered and,
    // with UntilClosed, the server has ended; bounded in real time, so that a
    // stalled exchange fails the test instead of hanging it.
    void Run(ClientScript &Script, bool UntilClosed = false)
    {
        StartClient(Script);
        // A send of the engine's resends without limit; should one stall,
        // the watchdog's Abort (a real-time timer, seen by every pump) ends
        // it, and the test fails instead of hanging.
        bool Stalled = false;
        QTimer Watchdog;
        Watchdog.setSingleShot(true);
        QObject::connect(&Watchdog, &QTimer::timeout, [&] {
            Stalled = true;
            K.Abort();
        });
        Watchdog.start(30000);
        for (;;) {
            // Here no send of the engine is running: it runs inside the pump.
            const Bytes Resume = Runner->With([&](testing::ReceiverPeer &) { return Script.TakeResume(); });
            if (!Resume.empty())
                Line.Inject(1, ToString(Resume));
            const bool Done = Runner->With([&](testing::ReceiverPeer &) { return Script.Done(); });
            if (Stalled || (Done && (Closed || !UntilClosed)))
                break;
            app::ProcessMessages();
        }
        EXPECT_FALSE(Stalled) << "the session stalled; the peer saw " << Runner->With([](auto &P) {
            return P.Types();
        });
        StopPeer();
    }

    // Every step of Script but its requests answered with a 'Y'.
    static void ExpectAllAcknowledged(const ClientScript &Script)
    {
        for (const ClientScript::Step &S : Script.Steps) {
            if (S.Request)
                continue;
            EXPECT_TRUE(S.Answered) << S.Type << int(S.Seq);
            EXPECT_EQ(S.Answer.Type, 'Y') << S.Type << int(S.Seq) << ": " << ToString(S.Answer.Data);
        }
    }

    bool Closed = false;
};

// Files in, two requests served, a file in again, and Finish: one server
// run, as a client session at the other end would make it.
// The line hangs up while the server waits for the peer: the server ends by
// itself and says so, instead of waiting for ever.
TEST_F(ServerTest, HangUpEndsTheServer)
{
    std::vector<std::string> Reported;
    app::setErrorReporter([&](const std::string &Message) { Reported.push_back(Message); });
    Line.HangUp();
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Closed && std::chrono::steady_clock::now() < Deadline)
        app::ProcessMessages();
    app::setErrorReporter({});
    EXPECT_TRUE(Closed);
    EXPECT_TRUE(K.LineGone);
    EXPECT_EQ(Reported, std::vector<std::string>{"the line has hung up"});
}

// The line hangs up in the middle of a file: what arrived of it is kept as
// incomplete, and the whole file of that name stays as it was.
TEST_F(ServerTest, HangUpMidFileKeepsItAsIncomplete)
{
    std::vector<std::string> Notices;
    K.OnNotice = [&](TKermit *, const std::string &Text) { Notices.push_back(Text); };
    app::setErrorReporter([](const std::string &) {});
    testing::WriteAll("f.txt", ToBytes("the whole old file"));
    const Bytes Frames[] = {testing::MakeFrame(0, 'S', testing::SendInitField()),
                            testing::MakeFrame(1, 'F', ToBytes("f.txt")),
                            testing::MakeFrame(2, 'D', ToBytes("partial"))};
    for (const Bytes &F : Frames)
        Line.Inject(1, ToString(F));
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (K.ExpectSeq != 3 && std::chrono::steady_clock::now() < Deadline)
        app::ProcessMessages();
    ASSERT_EQ(K.ExpectSeq, 3);
    Line.HangUp();
    while (!Closed && std::chrono::steady_clock::now() < Deadline + std::chrono::seconds(5))
        app::ProcessMessages();
    app::setErrorReporter({});
    EXPECT_TRUE(Closed);
    EXPECT_EQ(testing::ReadAll("f.txt"), ToBytes("the whole old file"));
    EXPECT_EQ(testing::ReadAll("f.txt.part"), ToBytes("partial"));
    EXPECT_EQ(Notices, std::vector<std::string>{"f.txt incomplete (the line hung up), kept as f.txt.part"});
}

TEST_F(ServerTest, SessionReceivesServesReceivesAndFinishes)
{
    const Bytes Text = Pattern(5000, 1);
    const Bytes All = EveryByteValue(16);
    const Bytes Again = Pattern(20000, 2);
    const Bytes Served1 = Pattern(3000, 3);
    const Bytes Served2 = EveryByteValue(4);
    testing::WriteAll("served1.txt", Served1);
    testing::WriteAll("served2.bin", Served2);

    ClientScript Script;
    Script.AddSend("empty.txt", {});
    Script.AddSend("all.bin", All, testing::SendInitField('&'));
    Script.AddSend("C:\\DOCS\\#hash.txt", Text);
    Script.AddGet("served1.txt");
    Script.AddGet("served2.bin");
    Script.AddSend("again.bin", Again, testing::SendInitField(), 900);
    Script.AddFinish();
    Run(Script, true);

    ExpectAllAcknowledged(Script);
    EXPECT_TRUE(testing::ReadAll("empty.txt").empty());
    EXPECT_TRUE(std::filesystem::exists("empty.txt"));
    EXPECT_EQ(testing::ReadAll("all.bin"), All);
    EXPECT_EQ(testing::ReadAll("#hash.txt"), Text);
    EXPECT_EQ(testing::ReadAll("again.bin"), Again);
    ASSERT_EQ(Script.Served.size(), 2u);
    EXPECT_EQ(Script.Served[0], std::make_pair(std::string("served1.txt"), Served1));
    EXPECT_EQ(Script.Served[1], std::make_pair(std::string("served2.bin"), Served2));

    EXPECT_EQ(ToString(Script.Steps.back().Answer.Data), "Kermit: Goodbye!");
    EXPECT_TRUE(Closed);
    EXPECT_TRUE(K.Aborted);
    const std::string Types = Peer.Types();
    EXPECT_EQ(Types.substr(Types.size() - 3), "YYB") << "goodbye, the second acknowledgement, our Break";
    EXPECT_EQ(testing::WorkDir::List(Dir.Path()),
              (std::vector<std::string>{"#hash.txt", "again.bin", "all.bin", "empty.txt", "served1.txt",
                                        "served2.bin"}));
}

// Names a hostile or careless peer sends, and requests it makes: every file
// lands in the current directory under a plain name, byte for byte; every
// refused request is answered with an 'E' before any 'S'; nothing appears
// outside, and the server goes on serving.
TEST_F(ServerTest, HostileNamesAndRequestsStayInTheCurrentDirectory)
{
    struct NameRow {
        const char *Case;
        std::string Sent;
        std::string Stored;
    };
    const std::string Outside = (Dir.Parent() / "abs.txt").string();
    const NameRow Names[] = {
        {"unix_directories", "sub/dir/a.txt", "a.txt"},
        {"absolute_path", Outside, "abs.txt"},
        {"climbs_out", "../../escape.txt", "escape.txt"},
        {"dos_path", "C:\\WINDOWS\\win.ini", "win.ini"},
        // The first takes NONAME, each after it the next free NONAME.~N~.
        {"empty", "", "NONAME"},
        {"dot", ".", "NONAME.~1~"},
        {"dot_dot", "..", "NONAME.~2~"},
        {"dot_dot_slash", "../", "NONAME.~3~"},
        {"long_name", std::string(300, 'l'), std::string(255, 'l')},
        {"control_characters", "bell\x07.txt", "bell_.txt"},
    };
    struct RequestRow {
        const char *Case;
        std::string Asked;
    };
    testing::WriteAll(Dir.Parent() / "secret.txt", ToBytes("not for the peer"));
    std::filesystem::create_directory("subdir");
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    const RequestRow Requests[] = {
        {"outside", "../secret.txt"},
        {"absolute", (Dir.Parent() / "secret.txt").string()},
        {"directory", "subdir"},
        {"missing", "missing.txt"},
        {"fifo", "pipe"},
        {"dot_dot", ".."},
        {"empty", ""},
        // Cut to 255 it would name the file the long_name row stored.
        {"over_long_name", std::string(300, 'L')},
    };
    const Bytes Ok = ToBytes("servable");
    testing::WriteAll("ok.txt", Ok);
    const auto ParentBefore = testing::WorkDir::List(Dir.Parent());

    ClientScript Script;
    unsigned Seed = 0;
    for (const NameRow &R : Names)
        Script.AddSend(R.Sent, Pattern(700, ++Seed));
    for (const RequestRow &R : Requests)
        Script.AddGet(R.Asked);
    Script.AddGet("ok.txt");
    Run(Script);

    Seed = 0;
    std::set<std::string> Expected = {"ok.txt", "pipe", "subdir"};
    for (const NameRow &R : Names) {
        SCOPED_TRACE(R.Case);
        EXPECT_EQ(testing::ReadAll(R.Stored), Pattern(700, ++Seed));
        Expected.insert(R.Stored);
    }
    const auto Here = testing::WorkDir::List(Dir.Path());
    EXPECT_EQ(std::set<std::string>(Here.begin(), Here.end()), Expected);
    EXPECT_EQ(testing::WorkDir::List(Dir.Parent()), ParentBefore) << "nothing created outside";

    const std::vector<PeerFrame> Answers = Script.Answers('R');
    ASSERT_EQ(Answers.size(), std::size(Requests) + 1);
    for (size_t I = 0; I < std::size(Requests); ++I) {
        SCOPED_TRACE(Requests[I].Case);
        EXPECT_EQ(Answers[I].Type, 'E');
        EXPECT_EQ(Answers[I].Seq, 0);
        const std::string Text = ToString(Answers[I].Data);
        EXPECT_EQ(Text.rfind(Requests[I].Asked.substr(0, 20), 0), 0u) << Text;
        EXPECT_GT(Text.size(), std::min<size_t>(Requests[I].Asked.size(), 64) + 2) << "with a reason: " << Text;
    }
    EXPECT_EQ(Answers.back().Type, 'S') << "the server still serves";
    EXPECT_EQ(Peer.Count('S'), 1u) << "no 'S' for a refused request";
    ASSERT_EQ(Script.Served.size(), 1u);
    EXPECT_EQ(Script.Served[0], std::make_pair(std::string("ok.txt"), Ok));
    ExpectAllAcknowledged(Script);
}

// GET with '*' and '?': every regular file of the folder that matches goes
// in one transaction; hidden files, directories, FIFOs and anything outside
// stay back, and a pattern that matches nothing is refused. REMOTE
// DIRECTORY lists what a GET of its pattern would serve, as a text.
TEST_F(ServerTest, WildcardGetsAndDirectoryServeTheMatchingFiles)
{
    testing::WriteAll("a.txt", Pattern(1500, 1));
    testing::WriteAll("b.txt", Pattern(700, 2));
    testing::WriteAll("c.bin", Pattern(700, 3));
    testing::WriteAll(".hidden.txt", Pattern(10, 4));
    testing::WriteAll(Dir.Parent() / "outside.txt", Pattern(10, 5));
    std::filesystem::create_directory("sub.txt");
    ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);

    ClientScript Script;
    Script.AddGet("*.txt");
    Script.AddGet("?.bin");
    Script.AddGet("*.none");
    Script.AddGet("../*.txt");
    Script.AddRequest(ToBytes("D"));
    Script.AddRequest(ToBytes("D%?.bin"));
    Script.AddRequest(ToBytes("D&*.none"));
    Run(Script);

    const std::vector<std::pair<std::string, Bytes>> Expected = {
        {"a.txt", Pattern(1500, 1)}, {"b.txt", Pattern(700, 2)}, {"c.bin", Pattern(700, 3)},
        {"", ToBytes("a.txt" + std::string(10, ' ') + "1500\r\n" + "b.txt" + std::string(11, ' ') + "700\r\n" +
                     "c.bin" + std::string(11, ' ') + "700\r\n3 files, 2900 bytes\r\n")},
        {"", ToBytes("c.bin" + std::string(11, ' ') + "700\r\n1 file, 700 bytes\r\n")},
    };
    EXPECT_EQ(Script.Served, Expected);
    EXPECT_EQ(Peer.Count('S'), 4u) << "one transaction per request: " << Peer.Types();
    EXPECT_EQ(Peer.Count('B'), 4u);
    EXPECT_EQ(Peer.Count('X'), 2u);

    const std::vector<PeerFrame> Gets = Script.Answers('R');
    ASSERT_EQ(Gets.size(), 4u);
    EXPECT_EQ(ToString(Gets[2].Data), "*.none: no files match");
    EXPECT_EQ(Gets[2].Type, 'E');
    EXPECT_EQ(Gets[3].Type, 'E') << "nothing outside the folder";
    const std::vector<PeerFrame> Commands = Script.Answers('G');
    ASSERT_EQ(Commands.size(), 3u);
    EXPECT_EQ(Commands[2].Type, 'E');
    EXPECT_EQ(ToString(Commands[2].Data), "*.none: no files match");
    ExpectAllAcknowledged(Script);
}

// C-Kermit's MGET asks for all its names in one GET, separated by spaces,
// a name with a space in braces. Every file its names and patterns bring
// goes in one transaction, each once; a name that brings nothing is passed
// over with a notice, and a request of which no name brings a file is
// refused. A plain GET of a name with a space in it is still that one file.
TEST_F(ServerTest, MgetServesEveryNameInOneTransaction)
{
    testing::WriteAll("a.txt", Pattern(900, 1));
    testing::WriteAll("b.txt", Pattern(300, 2));
    testing::WriteAll("c.bin", Pattern(200, 3));
    testing::WriteAll("my notes.txt", Pattern(100, 4));
    std::vector<std::string> Notices;
    K.OnNotice = [&](TKermit *, const std::string &Text) { Notices.push_back(Text); };

    ClientScript Script;
    Script.AddGet("a.txt ?.bin {my notes.txt} missing.txt *.txt");
    Script.AddGet("my notes.txt");
    Script.AddGet("{my notes.txt}");
    Script.AddGet("x.none y.none");
    Script.AddGet("{gone.txt}");
    Run(Script);

    const std::vector<std::pair<std::string, Bytes>> Expected = {
        {"a.txt", Pattern(900, 1)},        {"c.bin", Pattern(200, 3)},        {"my notes.txt", Pattern(100, 4)},
        {"b.txt", Pattern(300, 2)},        {"my notes.txt", Pattern(100, 4)}, {"my notes.txt", Pattern(100, 4)},
    };
    EXPECT_EQ(Script.Served, Expected);
    EXPECT_EQ(Peer.Count('S'), 3u) << "one transaction per request: " << Peer.Types();
    EXPECT_EQ(Peer.Count('B'), 3u);
    const std::vector<PeerFrame> Gets = Script.Answers('R');
    ASSERT_EQ(Gets.size(), 5u);
    EXPECT_EQ(Gets[3].Type, 'E');
    EXPECT_EQ(ToString(Gets[3].Data), "x.none y.none: no files match");
    EXPECT_EQ(Gets[4].Type, 'E');
    EXPECT_EQ(ToString(Gets[4].Data).rfind("{gone.txt}: ", 0), 0u) << ToString(Gets[4].Data);
    ASSERT_EQ(Notices.size(), 1u);
    EXPECT_EQ(Notices[0].rfind("missing.txt: ", 0), 0u) << Notices[0];
    ExpectAllAcknowledged(Script);
}

// In a folder others may write, another user plants links to a file only
// the server's user may read: no GET, by name or by pattern, serves
// through them, nor does REMOTE DIRECTORY list them; the user's own link
// is served. A hidden file is served when asked for by its exact name,
// never through a pattern.
TEST_F(ServerTest, PlantedLinksAndHiddenFilesServeNothingUnasked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to make";
    constexpr uid_t Nobody = 65534;
    const std::filesystem::path Secret = Dir.Parent() / "secret";
    testing::WriteAll(Secret, ToBytes("root only"));
    std::filesystem::permissions(Secret, std::filesystem::perms(0600));
    for (const char *Planted : {"notes.txt", "zz.txt", ".profile"}) {
        std::filesystem::create_symlink(Secret, Planted);
        ASSERT_EQ(::lchown(Planted, Nobody, Nobody), 0);
    }
    std::filesystem::create_symlink(Secret, "mine.txt");
    testing::WriteAll(".hidden", ToBytes("asked for"));

    const struct {
        const char *Case;
        std::string Asked;
        std::vector<std::string> Served; // empty: refused with this text
        std::string Refusal;
    } Rows[] = {
        {"planted_link_by_name", "notes.txt", {}, "notes.txt: a link of another user"},
        {"planted_link_by_pattern", "*.txt", {"mine.txt"}, ""},
        {"planted_hidden_link_by_name", ".profile", {}, ".profile: a link of another user"},
        {"hidden_files_by_pattern", ".*", {}, ".*: no files match"},
        {"hidden_file_by_its_name", ".hidden", {".hidden"}, ""},
        {"own_link_by_name", "mine.txt", {"mine.txt"}, ""},
    };
    ClientScript Script;
    for (const auto &R : Rows)
        Script.AddGet(R.Asked);
    Script.AddRequest(ToBytes("D"));
    Run(Script);

    std::vector<std::pair<std::string, Bytes>> Expected;
    for (const auto &R : Rows)
        for (const std::string &Name : R.Served)
            Expected.emplace_back(Name, ToBytes(Name == ".hidden" ? "asked for" : "root only"));
    Expected.emplace_back("", ToBytes("mine.txt" + std::string(13, ' ') + "9\r\n1 file, 9 bytes\r\n"));
    EXPECT_EQ(Script.Served, Expected);
    const std::vector<PeerFrame> Answers = Script.Answers('R');
    ASSERT_EQ(Answers.size(), std::size(Rows));
    for (size_t I = 0; I < std::size(Rows); ++I) {
        SCOPED_TRACE(Rows[I].Case);
        EXPECT_EQ(Answers[I].Type, Rows[I].Served.empty() ? 'E' : 'S');
        if (Rows[I].Served.empty()) {
            EXPECT_EQ(ToString(Answers[I].Data), Rows[I].Refusal);
        }
    }
}

} // namespace
} // namespace nuxkerm
