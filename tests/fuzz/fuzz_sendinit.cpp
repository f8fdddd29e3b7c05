// A peer's Send-Init field of any content, and what follows from it for a
// send: the peer's parameters, MaxData, every data field EncodeData builds
// into the 1024-byte send buffer, and every frame SendPacket builds into the
// 1025-byte frame buffer. The file must arrive whole, whatever was announced.
//
// Input: the field's length, two bytes of a MaxData as a caller might set
// it, flags (1: no long packets offered on this side), the field, then the
// file's content.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "app/clock.h"
#include "frames.h"
#include "fuzz_support.h"
#include "kermit/chars.h"
#include "kermit/kermit.h"

namespace nuxkerm::fuzz {
namespace {

constexpr uint16_t kMinData = 10; // the fewest places a field gets
// Five of the engine's timeouts, at 250 ms a turn of the pump.
constexpr unsigned kQuietTurns = 100;
// The same packet sent this many times over, and the user gives up.
constexpr unsigned kRepeats = 20;

// The engine's prefixes are sound whatever the peer asked for: no 8th-bit
// prefix that could be taken for data or for the control prefix.
void CheckAgreement(const TKermit &K)
{
    const uint8_t Q = K.BinQuote;
    FUZZ_CHECK(Q == 0 || ((Q >= 33 && Q <= 62) || (Q >= 96 && Q <= 126)), "an 8th-bit prefix that is not a prefix character");
    FUZZ_CHECK(Q == 0 || Q != K.LocalParams.CtlQuote, "the 8th-bit prefix is our control prefix");
    FUZZ_CHECK(K.RemoteParams.PadCount <= 94, "a pad run longer than a Send-Init can ask for");
    FUZZ_CHECK(!K.RepeatOn, "repeat counts on without this side offering them");
}

// EncodeData with a MaxData as given, the read-ahead holding Content: every
// field within the 1024-byte buffer, every frame sound, and the fields
// decoding to Content.
void EncodeDirectly(const TKermit &Peer, uint16_t MaxData, const Bytes &Content)
{
    TKermit K;
    K.RemoteParams = Peer.RemoteParams;
    K.BinQuote = Peer.BinQuote;
    K.MaxData = std::max(MaxData, kMinData);
    const std::size_t N = std::min(Content.size(), kFileBufSize);
    std::copy(Content.begin(), Content.begin() + static_cast<std::ptrdiff_t>(N), K.FileBuf.Data.begin());
    K.FileBuf.Count = static_cast<uint16_t>(N);
    K.SetFrameWriter([&](const uint8_t *Frame, uint16_t Len) {
        CheckFrame(Frame, Len, K.RemoteParams, K.CheckType);
    });
    const std::unique_ptr<uint8_t[]> Buffer(new uint8_t[kSendBufSize]);
    Bytes Got;
    for (uint8_t Seq = 0;; Seq = NextSeq(Seq)) {
        uint8_t *Data = Buffer.get();
        uint16_t Len = 0;
        const int32_t Before = K.ByteCount;
        K.EncodeData(Seq, Data, Len);
        FUZZ_CHECK(Data == Buffer.get() || Data == Buffer.get() + 3, "the field moved elsewhere");
        FUZZ_CHECK(Data + Len <= Buffer.get() + kSendBufSize, "a field passes the send buffer");
        if (Len == 0)
            break;
        FUZZ_CHECK(K.ByteCount > Before, "a field that takes no file byte");
        K.SendPacket(Seq, 'D', Data, Len);
        const Bytes Field(Data + (Len > 91 ? 3 : 0), Data + Len);
        const Bytes Plain = DecodeSent(Field, K.LocalParams.CtlQuote, K.BinQuote);
        Got.insert(Got.end(), Plain.begin(), Plain.end());
    }
    FUZZ_CHECK(Got == Bytes(Content.begin(), Content.begin() + static_cast<std::ptrdiff_t>(N)),
               "the fields do not decode to the file");
}

// A receiving peer in-process that announces Field in its acknowledgement of
// 'S' and acknowledges everything else; its answers reach the engine on the
// next turn of the message pump.
class Receiver final : public app::Clock {
public:
    Receiver(TKermit &K, Bytes Field) : k_(K), field_(std::move(Field))
    {
        k_.SetFrameWriter([this](const uint8_t *Frame, uint16_t Len) { OnFrame(Frame, Len); });
    }
    uint32_t TickCount() override { return sim_.TickCount(); }
    void Sleep(uint32_t Ms) override { sim_.Sleep(Ms); }
    void Idle(uint32_t MaxMs) override
    {
        sim_.Idle(MaxMs);
        FUZZ_CHECK(++turns_ < 100000, "the send does not get on");
        if (pending_.empty()) {
            // Answered, and the engine still waits: it cannot read the
            // answer. After a few of its timeouts the user gives up.
            if (++quiet_ > kQuietTurns && !k_.Aborted)
                k_.Abort();
            return;
        }
        while (!pending_.empty()) {
            const Bytes F = std::move(pending_.front());
            pending_.pop_front();
            k_.QueueChunk(F.data(), static_cast<uint16_t>(F.size()));
        }
    }

