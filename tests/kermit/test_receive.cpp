// The receiving and serving handlers, packet by packet, with the engine's
// frames taken in-process and time on the simulated clock.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/resource.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/clock.h"
#include "app/pump.h"
#include "files/files.h"
#include "files/listing.h"
#include "files/received_file.h"
#include "kermit/kermit.h"
#include "peer.h"
#include "scoped_env.h"
#include "work_dir.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::EncodeField;
using testing::MakeFrame;
using testing::PeerFrame;
using testing::ToBytes;
using testing::ToString;
using KS = TKermitState;
namespace fs = std::filesystem;

// The engine's frames, each with the simulated time it went out at.
struct Sent {
    PeerFrame Frame;
    // Read from the simulated clock inside the frame writer, so the difference between two frames
    // is the pause the engine made between them.
    uint32_t At = 0;
};

// Answers the File Already Exists question as the test says, and can run
// packets through the engine while it is "open", as a modal dialog would.
struct Answer {
    bool Overwrite = true;
    std::string Typed;
    std::optional<TCollision> Choice; // an answer beyond the dialog's two
    // Runs inside ShowModal, so packets fed from it reach the engine while it is still handling
    // the 'F' that raised the question.
    std::function<void()> WhileOpen;
    // What the engine told the question.
    int Asked = 0;
    std::string FileName, NewName;
};

class FakeQuestion final : public TOverwriteQuestion {
public:
    explicit FakeQuestion(Answer &A) : a_(A) {}
    void SetFileName(const std::string &Name) override { a_.FileName = Name; }
    void SetNewName(const std::string &Name) override { a_.NewName = Name; }
    void ShowModal() override
    {
        ++a_.Asked;
        if (a_.WhileOpen)
            a_.WhileOpen();
    }
    bool GetOverwrite() const override { return a_.Overwrite; }
    std::string GetNewName() const override { return a_.Typed; }
    std::optional<TCollision> GetChoice() const override { return a_.Choice; }

private:
    Answer &a_;
};

class ReceiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        K.SetFrameWriter([this](const uint8_t *F, uint16_t N) {
            for (auto &P : Parser.Feed(F, N))
                Out.push_back({std::move(P), Clock.TickCount()});
        });
        K.OnFileName = [this](TKermit *, const std::string &Name) { Names.push_back(Name); };
        K.OnProgress = [this](TKermit *, int32_t Count) { Progress.push_back(Count); };
        K.OnClose = [this](TKermit *) { ++Closed; };
        K.OnNotice = [this](TKermit *, const std::string &Text) { Notices.push_back(Text); };
        K.OnOutcome = [this](TKermit *, const TFileOutcome &O) { Outcomes.push_back(O); };
    }

    // The engine handles the packet before this returns, so a test can call Take straight
    // afterwards. An exception thrown while handling, such as files::FileError, comes out here as
    // well. The size is cast to 16 bits, so a frame must stay below 65536 bytes.
    void Feed(uint8_t Seq, char Type, const Bytes &Data = {})
    {
        const Bytes F = MakeFrame(Seq, Type, Data);
        K.QueueChunk(F.data(), static_cast<uint16_t>(F.size()));
    }
    // The text is used as an already encoded field: "#M#J" stands for CR LF, and a literal '#'
    // must be written "##". Raw contents go through EncodeField first.
    void Feed(uint8_t Seq, char Type, std::string_view Text) { Feed(Seq, Type, ToBytes(Text)); }

    // The start of a transaction: S 0, F 1 with Name.
    void Begin(const std::string &Name)
    {
        // Uses up numbers 0 and 1, so the packet after Begin carries 2 unless a test means to
        // repeat an old one.
        Feed(0, 'S', testing::SendInitField());
        Feed(1, 'F', EncodeField(ToBytes(Name)));
    }

    // The engine gets a factory, called anew for each question, so one Answer collects the counts
    // of several. A is captured by reference and must live as long as the engine can ask.
    void UseQuestion(Answer &A)
    {
        K.OverwriteQuestion = [&A] { return std::make_unique<FakeQuestion>(A); };
    }

    // The frames sent since the last call, as "Y0 Y1 E2".
    std::string Take()
    {
        std::string S;
        for (const Sent &F : Out)
            S += (S.empty() ? "" : " ") + std::string(1, F.Frame.Type) + std::to_string(F.Frame.Seq);
        // Kept so that a test can look at the data and times of the frames just listed. The next
        // Take replaces it, so check Last before calling Take again.
        Last = std::move(Out);
        // A moved-from vector is valid but its contents are unspecified, so it is emptied
        // explicitly before new frames are added.
        Out.clear();
        return S;
    }

    app::SimulatedClock Clock{20, 1};
    app::ScopedClock Use{Clock};
    testing::WorkDir Dir;
    TKermit K;
    testing::FrameParser Parser;
    std::vector<Sent> Out, Last;
    std::vector<std::string> Names;
    std::vector<int32_t> Progress;
    std::vector<std::string> Notices;
    std::vector<TFileOutcome> Outcomes;
    int Closed = 0;
};

// C-Kermit and G-Kermit send a name in capitals by default; it is stored
// in lower case, as their own receivers store it. Any other name stays.
TEST_F(ReceiveTest, NameInCommonFormIsStoredInLowerCase)
{
    K.ServerMode = true;
    Begin("MIXEDCASE.TXT");
    Feed(2, 'Z');
    // Continues the same transaction, so it takes number 3 after the 'Z'. One small letter is
    // enough to keep the name as sent.
    Feed(3, 'F', EncodeField(ToBytes("Mixed.TXT")));
    Feed(4, 'Z');
    EXPECT_EQ(Names, (std::vector<std::string>{"mixedcase.txt", "Mixed.TXT"}));
    // Capitals sort before small letters here, so the second file received is listed first.
    EXPECT_EQ(testing::WorkDir::List(Dir.Path()), (std::vector<std::string>{"Mixed.TXT", "mixedcase.txt"}));
}

// The sender's attributes: a text file is stored with LF line ends (a CR LF
// split over two packets too), a binary one as it comes, each with the
// sender's date; a file that cannot fit is refused at once through the
// acknowledgement of its attributes, and nothing of it is kept.
TEST_F(ReceiveTest, AttributesDecideLineEndsDateAndRoom)
{
    // The zone is read again once the variable is back as it was.
    struct ReadZone {
        ~ReadZone() { ::tzset(); }
    } Reread;
    const testing::ScopedEnv Utc("TZ", "UTC");
    ::tzset();
    K.ServerMode = true;
    const std::string Date = "#1" "20200506 07:08:09";
    constexpr std::int64_t May6 = 1588748889;

    Begin("notes.txt");
    Feed(2, 'A', "\"#AMJ" + Date + "1\"12");
    Feed(3, 'D', "one#M#Jtwo#M");
    Feed(4, 'D', "#Jlone#Mcr#M#J");
    Feed(5, 'Z');
    Feed(6, 'B');
    Begin("bin.dat");
    Feed(2, 'A', "\"\"B8" + Date);
    Feed(3, 'D', "a#M#Jb");
    Feed(4, 'Z');
    Feed(5, 'B');
    EXPECT_FALSE(K.FileLength) << "bin.dat told no length";
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3 Y4 Y5 Y6 Y0 Y1 Y2 Y3 Y4 Y5");
    EXPECT_EQ(testing::ReadAll("notes.txt"), ToBytes("one\ntwo\nlone\rcr\n"));
    EXPECT_EQ(testing::ReadAll("bin.dat"), ToBytes("a\r\nb"));
    for (const char *Name : {"notes.txt", "bin.dat"})
        EXPECT_EQ(files::Facts(Name).value_or(files::FileFacts{}).Modified, May6) << Name;

    Begin("huge.iso");
    Feed(2, 'A', "1" + std::string(1, static_cast<char>(32 + 19)) + "9000000000000000000");
    Feed(3, 'Z', "D");
    Feed(4, 'B');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3 Y4");
    EXPECT_EQ(ToString(Last[2].Frame.Data), "N1") << "refused for its length";
    EXPECT_EQ(K.FileLength, 9000000000000000000u);
    EXPECT_EQ(testing::WorkDir::List(Dir.Path()), (std::vector<std::string>{"bin.dat", "notes.txt"}));
}

