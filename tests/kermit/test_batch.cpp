// A host's batch: files sent one call at a time in one transaction, against
// a scripted receiving peer on the virtual null-modem.
#include <gtest/gtest.h>

#include "app/pump.h"
#include "engine_fixture.h"
#include "kermit/outcome.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::MakeFrame;
using testing::PeerFrame;
using testing::PostToMain;

class BatchTest : public testing::EngineOnLine {
protected:
    BatchTest()
    {
        K.OnNotice = [this](TKermit *, const std::string &Text) { Notices.push_back(Text); };
        K.OnOutcome = [this](TKermit *, const TFileOutcome &O) {
            Outcomes += (Outcomes.empty() ? "" : " ") + O.LineName + ":" + ResultName(O.Result);
        };
    }

    std::string MakeFile(const std::string &Name, size_t Size = 300)
    {
        const auto Path = Dir.Path() / Name;
        testing::WriteAll(Path, Bytes(Size, static_cast<uint8_t>(Name[0])));
        return Path.string();
    }

    // The types and numbers of the frames the peer saw: "S0 F1 D2 ...".
    std::string Seen() const
    {
        std::string S;
        for (const PeerFrame &F : Peer.Seen)
            S += (S.empty() ? "" : " ") + std::string(1, F.Type) + std::to_string(F.Seq);
        return S;
    }

    std::vector<std::string> Notices;
    std::string Outcomes; // "a.txt:done b.txt:refused"
};

// One Send-Init before the first file, one Break after the last, numbers
// running on across the calls, and the closing pause once, at the end.
TEST_F(BatchTest, FilesOfSeveralCallsGoInOneTransaction)
{
    StartPeer();
    const uint32_t Start = Clock.TickCount();
    for (const char *Name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_TRUE(K.SendInBatch(MakeFile(Name))) << Name;
    EXPECT_LT(Clock.TickCount() - Start, 1000u) << "no pause between the files";
    const uint32_t BeforeEnd = Clock.TickCount();
    EXPECT_TRUE(K.EndBatch());
    EXPECT_GE(Clock.TickCount() - BeforeEnd, 1000u) << "the closing pause";
    StopPeer();
    EXPECT_EQ(Seen(), "S0 F1 D2 Z3 F4 D5 Z6 F7 D8 Z9 B10");
    EXPECT_EQ(Peer.FileName, "c.txt");
    EXPECT_EQ(Peer.File, Bytes(300, 'c'));
    EXPECT_FALSE(K.Sending);
    EXPECT_EQ(K.CheckType, 1) << "the next transaction starts with type 1";
    EXPECT_EQ(Outcomes, "a.txt:done b.txt:done c.txt:done");
}

// A file that cannot be opened is passed over before its header, one the
// peer refuses by its attributes is discarded; either is told of, and the
// files after it go in the same transaction.
TEST_F(BatchTest, MissingOrRefusedFileIsPassedOverAndTheBatchGoesOn)
{
    Peer.SendInit[9] = '*'; // CAPAS: long packets and attributes
    Peer.Hook = [](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type == 'A' && F.Seq == 6)
            Out = {MakeFrame(F.Seq, 'Y', testing::ToBytes("N1"))};
    };
    StartPeer();
    EXPECT_TRUE(K.SendInBatch(MakeFile("a.txt")));
    EXPECT_FALSE(K.SendInBatch((Dir.Path() / "missing.txt").string()));
    EXPECT_FALSE(K.SendInBatch(MakeFile("b.txt")));
    EXPECT_TRUE(K.SendInBatch(MakeFile("c.txt")));
    EXPECT_TRUE(K.EndBatch());
    StopPeer();
    EXPECT_EQ(Seen(), "S0 F1 A2 D3 Z4 F5 A6 Z7 F8 A9 D10 Z11 B12");
    EXPECT_EQ(Peer.File, Bytes(300, 'c'));
    ASSERT_EQ(Notices.size(), 2u);
    EXPECT_NE(Notices[0].find("missing.txt"), std::string::npos) << Notices[0];
    EXPECT_NE(Notices[1].find("b.txt refused"), std::string::npos) << Notices[1];
    EXPECT_EQ(Outcomes, "a.txt:done missing.txt:failed b.txt:refused c.txt:done");
}

// Once the transaction has stopped (the user's Abort here), the calls up to
// the batch's end send nothing, and no Break goes out; the next batch starts
// a transaction of its own.
TEST_F(BatchTest, StoppedBatchSendsNothingMoreUntilItsEnd)
{
    Peer.Hook = [this](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type == 'D' && F.Seq == 5) {
            Out.clear();
            PostToMain([this] { K.Abort(); });
        }
    };
    StartPeer();
    EXPECT_TRUE(K.SendInBatch(MakeFile("a.txt")));
    EXPECT_FALSE(K.SendInBatch(MakeFile("b.txt")));
    EXPECT_TRUE(K.BatchStopped());
    EXPECT_FALSE(K.SendInBatch(MakeFile("c.txt")));
    EXPECT_FALSE(K.EndBatch());
    EXPECT_FALSE(K.BatchStopped());
    Peer.Hook = nullptr;
    EXPECT_TRUE(K.SendInBatch(MakeFile("d.txt")));
    EXPECT_TRUE(K.EndBatch());
    StopPeer();
    EXPECT_EQ(Seen(), "S0 F1 D2 Z3 F4 D5 E5 S0 F1 D2 Z3 B4");
    EXPECT_EQ(Outcomes, "a.txt:done b.txt:stopped c.txt:stopped d.txt:done");
}

} // namespace
} // namespace nuxkerm