    Bytes File;

private:
    void OnFrame(const uint8_t *Frame, uint16_t Len)
    {
        const SentFrame F = CheckFrame(Frame, Len, k_.RemoteParams, k_.CheckType);
        if (F.Type != last_.Type || F.Seq != last_.Seq) {
            quiet_ = 0; // a new packet: the last answer was read
            repeats_ = 0;
        } else if (++repeats_ > kRepeats && !k_.Aborted) {
            // Refused and sent again each time (a NAK of its own, no
            // timeout): the user gives up as well.
            k_.Abort();
        }
        last_ = F;
        FUZZ_CHECK(F.Type != 'E', "the send stopped with an error");
        if (F.Type == 'S') {
            pending_.push_back(testing::MakeFrame(F.Seq, 'Y', field_));
            return;
        }
        if (F.Type == 'D')
            OnData(F);
        // Under the check the engine framed this packet with: the one agreed.
        pending_.push_back(testing::MakeFrame(F.Seq, 'Y', {}, k_.CheckType));
    }

    // A data field fits the send buffer and MaxData, and what the peer said
    // it takes, unless it said something no packet can meet.
    void OnData(const SentFrame &F)
    {
        CheckAgreement(k_);
        const TKermitParams &P = k_.RemoteParams;
        const int Field = static_cast<int>(F.Data.size()) + (F.Long ? 3 : 0);
        FUZZ_CHECK(k_.MaxData >= kMinData && k_.MaxData <= kSendBufSize, "MaxData outside the send buffer");
        FUZZ_CHECK(Field <= k_.MaxData, "a data field longer than MaxData");
        if (P.LongMaxLen == 0 || !k_.LongPackets) {
            FUZZ_CHECK(!F.Long, "a long packet to a peer that takes none");
            FUZZ_CHECK(Field <= std::max<int>(P.MaxLen - P.PadCount - 3, kMinData), "a packet longer than MAXL");
        } else {
            FUZZ_CHECK(Field <= std::max<int>(P.LongMaxLen - P.PadCount - 6, kMinData),
                       "a long packet longer than MAXLX1/MAXLX2");
        }
        const Bytes Plain = DecodeSent(F.Data, k_.LocalParams.CtlQuote, k_.BinQuote);
        File.insert(File.end(), Plain.begin(), Plain.end());
    }

    TKermit &k_;
    Bytes field_;
    app::SimulatedClock sim_{250, 0};
    std::deque<Bytes> pending_;
    SentFrame last_;
    unsigned turns_ = 0;
    unsigned quiet_ = 0;
    unsigned repeats_ = 0;
};

} // namespace
} // namespace nuxkerm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    using namespace nuxkerm;
    using namespace nuxkerm::fuzz;
    Input In(Data, Size);
    const uint8_t FieldLen = In.Byte();
    const uint16_t MaxData = static_cast<uint16_t>(In.Byte() << 8 | In.Byte());
    const uint8_t Flags = In.Byte();
    const Bytes Field = In.Take(FieldLen);
    const Bytes Content = In.Take(16384);

    // The field alone on the heap: DecodeParams must not read past it.
    {
        TKermit K;
        const std::unique_ptr<uint8_t[]> Copy(new uint8_t[Field.empty() ? 1 : Field.size()]);
        std::copy(Field.begin(), Field.end(), Copy.get());
        K.DecodeParams(Copy.get(), static_cast<uint8_t>(Field.size()));
        CheckAgreement(K);
        EncodeDirectly(K, MaxData, Content);
    }

    // A whole send to a peer that announced the field.
    Scratch &Dir = Scratch::Get();
    Dir.Reset({{"content.bin", Content}});
    {
        TKermit K;
        K.LongPackets = (Flags & 1) == 0;
        Receiver Peer(K, Field);
        app::ScopedClock Use(Peer);
        // A bare carriage return ends an ordinary frame before its length
        // does, so an answer holding one in its field is refused each time:
        // such a send ends only by the user's Abort. A long frame's data may
        // hold one. Any other field must give the file.
        const bool Readable =
            std::find(Field.begin(), Field.end(), uint8_t{13}) == Field.end() || Field.size() > 91;
        const bool Sent = K.SendFile("content.bin");
        FUZZ_CHECK(Sent || !Readable, "the send did not end well");
        if (Sent)
            FUZZ_CHECK(Peer.File == Content, "the file did not arrive as it is");
        K.Finish();
    }
    Dir.CheckNothingOutside();
    return 0;
}