TEST_F(ReceiveTest, TransactionStoresTheFile)
{
    K.ServerMode = true;
    Begin("hello.txt");
    Feed(2, 'D', "Hello, ");
    Feed(3, 'D', EncodeField(ToBytes("world\r\n")));
    Feed(4, 'Z');
    Feed(5, 'B');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3 Y4 Y5");
    EXPECT_EQ(Last[0].Frame.Data.size(), kSendInitSize) << "our Send-Init";
    EXPECT_EQ(testing::ReadAll("hello.txt"), ToBytes("Hello, world\r\n"));
    EXPECT_EQ(Names, std::vector<std::string>{"hello.txt"});
    EXPECT_EQ(Progress, (std::vector<int32_t>{0, 7, 14}));
    EXPECT_EQ(K.ExpectSeq, 5) << "a Break leaves it";
    EXPECT_EQ(K.RecvStream, nullptr);
    EXPECT_EQ(Closed, 0) << "the server keeps running";
}

TEST_F(ReceiveTest, RepeatedDataIsAcknowledgedAgainNotWrittenTwice)
{
    Begin("dup.txt");
    Feed(2, 'D', "abc");
    // The engine now expects 3, so a packet numbered 2 is taken for a repeat. It has to be
    // acknowledged again, or the peer would go on sending it.
    Feed(2, 'D', "abc"); // our acknowledgement was lost
    Feed(3, 'D', "def");
    Feed(4, 'Z');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y2 Y3 Y4");
    EXPECT_EQ(testing::ReadAll("dup.txt"), ToBytes("abcdef"));
    // Six bytes, not nine: the repeat is left out of the count as well as out of the file.
    EXPECT_EQ(Progress.back(), 6);
}

TEST_F(ReceiveTest, EmptyDataFieldIsAcknowledgedAndReported)
{
    Begin("e.txt");
    Feed(2, 'D', "xy");
    Feed(3, 'D');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3");
    EXPECT_EQ(K.ByteCount, 2);
    // The empty packet brings a progress report of its own with the total unchanged, hence the
    // second 2.
    EXPECT_EQ(Progress, (std::vector<int32_t>{0, 2, 2}));
    EXPECT_EQ(K.ExpectSeq, 4);
}

TEST_F(ReceiveTest, ByteCountWrapsPastItsWidth)
{
    // Two below the point of wrapping for a four-byte field: 2147483646 + 4 = 2147483650, which
    // less 2^32 is -2147483646, that is INT32_MIN + 2. No file is needed, since data is counted
    // without one.
    K.ByteCount = INT32_MAX - 1;
    Feed(0, 'D', "four");
    EXPECT_EQ(Take(), "Y0");
    EXPECT_EQ(K.ByteCount, INT32_MIN + 2);
}

TEST_F(ReceiveTest, DataWithoutAFileIsCountedAndDropped)
{
    // A fresh engine expects number 0, so this packet is accepted as new although no 'S' or 'F'
    // came before it.
    Feed(0, 'D', "lost");
    EXPECT_EQ(Take(), "Y0");
    EXPECT_EQ(K.ByteCount, 4);
    EXPECT_TRUE(testing::WorkDir::List(Dir.Path()).empty());
}

TEST_F(ReceiveTest, NewFileHeaderClosesTheUnfinishedFile)
{
    Begin("first.txt");
    Feed(2, 'D', "one");
    Feed(3, 'F', "second.txt");
    Feed(4, 'D', "two");
    Feed(5, 'Z');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3 Y4 Y5");
    EXPECT_EQ(testing::ReadAll("first.txt.part"), ToBytes("one")) << "kept as incomplete";
    EXPECT_FALSE(std::filesystem::exists("first.txt"));
    EXPECT_EQ(testing::ReadAll("second.txt"), ToBytes("two"));
    // The count starts again with the second header: 0 and 3 for "one", then 0 and 3 for "two".
    EXPECT_EQ(Progress, (std::vector<int32_t>{0, 3, 0, 3}));
}

// Received names are decoded like data: a '#' comes as "##", a control
// character as '#' and its printable form, an 8-bit byte behind the agreed
// 8th-bit prefix.
TEST_F(ReceiveTest, FileNameIsDecodedWithThePeersPrefixes)
{
    Feed(0, 'S', testing::SendInitField('&'));
    // An assertion, because without the agreed prefix the '&' characters in the name below would
    // be read as plain text and the later checks would mean nothing.
    ASSERT_EQ(K.BinQuote, '&');
    // On the wire '#' becomes "##", 0x01 becomes "#A", and 0xC3 and 0xA9 become "&C" and "&)", the
    // prefix followed by the byte less 128.
    Feed(1, 'F', EncodeField(ToBytes("#x\x01y\xc3\xa9.txt"), '&'));
    Feed(2, 'Z');
    EXPECT_EQ(Take(), "Y0 Y1 Y2");
    // Decoding gives back the control character 0x01, which is then replaced by '_' in the stored
    // name. The '#' and the two 8-bit bytes stay.
    EXPECT_EQ(Names, std::vector<std::string>{"#x_y\xc3\xa9.txt"});
    EXPECT_TRUE(std::filesystem::exists("#x_y\xc3\xa9.txt"));
}

// With repeat counts agreed, a 1000-byte field stands for far more than the
// 2048-byte decode buffer; every byte reaches the file, in order.
TEST_F(ReceiveTest, RepeatCountsBeyondTheDecodeBufferAllReachTheFile)
{
    // Set before the 'S' is fed, since the two sides agree on repeat counts during that exchange
    // and both must name the same prefix.
    K.LocalParams.RepeatPrefix = '~';
    Bytes Init = testing::SendInitField();
    // The ninth field of a Send-Init holds the sender's repeat prefix.
    Init[8] = '~';
    Feed(0, 'S', Init);
    ASSERT_TRUE(K.RepeatOn);
    Feed(1, 'F', "runs.bin");
    Bytes Field, Expected;
    // 333 groups of three characters make 999, and the '!' added after the loop fills the field to
    // 1000. Decoded, that is 333 * 94 + 1 = 31303 bytes. The letter changes with each group, so
    // runs written out of order would show.
    for (int I = 0; I < 333; ++I) {
        const auto B = static_cast<uint8_t>('a' + I % 26);
        // The first '~' is the prefix and the second is the count, 126 - 32 = 94, the largest a
        // printable character can carry.
        Field.insert(Field.end(), {'~', '~', B}); // 94 times B
        Expected.insert(Expected.end(), 94, B);
    }
    // A single byte after the last run shows that the tail of the field is written once the buffer
    // has been emptied many times.
    Field.push_back('!');
    Expected.push_back('!');
    ASSERT_EQ(Field.size(), 1000u);
    Feed(2, 'D', Field);
    Feed(3, 'Z');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3");
    EXPECT_EQ(testing::ReadAll("runs.bin"), Expected);
    EXPECT_EQ(K.ByteCount, static_cast<int32_t>(Expected.size()));
}

TEST_F(ReceiveTest, BreakEndsTheTransferOnlyOutsideServerMode)
{
    for (bool Server : {true, false}) {
        SCOPED_TRACE(Server ? "server" : "sending side");
        // A new engine for each round, as the Break stops the one outside ServerMode for good. The
        // fixture's K would also count its closings in the shared Closed.
        TKermit Fresh;
        testing::FrameParser P;
        std::string Frames;
        Fresh.SetFrameWriter([&](const uint8_t *F, uint16_t N) {
            for (auto &Fr : P.Feed(F, N))
                Frames += Fr.Type + std::to_string(Fr.Seq);
        });
        int FreshClosed = 0;
        Fresh.OnClose = [&](TKermit *) { ++FreshClosed; };
        Fresh.ServerMode = Server;
        // Matches the Break's number, so the packet is the expected one and not a repeat.
        Fresh.ExpectSeq = 7;
        const Bytes B = MakeFrame(7, 'B', {});
        Fresh.QueueChunk(B.data(), static_cast<uint16_t>(B.size()));
        EXPECT_EQ(Frames, "Y7") << "acknowledged, and in ServerMode no Break of ours follows";
        EXPECT_EQ(Fresh.Aborted, !Server);
        EXPECT_EQ(FreshClosed, Server ? 0 : 1);
        // The server goes back to waiting for packets, while the other side ends in the stopped
        // state.
        EXPECT_EQ(Fresh.State, Server ? KS::ksAck : KS::ksStopped);
        EXPECT_EQ(Fresh.ExpectSeq, 7);
    }
}

struct GenericCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char *Name;
    bool ServerMode;
    std::string Command;
    std::string Frames;
    std::string FirstData;
    // True where the engine is expected to stop: OnClose is called once and Aborted is set.
    bool Closes;
};
// Shown by its name in test output.
void PrintTo(const GenericCase &C, std::ostream *Os) { *Os << C.Name; }


// ReceiveTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class GenericTest : public ReceiveTest, public ::testing::WithParamInterface<GenericCase> {};

TEST_P(GenericTest, Answers)
{
    const GenericCase &C = GetParam();
    K.ServerMode = C.ServerMode;
    K.ExpectSeq = 9;
    const uint32_t Start = Clock.TickCount();
    Feed(42, 'G', C.Command);
    EXPECT_EQ(Take(), C.Frames);
    ASSERT_FALSE(Last.empty());
    EXPECT_EQ(ToString(Last[0].Frame.Data), C.FirstData);
    for (size_t I = 1; I < Last.size(); ++I)
        EXPECT_TRUE(Last[I].Frame.Data.empty());
    EXPECT_EQ(Closed, C.Closes ? 1 : 0);
    EXPECT_EQ(K.Aborted, C.Closes);
    EXPECT_EQ(K.PeerEnded, C.Closes) << "FINISH and BYE alike are the client's normal end";
    if (C.Closes) {
        EXPECT_GE(Last[1].At - Last[0].At, 1000u) << "the two acknowledgements a second apart";
        EXPECT_LT(Last[1].At - Last[0].At, 2000u);
    } else {
        EXPECT_EQ(Clock.TickCount(), Start) << "no pause";
    }
    EXPECT_EQ(K.ExpectSeq, 9);
}

// Finish and bye close the engine in ServerMode alone; a sending side says goodbye once and
// carries on. In "C##sub" the "##" decodes to one '#', the length character for three letters (35
// - 32). "XF" shows that the command letter counts in first place and nowhere else.
INSTANTIATE_TEST_SUITE_P(
    Commands, GenericTest,
    ::testing::Values(GenericCase{"finish_in_server_mode", true, "F", "Y42 Y42 B9", "Kermit: Goodbye!", true},
                      GenericCase{"finish_while_sending", false, "F", "Y42", "Kermit: Goodbye!", false},
                      GenericCase{"bye_in_server_mode", true, "L", "Y42 Y42 B9", "Kermit: Goodbye!", true},
                      GenericCase{"bye_while_sending", false, "L", "Y42", "Kermit: Goodbye!", false},
                      GenericCase{"remote_cd", true, "C##sub", "E42", "REMOTE CD: not supported by this server", false},
                      GenericCase{"remote_space", true, "U", "E42", "REMOTE SPACE: not supported by this server", false},
                      GenericCase{"remote_pwd", true, "A", "E42", "REMOTE PWD: not supported by this server", false},
                      GenericCase{"directory_while_sending", false, "D", "E42",
                                  "REMOTE DIRECTORY: not supported by this server", false},
                      GenericCase{"no_command", true, "", "E42", "This server command: not supported by this server", false},
                      GenericCase{"finish_letter_not_first", true, "XF", "E42",
                                  "This server command: not supported by this server", false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// REMOTE HOST and REMOTE KERMIT come numbered 0 whatever the server expects;
// a server refuses them at once, a sending side leaves them unanswered.
TEST_F(ReceiveTest, HostAndKermitCommandsAreRefusedAtOnce)
{
    const std::pair<char, const char *> Rows[] = {{'C', "REMOTE HOST: not supported by this server"},
                                                  {'K', "REMOTE KERMIT: not supported by this server"}};
    for (const auto &[Type, Text] : Rows) {
        SCOPED_TRACE(Type);
        K.ServerMode = true;
        // Far from the 0 these packets carry, so an answer shows that the number was not compared
        // with the expected one.
        K.ExpectSeq = 9;
        Feed(0, Type, "ls -l");
        EXPECT_EQ(Take(), "E0");
        EXPECT_EQ(ToString(Last[0].Frame.Data), Text);
        K.ServerMode = false;
        Feed(0, Type, "ls -l");
        EXPECT_EQ(Take(), "");
    }
}

TEST_F(ReceiveTest, AfterFinishNothingMoreIsHandled)
{
    K.ServerMode = true;
    Feed(0, 'G', "F");
    // Drops the goodbye frames, so the next Take shows just what the late transaction brought.
    Take();
    Begin("late.txt");
    EXPECT_EQ(Take(), "");
    EXPECT_FALSE(std::filesystem::exists("late.txt"));
}

// --- the File Already Exists question ---------------------------------------

struct OverwriteCase {
    const char *Name;
    // When false, no factory is installed and Overwrite and Typed have no effect; the engine must
    // decide by itself.
    bool HasQuestion;
    bool Overwrite;
    std::string Typed;
    std::string StoredAs;
    bool TypedExists; // the typed name is taken too, and replaced
    std::string OldAt; // where the old file is afterwards; empty: replaced
};
// Shown by its name in test output.
void PrintTo(const OverwriteCase &C, std::ostream *Os) { *Os << C.Name; }


class OverwriteTest : public ReceiveTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteTest, StoresWhereTheAnswerSays)
{
    const OverwriteCase &C = GetParam();
    testing::WriteAll("taken.txt", ToBytes("old contents"));
    if (C.TypedExists)
        testing::WriteAll(C.Typed, ToBytes("also old"));
    Answer A;
    A.Overwrite = C.Overwrite;
    A.Typed = C.Typed;
    if (C.HasQuestion)
        UseQuestion(A);
    // The folder part of the received name is dropped: the question is asked about "taken.txt",
    // and no "dir" is needed.
    Begin("dir/taken.txt");
    Feed(2, 'D', "new");
    Feed(3, 'Z');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3");
    EXPECT_EQ(A.Asked, C.HasQuestion ? 1 : 0) << "asked once, whatever the typed name";
    if (C.HasQuestion) {
        EXPECT_EQ(A.FileName, "taken.txt");
        EXPECT_EQ(A.NewName, "taken.txt");
    }
    EXPECT_EQ(testing::ReadAll(C.StoredAs), ToBytes("new"));
    if (!C.OldAt.empty()) {
        EXPECT_EQ(testing::ReadAll(C.OldAt), ToBytes("old contents"));
    }
    // OnFileName reports the name the file is stored under, after the answer, not the name the
    // peer sent.
    EXPECT_EQ(Names, std::vector<std::string>{C.StoredAs});
    EXPECT_FALSE(K.InDialog);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteTest,
    ::testing::Values(OverwriteCase{"overwrite", true, true, "", "taken.txt", false, ""},
                      OverwriteCase{"save_as_typed_name", true, false, "other.txt", "other.txt", false, "taken.txt"},
                      OverwriteCase{"save_as_taken_name_replaces_it", true, false, "also.txt", "also.txt", true,
                                    "taken.txt"},
                      OverwriteCase{"save_as_empty_name", true, false, "", "taken.txt.~1~", false, "taken.txt"},
                      OverwriteCase{"no_question_stores_beside_the_old_file", false, true, "", "taken.txt.~1~",
                                    false, "taken.txt"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// What a taken name gets, chosen beforehand or answered: the old file is
// touched only where the user said so, and a skipped file leaves nothing
// (its attributes refused with "N", its data acknowledged with "X", the
// sender's request to stop the file).
struct CollisionCase {
    const char *Name;
    TCollision Collision;
    std::optional<TCollision> Answered; // a question is there and answers this
    std::string NewAt;                  // empty: the new file is stored nowhere
    std::string OldAt;                  // empty: replaced
};
void PrintTo(const CollisionCase &C, std::ostream *Os) { *Os << C.Name; }

class CollisionTest : public ReceiveTest, public ::testing::WithParamInterface<CollisionCase> {};

TEST_P(CollisionTest, TheOldFileIsTouchedOnlyAsChosen)
{
    const CollisionCase &C = GetParam();
    testing::WriteAll("taken.txt", ToBytes("old contents"));
    Answer A;
    A.Choice = C.Answered;
    if (C.Answered)
        UseQuestion(A);
    K.Collision = C.Collision;
    Begin("taken.txt");
    Feed(2, 'A', "!#123");
    Feed(3, 'D', "new");
    Feed(4, 'Z');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3 Y4");
    const bool Skipped = C.NewAt.empty();
    EXPECT_EQ(ToString(Last[2].Frame.Data), Skipped ? "N" : "");
    EXPECT_EQ(ToString(Last[3].Frame.Data), Skipped ? "X" : "");
    EXPECT_EQ(A.Asked, C.Collision == TCollision::Ask && C.Answered ? 1 : 0);
    if (!Skipped) {
        EXPECT_EQ(testing::ReadAll(C.NewAt), ToBytes("new"));
    }
    if (!C.OldAt.empty()) {
        EXPECT_EQ(testing::ReadAll(C.OldAt), ToBytes("old contents"));
    }
    std::vector<std::string> Expected{"taken.txt"};
    if (C.NewAt != "taken.txt" && !Skipped)
        Expected.push_back(C.NewAt);
    if (C.OldAt != "taken.txt" && !C.OldAt.empty())
        Expected.push_back(C.OldAt);
    EXPECT_EQ(testing::WorkDir::List(Dir.Path()), Expected);
    EXPECT_EQ(K.StoredAs, Skipped ? "" : C.NewAt);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, CollisionTest,
    ::testing::Values(
        CollisionCase{"nobody_to_ask_saves_as_a_free_name", TCollision::Ask, std::nullopt, "taken.txt.~1~",
                      "taken.txt"},
        CollisionCase{"rename", TCollision::Rename, TCollision::Overwrite, "taken.txt.~1~", "taken.txt"},
        CollisionCase{"backup", TCollision::Backup, std::nullopt, "taken.txt", "taken.txt.~1~"},
        CollisionCase{"overwrite", TCollision::Overwrite, std::nullopt, "taken.txt", ""},
        CollisionCase{"skip", TCollision::Skip, std::nullopt, "", "taken.txt"},
        CollisionCase{"asked_and_skipped", TCollision::Ask, TCollision::Skip, "", "taken.txt"},
        CollisionCase{"asked_and_unanswered", TCollision::Ask, TCollision::Rename, "taken.txt.~1~", "taken.txt"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A name with a leading '.' would make a hidden file (.bashrc, .profile):
// stored with the dot made '_' and said so, unless hidden names are allowed;
// the hidden file of that name stays as it was either way unless chosen.
struct HiddenCase {
    const char *Name;
    std::string Sent;
    bool Allowed;
    std::string StoredAs;
};
void PrintTo(const HiddenCase &C, std::ostream *Os) { *Os << C.Name; }

class HiddenNameTest : public ReceiveTest, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenNameTest, StoredVisibleUnlessAllowed)
{
    const HiddenCase &C = GetParam();
    testing::WriteAll(".bashrc", ToBytes("the user's own"));
    K.AllowHidden = C.Allowed;
    K.ServerMode = true;
    Begin(C.Sent);
    Feed(2, 'D', "echo owned");
    Feed(3, 'Z');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3");
    EXPECT_EQ(testing::ReadAll(".bashrc"), ToBytes("the user's own"));
    EXPECT_EQ(testing::ReadAll(C.StoredAs), ToBytes("echo owned"));
    EXPECT_EQ(Names, std::vector<std::string>{C.StoredAs});
    const std::string Visible = files::FileNamePart(C.Sent);
    if (!C.Allowed) {
        ASSERT_FALSE(Notices.empty());
        EXPECT_EQ(Notices.front(), Visible + ": a hidden name, stored as " + C.StoredAs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, HiddenNameTest,
    ::testing::Values(HiddenCase{"dotfile", ".bashrc", false, "_bashrc"},
                      HiddenCase{"dotfile_with_a_directory", "home/.profile", false, "_profile"},
                      HiddenCase{"two_dots", "..x", false, "_.x"},
                      HiddenCase{"allowed_takes_a_free_name", ".bashrc", true, ".bashrc.~1~"},
                      HiddenCase{"allowed_new_name", ".profile", true, ".profile"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The open log, the line's lock file and the device are never a received
// file's name, whatever the user chose for a taken name, and whether they
// exist yet or not.
TEST_F(ReceiveTest, TheLogTheLockAndTheDeviceAreNeverTaken)
{
    K.ServerMode = true;
    K.Collision = TCollision::Overwrite;
    testing::WriteAll("transfers.log", ToBytes("log line\n"));
    K.ProtectedNames = {(Dir.Path() / "transfers.log").string(), "./LCK..ttyUSB0", Dir.Path() / "line"};
    const char *Sent[] = {"transfers.log", "LCK..ttyUSB0", "line"};
    uint8_t Seq = 0;
    Feed(Seq++, 'S', testing::SendInitField());
    for (const char *Name : Sent) {
        Feed(Seq++, 'F', EncodeField(ToBytes(Name)));
        Feed(Seq++, 'D', "peer's");
        Feed(Seq++, 'Z');
    }
    EXPECT_EQ(testing::ReadAll("transfers.log"), ToBytes("log line\n"));
    EXPECT_EQ(testing::WorkDir::List(Dir.Path()),
              (std::vector<std::string>{"LCK..ttyUSB0.~1~", "line.~1~", "transfers.log", "transfers.log.~1~"}));
    EXPECT_EQ(Names, (std::vector<std::string>{"transfers.log.~1~", "LCK..ttyUSB0.~1~", "line.~1~"}));
}

// A peer that sends header after header, or one name over and over, fills
// the folder no further than a bound: a file that ends holding no data
// leaves nothing, and when NAME.~1~ to NAME.~1000~ are all taken the file is
// refused with an 'E' that says why (at its header where the free name is
// looked for then, at its end where the old file was to move there).
TEST_F(ReceiveTest, AFloodOfHeadersLeavesNothing)
{
    K.ServerMode = true;
    Feed(0, 'S', testing::SendInitField());
    for (int I = 1; I <= 300; ++I)
        Feed(static_cast<uint8_t>(I % 64), 'F', EncodeField(ToBytes("f" + std::to_string(I))));
    Feed(301 % 64, 'B');
    EXPECT_EQ(testing::WorkDir::List(Dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(Notices.back(), "f300 incomplete (the transaction ended without its end of file), nothing kept: it "
                              "held no data");
}

struct FullCase {
    const char *Name;
    TCollision Collision;
    char RefusedAt; // the packet answered with 'E'
};
void PrintTo(const FullCase &C, std::ostream *Os) { *Os << C.Name; }

class NoFreeNameTest : public ReceiveTest, public ::testing::WithParamInterface<FullCase> {};

TEST_P(NoFreeNameTest, IsRefusedWithAReason)
{
    const FullCase &C = GetParam();
    K.Collision = C.Collision;
    testing::WriteAll("taken.txt", ToBytes("old"));
    for (unsigned N = 1; N <= files::kMaxFreeNameTries; ++N)
        testing::WriteAll("taken.txt.~" + std::to_string(N) + "~", {});
    Begin("taken.txt");
    if (C.RefusedAt == 'F') {
        EXPECT_EQ(Take(), "Y0 E1");
    } else {
        Feed(2, 'D', "new");
        EXPECT_THROW(Feed(3, 'Z'), files::FileError);
        EXPECT_EQ(Take(), "Y0 Y1 Y2 E3");
    }
    EXPECT_EQ(ToString(Last.back().Frame.Data),
              "taken.txt: no free name: taken.txt.~1~ to taken.txt.~1000~ are all taken");
    EXPECT_EQ(testing::ReadAll("taken.txt"), ToBytes("old"));
    EXPECT_FALSE(std::filesystem::exists("taken.txt.~1001~"));
}

INSTANTIATE_TEST_SUITE_P(Bounds, NoFreeNameTest,
                         ::testing::Values(FullCase{"save_as", TCollision::Rename, 'F'},
                                           FullCase{"backup", TCollision::Backup, 'Z'}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A sticky shared inbox (mode 1777, as /tmp) where another user's file
// stands under the incoming name: this user may neither replace nor move it,
// so whatever was chosen the received file goes under a free name and the
// other user's file stays as it was. Run as the user nobody, in a child.
class StickyInboxTest;
struct StickyCase {
    const char *Name;
    std::function<void(StickyInboxTest &T)> Receive; // run as nobody, in the inbox
};
void PrintTo(const StickyCase &C, std::ostream *Os) { *Os << C.Name; }

class StickyInboxTest : public ReceiveTest, public ::testing::WithParamInterface<StickyCase> {
public:
    using ReceiveTest::Feed;
    void ReceiveWith(TCollision Collision)
    {
        K.Collision = Collision;
        Begin("taken.txt");
        Feed(2, 'D', "new");
        Feed(3, 'Z');
    }
    static void CompleteAs(files::ExistingFile Existing)
    {
        files::ReceivedFile F("taken.txt");
        F.Write("new", 3);
        F.Complete(Existing);
    }
};

constexpr uid_t kNobody = 65534;

TEST_P(StickyInboxTest, AnotherUsersFileStaysAndTheNewOneGoesBeside)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    const fs::path Inbox = Dir.Parent() / "inbox";
    fs::create_directory(Inbox);
    fs::permissions(Dir.Parent(), fs::perms(0755));
    fs::permissions(Inbox, fs::perms(01777));
    testing::WriteAll(Inbox / "taken.txt", ToBytes("root's own"));
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        int Code = 1;
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
            ::chdir(Inbox.c_str()) == 0) {
            try {
                GetParam().Receive(*this);
                Code = 0;
            } catch (...) {
                Code = 2;
            }
        }
        std::_Exit(Code);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    EXPECT_EQ(testing::ReadAll(Inbox / "taken.txt"), ToBytes("root's own"));
    EXPECT_EQ(testing::ReadAll(Inbox / "taken.txt.~1~"), ToBytes("new"));
    EXPECT_EQ(testing::WorkDir::List(Inbox), (std::vector<std::string>{"taken.txt", "taken.txt.~1~"}));
}

INSTANTIATE_TEST_SUITE_P(
    Shared, StickyInboxTest,
    ::testing::Values(
        StickyCase{"overwrite", [](StickyInboxTest &T) { T.ReceiveWith(TCollision::Overwrite); }},
        StickyCase{"backup", [](StickyInboxTest &T) { T.ReceiveWith(TCollision::Backup); }},
        StickyCase{"rename", [](StickyInboxTest &T) { T.ReceiveWith(TCollision::Rename); }},
        // The name taken only after the header: the rename itself is refused.
        StickyCase{"replace_refused_at_the_end",
                   [](StickyInboxTest &) { StickyInboxTest::CompleteAs(files::ExistingFile::Replace); }},
        StickyCase{"move_aside_refused_at_the_end",
                   [](StickyInboxTest &) { StickyInboxTest::CompleteAs(files::ExistingFile::KeepOld); }}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// While the question is open, nothing of the transfer moves: the peer's
// repeated 'F', a new 'S', an old 'D' and a request get no answer at all.
TEST_F(ReceiveTest, WhileTheQuestionIsOpenNothingIsAnswered)
{
    K.ServerMode = true;
    // Has to exist, so that the silence after the 'R' below cannot be put down to a missing file.
    testing::WriteAll("served.txt", ToBytes("x"));
    testing::WriteAll("taken.txt", {});
    Answer A;
    // A value no frame list can have, so the check for "" fails if the question never opened.
    std::string DuringDialog = "unset";
    A.WhileOpen = [&] {
        EXPECT_TRUE(K.InDialog);
        // Removes the acknowledgement of the 'S' in Begin, which leaves DuringDialog with answers
        // to the four packets below and nothing else.
        Take();
        Feed(1, 'F', "taken.txt");
        Feed(0, 'S', testing::SendInitField());
        // Number 0 is behind the expected 1, so outside the dialog this would count as a repeat
        // and be acknowledged.
        Feed(0, 'D', "old");
        Feed(0, 'R', "served.txt");
        DuringDialog = Take();
    };
    UseQuestion(A);
    Begin("taken.txt");
    EXPECT_EQ(DuringDialog, "");
    EXPECT_EQ(A.Asked, 1);
    EXPECT_EQ(Take(), "Y1") << "answered once the question is";
    EXPECT_EQ(K.ExpectSeq, 2);
    EXPECT_FALSE(K.InDialog);
}

TEST_F(ReceiveTest, FinishWhileTheQuestionIsOpenCreatesNothing)
{
    K.ServerMode = true;
    testing::WriteAll("taken.txt", ToBytes("old"));
    Answer A;
    A.Overwrite = true;
    // The engine is stopped from within its own handling of the 'F'. When ShowModal returns, that
    // handler must notice this before it acts on the "Overwrite" answer.
    A.WhileOpen = [&] { Feed(0, 'G', "F"); };
    UseQuestion(A);
    Begin("taken.txt");
    // One Y0 for the 'S', two for the finish request numbered 0, and the Break with 1, the number
    // the engine was expecting.
    EXPECT_EQ(Take(), "Y0 Y0 Y0 B1") << "the Send-Init, the goodbye, no acknowledgement of the 'F'";
    EXPECT_EQ(testing::ReadAll("taken.txt"), ToBytes("old"));
    EXPECT_EQ(K.RecvStream, nullptr);
    EXPECT_FALSE(K.InDialog);
}

// --- hostile and unlucky ends, against the server ---------------------------

// Hidden files the engine left in the folder (its unfinished ones).
std::vector<std::string> HiddenFiles()
{
    std::vector<std::string> Hidden;
    // Looks at the current folder, which is where the engine's relative names lead as well.
    for (const std::string &Name : testing::WorkDir::List("."))
        if (Name[0] == '.')
            Hidden.push_back(Name);
    return Hidden;
}

// Someone who can write into the receiving folder plants a link (or had
// made a hard link) where the received file is going, at the moment given
// by the row; the file outside must never change, and the received file
// must end up a plain file of its own under the name.
struct PlantCase {
    const char *Name = "";
    bool Person = false;   // a person answers "Overwrite" to the question
    bool Existing = false; // taken.txt is a regular file before the 'F'
    std::function<void(const fs::path &Outside)> Before = {}, WhileAsked = {}, AfterHeader = {};
    std::string OldAt = {}; // where what stood at the name is kept; empty: replaced
    TCollision Collision = TCollision::Ask;
    std::string StoredAs = "taken.txt";
};
void PrintTo(const PlantCase &C, std::ostream *Os) { *Os << C.Name; }

class PlantTest : public ReceiveTest, public ::testing::WithParamInterface<PlantCase> {};

// The old entry goes first because create_symlink fails if the name exists. fs::remove deletes a
// link itself, not its target, and an absent name is no error.
void LinkTo(const fs::path &Target, const std::string &At)
{
    fs::remove(At);
    fs::create_symlink(Target, At);
}

TEST_P(PlantTest, NothingIsWrittenThroughALink)
{
    const PlantCase &C = GetParam();
    K.ServerMode = true;
    const fs::path Outside = Dir.Parent() / "outside.txt";
    testing::WriteAll(Outside, ToBytes("root's own"));
    if (C.Existing)
        testing::WriteAll("taken.txt", ToBytes("old contents"));
    if (C.Before)
        C.Before(Outside);
    Answer A;
    A.Overwrite = true;
    A.WhileOpen = [&] {
        if (C.WhileAsked)
            C.WhileAsked(Outside);
    };
    if (C.Person)
        UseQuestion(A);
    K.Collision = C.Collision;
    Begin("taken.txt");
    if (C.AfterHeader)
        C.AfterHeader(Outside);
    Feed(2, 'D', "new");
    Feed(3, 'Z');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3");
    EXPECT_EQ(testing::ReadAll(Outside), ToBytes("root's own"));
    EXPECT_FALSE(fs::is_symlink(C.StoredAs));
    EXPECT_EQ(testing::ReadAll(C.StoredAs), ToBytes("new"));
    EXPECT_EQ(fs::hard_link_count(C.StoredAs), 1u);
    if (!C.OldAt.empty()) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(C.OldAt)));
    }
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
}

const auto PlantLink = [](const fs::path &Out) { LinkTo(Out, "taken.txt"); };
const auto PlantHardLink = [](const fs::path &Out) { fs::create_hard_link(Out, "taken.txt"); };
const auto PlantDangling = [](const fs::path &Out) { LinkTo(Out.parent_path() / "made.txt", "taken.txt"); };
const auto PlantAtFirstFree = [](const fs::path &Out) { LinkTo(Out, "taken.txt.~1~"); };

INSTANTIATE_TEST_SUITE_P(
    Hostile, PlantTest,
    ::testing::Values(
        PlantCase{.Name = "link_planted_while_the_question_is_open", .Person = true, .Existing = true,
                  .WhileAsked = PlantLink},
        PlantCase{.Name = "link_planted_before_the_end_of_file_stays", .AfterHeader = PlantLink,
                  .OldAt = "taken.txt", .StoredAs = "taken.txt.~1~"},
        PlantCase{.Name = "link_planted_before_the_end_of_file_backup", .AfterHeader = PlantLink,
                  .OldAt = "taken.txt.~1~", .Collision = TCollision::Backup},
        PlantCase{.Name = "hard_link_overwritten", .Person = true, .Before = PlantHardLink},
        PlantCase{.Name = "hard_link_stays", .Before = PlantHardLink, .OldAt = "taken.txt", .StoredAs = "taken.txt.~1~"},
        PlantCase{.Name = "hard_link_kept_by_backup", .Before = PlantHardLink, .OldAt = "taken.txt.~1~",
                  .Collision = TCollision::Backup},
        PlantCase{.Name = "dangling_link_at_the_name", .Before = PlantDangling, .OldAt = "taken.txt",
                  .StoredAs = "taken.txt.~1~"},
        PlantCase{.Name = "dangling_link_at_the_name_backup", .Before = PlantDangling, .OldAt = "taken.txt.~1~",
                  .Collision = TCollision::Backup},
        PlantCase{.Name = "link_at_the_first_free_name", .Existing = true, .Before = PlantAtFirstFree,
                  .OldAt = "taken.txt", .StoredAs = "taken.txt.~2~"},
        PlantCase{.Name = "link_at_the_first_backup_name", .Existing = true, .Before = PlantAtFirstFree,
                  .OldAt = "taken.txt.~2~", .Collision = TCollision::Backup}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(ReceiveTest, NothingIsCreatedOutsideThroughAPlantedLink)
{
    K.ServerMode = true;
    Begin("taken.txt");
    LinkTo(Dir.Parent() / "made.txt", "taken.txt");
    Feed(2, 'D', "new");
    Feed(3, 'Z');
    EXPECT_FALSE(fs::exists(Dir.Parent() / "made.txt"));
    EXPECT_TRUE(fs::is_symlink("taken.txt")) << "left as it is";
    EXPECT_EQ(testing::ReadAll("taken.txt.~1~"), ToBytes("new"));
    EXPECT_EQ(Notices, std::vector<std::string>{"taken.txt existed: stored the new file as taken.txt.~1~"});
}

// A directory under the name is neither moved aside nor asked about: the
// file goes beside it.
TEST_F(ReceiveTest, DirectoryAtTheNameStaysAndTheFileGoesBeside)
{
    fs::create_directory("taken.txt");
    Answer A;
    UseQuestion(A);
    Begin("taken.txt");
    Feed(2, 'D', "new");
    Feed(3, 'Z');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3");
    // Overwriting a directory is no choice to offer, so the question stays closed although one is
    // installed.
    EXPECT_EQ(A.Asked, 0);
    EXPECT_TRUE(fs::is_directory("taken.txt"));
    EXPECT_EQ(testing::ReadAll("taken.txt.~1~"), ToBytes("new"));
    EXPECT_EQ(Names, std::vector<std::string>{"taken.txt.~1~"});
}

// Every way a file can end before its 'Z': the whole file received before
// keeps its name, and the part received now is kept as NAME.part.
class IncompleteTest;
// End takes the fixture itself, which is why the class is declared ahead of this struct and
// defined after it.
struct IncompleteCase {
    const char *Name;
    std::function<void(IncompleteTest &T)> End;
    // The words expected in brackets in the notice, different for each way of ending.
    std::string Why;
};
void PrintTo(const IncompleteCase &C, std::ostream *Os) { *Os << C.Name; }

// The table's lambdas are not members of the fixture, so the protected Feed and K have to be
// opened to them here.
class IncompleteTest : public ReceiveTest, public ::testing::WithParamInterface<IncompleteCase> {
public:
    using ReceiveTest::Feed;
    TKermit &Engine() { return K; }
};

TEST_P(IncompleteTest, NeverTakesTheNameOfAWholeFile)
{
    const IncompleteCase &C = GetParam();
    K.ServerMode = true;
    testing::WriteAll("f.txt", ToBytes("the whole old file"));
    // With "f.txt.part" taken too, the partial file must find a free name of its own instead of
    // replacing someone's file.
    testing::WriteAll("f.txt.part", ToBytes("someone's own"));
    Begin("f.txt");
    Feed(2, 'D', "partial");
    C.End(*this);
    // The old file has not even been moved aside: that waits for the 'Z', which never comes for
    // this file.
    EXPECT_EQ(testing::ReadAll("f.txt"), ToBytes("the whole old file"));
    EXPECT_EQ(testing::ReadAll("f.txt.part"), ToBytes("someone's own"));
    EXPECT_EQ(testing::ReadAll("f.txt.part.~1~"), ToBytes("partial"));
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
    EXPECT_EQ(K.RecvStream, nullptr);
    ASSERT_FALSE(Notices.empty());
    EXPECT_EQ(Notices[0], "f.txt incomplete (" + C.Why + "), kept as f.txt.part.~1~");
}

// The row with a second header also sends the 'Z' for g.txt; otherwise g.txt would itself be
// unfinished and fail the checks on hidden files and on the open stream.
INSTANTIATE_TEST_SUITE_P(
    Ends, IncompleteTest,
    ::testing::Values(
        IncompleteCase{"peer_error", [](IncompleteTest &T) { T.Feed(3, 'E', "cancelled"); }, "the sender stopped"},
        IncompleteCase{"discard_request", [](IncompleteTest &T) { T.Feed(3, 'Z', "D"); }, "the sender discarded it"},
        IncompleteCase{"abort", [](IncompleteTest &T) { T.Engine().Abort(); }, "the transfer was stopped"},
        IncompleteCase{"next_file_header",
                       [](IncompleteTest &T) {
                           T.Feed(3, 'F', "g.txt");
                           T.Feed(4, 'Z');
                       },
                       "another file began"},
        IncompleteCase{"break_without_end_of_file", [](IncompleteTest &T) { T.Feed(3, 'B'); },
                       "the transaction ended without its end of file"},
        IncompleteCase{"new_send_init", [](IncompleteTest &T) { T.Feed(0, 'S', testing::SendInitField()); },
                       "the sender started again"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Each received file's end is told once, as it stands on the disk: its name
// on the line, where it is kept (the final name, NAME.part, or nowhere),
// the bytes stored (a text file's with the line ends it has on the disk)
// and why it is not done. Nothing more is told of a file refused before its
// data, whatever the sender goes on to send of it.
TEST_F(ReceiveTest, EachFileEndIsToldOnceAsItStandsOnTheDisk)
{
    using R = TFileResult;
    const std::string HugeLength = "1" + std::string(1, static_cast<char>(32 + 19)) + "9000000000000000000";
    const struct Row {
        const char *Name;
        std::function<void()> Run;
        std::vector<TFileOutcome> Told; // Reason: what it starts with
        const char *OnDisk;             // the name the file is kept under, or none
    } Rows[] = {
        {"binary_done",
         [&] {
             Begin("a.bin");
             Feed(2, 'D', "a#M#Jb");
             Feed(3, 'Z');
         },
         {{TFileDirection::Received, "a.bin", "a.bin", 4, R::Done, ""}}, "a.bin"},
        {"text_counted_as_stored",
         [&] {
             Begin("NOTES.TXT");
             Feed(2, 'A', "\"#AMJ");
             Feed(3, 'D', "one#M#Jtwo#M#J");
             Feed(4, 'Z');
         },
         {{TFileDirection::Received, "NOTES.TXT", "notes.txt", 8, R::Done, ""}}, "notes.txt"},
        {"refused_for_room_and_bytes_after_it",
         [&] {
             Begin("huge.iso");
             Feed(2, 'A', HugeLength);
             Feed(3, 'D', "sent all the same");
             Feed(4, 'Z');
         },
         {{TFileDirection::Received, "huge.iso", "", 0, R::Refused, "9000000000000000000 bytes do not fit"}},
         nullptr},
        {"discarded_by_the_sender",
         [&] {
             Begin("d.bin");
             Feed(2, 'D', "part");
             Feed(3, 'Z', "D");
         },
         {{TFileDirection::Received, "d.bin", "d.bin.part", 4, R::Discarded, "the sender discarded it"}},
         "d.bin.part"},
        {"peer_error",
         [&] {
             Begin("e.bin");
             Feed(2, 'D', "part");
             Feed(3, 'E', "cancelled");
         },
         {{TFileDirection::Received, "e.bin", "e.bin.part", 4, R::Failed, "the peer stopped: cancelled"}},
         "e.bin.part"},
        {"abort",
         [&] {
             Begin("s.bin");
             Feed(2, 'D', "part");
             K.Abort();
         },
         {{TFileDirection::Received, "s.bin", "s.bin.part", 4, R::Stopped, "the transfer was stopped"}},
         "s.bin.part"},
        {"given_up_at_once",
         [&] {
             Begin("g.bin");
             Feed(2, 'D', "part");
             K.GiveUpReceiving("no answer from the peer for 60 s");
             Feed(3, 'D', "late");
             Feed(4, 'Z');
         },
         {{TFileDirection::Received, "g.bin", "g.bin.part", 4, R::Failed, "no answer from the peer for 60 s"}},
         "g.bin.part"},
    };
    for (const Row &Case : Rows) {
        SCOPED_TRACE(Case.Name);
        K.Aborted = false;
        K.ServerMode = true;
        Outcomes.clear();
        Case.Run();
        ASSERT_EQ(Outcomes.size(), Case.Told.size());
        for (std::size_t I = 0; I < Outcomes.size(); ++I) {
            TFileOutcome Got = Outcomes[I];
            const TFileOutcome &Want = Case.Told[I];
            EXPECT_EQ(Got.Reason.rfind(Want.Reason, 0), 0u) << Got.Reason;
            Got.Reason = Want.Reason;
            EXPECT_EQ(Got, Want);
            if (Case.OnDisk != nullptr) {
                EXPECT_EQ(std::filesystem::file_size(Case.OnDisk), Want.Bytes);
            }
        }
        Feed(9, 'B');
    }
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
}

// --- files that cannot be created or written --------------------------------

TEST_F(ReceiveTest, CreationFailureIsRetriedOnTheRepeatedHeader)
{
    testing::WriteAll("taken.txt", {});
    Answer A;
    A.Overwrite = false;
    // The folder does not exist yet, so creating the file fails until the test makes it.
    A.Typed = "nodir/x.txt";
    UseQuestion(A);
    // Fed apart from the 'F', since the next packet alone is expected to throw and Begin would
    // hide which of the two did.
    Feed(0, 'S', testing::SendInitField());
    EXPECT_THROW(Feed(1, 'F', "taken.txt"), files::FileError);
    EXPECT_EQ(Take(), "Y0") << "no acknowledgement: the peer repeats the 'F'";
    // The number stays at 1, so the peer's repeated 'F' is handled as a new packet and creation is
    // tried again.
    EXPECT_EQ(K.ExpectSeq, 1);
    EXPECT_EQ(K.RecvStream, nullptr);
    EXPECT_FALSE(K.InDialog);

    std::filesystem::create_directory("nodir");
    Feed(1, 'F', "taken.txt");
    Feed(2, 'D', "ok");
    Feed(3, 'Z');
    EXPECT_EQ(Take(), "Y1 Y2 Y3");
    // The repeated header is handled from the start, question included.
    EXPECT_EQ(A.Asked, 2);
    EXPECT_EQ(testing::ReadAll("nodir/x.txt"), ToBytes("ok"));
}

TEST_F(ReceiveTest, LastOfThreeCreationFailuresTellsThePeer)
{
    testing::WriteAll("taken.txt", {});
    Answer A;
    A.Overwrite = false;
    A.Typed = "nodir/x.txt";
    UseQuestion(A);
    Feed(0, 'S', testing::SendInitField());
    Take();
    for (int Try = 1; Try <= 3; ++Try) {
        SCOPED_TRACE(Try);
        EXPECT_THROW(Feed(1, 'F', "taken.txt"), files::FileError) << "each failure reported here";
        // The first two failures stay silent towards the peer, so its repeats serve as retries;
        // the third is answered with an error carrying the header's number.
        EXPECT_EQ(Take(), Try < 3 ? "" : "E1");
    }
    // rfind with position 0 is a test for a prefix. The message names the file without its folder,
    // "x.txt" and not "nodir/x.txt".
    EXPECT_EQ(ToString(Last[0].Frame.Data).rfind("x.txt: ", 0), 0u) << ToString(Last[0].Frame.Data);
    EXPECT_THROW(Feed(1, 'F', "taken.txt"), files::FileError);
    EXPECT_EQ(Take(), "") << "the count starts again";
}

// Writes past RLIMIT_FSIZE fail with EFBIG once SIGXFSZ is ignored, as they
// would on a full disk; restored when the test ends.
class FileSizeLimit {
public:
    // The limit holds for the whole process, so it should cover no more of a test than the writes
    // that are meant to fail.
    explicit FileSizeLimit(rlim_t Bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process, so it is ignored before the limit is
        // lowered.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit L = saved_;
        // Only the soft limit changes. An unprivileged process could not raise a lowered hard
        // limit again.
        L.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &L);
    }
    // The limit goes back first, so that no write can meet it with the old signal action already
    // restored.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_{};
};

TEST_F(ReceiveTest, FailedWriteIsAnsweredWithAnErrorNotAnAcknowledgement)
{
    std::optional<FileSizeLimit> Limit(std::in_place, 1500);
    Begin("big.bin");
    const Bytes Chunk(900, 'q');
    Feed(2, 'D', Chunk);
    EXPECT_THROW(Feed(3, 'D', Chunk), files::FileError) << "reported here too";
    EXPECT_EQ(Take(), "Y0 Y1 Y2 E3");
    const std::string Error = ToString(Last[3].Frame.Data);
    EXPECT_EQ(Error.rfind("big.bin: ", 0), 0u) << Error;
    EXPECT_EQ(K.RecvStream, nullptr);
    EXPECT_EQ(K.ExpectSeq, 3);
    EXPECT_EQ(K.ByteCount, 900) << "the failed field not counted";

    Feed(3, 'D', Chunk); // the peer did not take the 'E'
    Feed(3, 'Z');
    EXPECT_EQ(Take(), "E3 E3") << "never acknowledged, the file is not whole";
    Limit.reset();
    EXPECT_EQ(std::filesystem::file_size("big.bin.part"), 1500u) << "the part written is kept as incomplete";
    // Told at once, under the name it is kept as, with its own reason.
    ASSERT_EQ(Outcomes.size(), 1u);
    EXPECT_EQ(Outcomes[0].LocalName, "big.bin.part");
    EXPECT_EQ(Outcomes[0].Bytes, 1500u);
    EXPECT_EQ(Outcomes[0].Result, TFileResult::Failed);
    EXPECT_NE(Outcomes[0].Reason.find("File too large"), std::string::npos) << Outcomes[0].Reason;
    EXPECT_FALSE(std::filesystem::exists("big.bin"));

    // The next transaction starts clean.
    Begin("next.txt");
    Feed(2, 'D', "fine");
    Feed(3, 'Z');
    EXPECT_EQ(Take(), "Y0 Y1 Y2 Y3");
    EXPECT_EQ(testing::ReadAll("next.txt"), ToBytes("fine"));
}

// --- requests -------------------------------------------------------------

// The engine serves over an in-process peer that receives as a sound one
// does.
class ServeTest : public ReceiveTest {
protected:
    void SetUp() override
    {
        // gtest calls just the most derived SetUp, so the base one, which sets the frame writer
        // and callbacks, is called by hand, before the peer is connected.
        ReceiveTest::SetUp();
        K.ServerMode = true;
        Wire.emplace(K, Peer);
    }
    // The connection refers to both K and Peer, so it is taken down while both still exist.
    void TearDown() override { Wire.reset(); }

    // Feeds the request and runs the event loop until the send it brings
    // has ended (bounded in simulated time).
    void Request(const std::string &Name)
    {
        Feed(0, 'R', EncodeField(ToBytes(Name)));
        const uint32_t Start = Clock.TickCount();
        // A request the engine ignores leaves ServingSend false, so the loop does not run. The
        // unsigned difference stays right if the tick count wraps.
        while (K.ServingSend && Clock.TickCount() - Start < 60000)
            app::ProcessMessages();
        // Tells a send that ended from one that ran into the limit of 60000 simulated
        // milliseconds.
        EXPECT_FALSE(K.ServingSend);
    }

    testing::ReceiverPeer Peer;
    std::optional<testing::WirePeer> Wire;
};

TEST_F(ServeTest, RequestIsServedWhateverItsNumber)
{
    testing::WriteAll("asked.txt", ToBytes("served contents"));
    K.ExpectSeq = 17;
    Request("asked.txt");
    EXPECT_EQ(Peer.Types(), "SFDZB");
    EXPECT_EQ(Peer.FileName, "asked.txt");
    EXPECT_EQ(Peer.File, ToBytes("served contents"));
    // The send numbers its own packets, yet the count for receiving is 17 again afterwards.
    EXPECT_EQ(K.ExpectSeq, 17);
    EXPECT_FALSE(K.ServingSend);
}

// Every file a pattern brings is told done on its own, not only the last.
TEST_F(ServeTest, EachFileOfAPatternIsToldDone)
{
    testing::WriteAll("a.txt", ToBytes("one"));
    testing::WriteAll("b.txt", ToBytes("second"));
    Request("*.txt");
    EXPECT_EQ(Peer.Types(), "SFDZFDZB");
    EXPECT_EQ(Outcomes, (std::vector<TFileOutcome>{{TFileDirection::Sent, "a.txt", "a.txt", 3, TFileResult::Done, ""},
                                                   {TFileDirection::Sent, "b.txt", "b.txt", 6, TFileResult::Done, ""}}));
}

TEST_F(ServeTest, RepeatedRequestDuringTheSendStartsNoOther)
{
    testing::WriteAll("asked.txt", Bytes(3000, 'r'));
    int Repeats = 0;
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &) {
        if (F.Type == 'F' || F.Type == 'D') {
            ++Repeats;
            // Posted instead of fed directly, so the request arrives through the event loop and
            // not from inside the handling of the frame that triggered it.
            testing::PostToMain([this] { Feed(0, 'R', "asked.txt"); });
        }
    };
    Request("asked.txt");
    // At least the 'F' and one 'D' each brought a repeated request, so the single 'S' below means
    // that repeats were ignored, not that none came.
    EXPECT_GT(Repeats, 1);
    EXPECT_EQ(Peer.Count('S'), 1u);
    EXPECT_EQ(Peer.Types().back(), 'B');
    EXPECT_EQ(Peer.File, Bytes(3000, 'r'));
}

TEST_F(ServeTest, RequestOutsideServerModeIsIgnored)
{
    K.ServerMode = false;
    testing::WriteAll("asked.txt", ToBytes("x"));
    Request("asked.txt");
    EXPECT_EQ(Peer.Types(), "");
    EXPECT_EQ(Take(), "");
}

// 'I' while our own send waits: answered with our parameters, and the send
// gives way with 0.
TEST_F(ServeTest, InitInfoWhileASendWaitsStopsIt)
{
    K.ServerMode = false;
    testing::WriteAll("out.txt", ToBytes("data"));
    Peer.Hook = [](const PeerFrame &F, std::vector<Bytes> &Replies) {
        if (F.Type == 'F')
            Replies = {MakeFrame(0, 'I', testing::SendInitField())};
    };
    EXPECT_FALSE(K.SendFile("out.txt"));
    EXPECT_EQ(Peer.Types(), "SFY");
    EXPECT_EQ(Peer.Seen.back().Seq, 0);
    EXPECT_EQ(Peer.Seen.back().Data.size(), kSendInitSize);
    EXPECT_EQ(K.ExpectSeq, 0) << "Init-Info starts no transaction";
}

} // namespace
} // namespace nuxkerm
