// Well-formed packets, in any order and with any content, arriving in reads
// split anywhere: what is received must not depend on how the line split
// the bytes. The same stream goes in twice, one packet a read and split as
// the input says, and the two runs must dispatch the same packets, send the
// same frames and leave the same files.
//
// Input: flags (1: ServerMode), eight split bytes (as in the line target:
// 1..254 bytes, 255 a whole read, 0 up to the next carriage return), then
// packets, each as: type selector, sequence number, data length, data.
// Every packet is framed as a sound peer frames it: printable Send-Init
// fields, data fields with their control characters prefixed, long packets
// for fields an ordinary one cannot carry, the block check agreed (as the
// engine holds it in the run that reads one packet at a time), one carriage
// return at the end. Requests for a file and for a directory listing are
// left out (a served send waits for replies, none of which can come while
// this stream is being read: the wait would last for ever), and so are types
// without a handler, whose refusal empties the queue.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/clock.h"
#include "frames.h"
#include "fuzz_support.h"
#include "kermit/kermit.h"

namespace nuxkerm::fuzz {
namespace {

constexpr char kTypes[] = "SIFDZBGYNAECKT";

struct Outcome {
    std::vector<std::string> Packets; // as dispatched: type, number, field
    Bytes Frames;                     // everything sent, in order
    std::map<std::string, Bytes> Files;
    uint8_t ExpectSeq = 0;
    TKermitState State = TKermitState::ksAck;
    int32_t ByteCount = 0;
    bool operator==(const Outcome &) const = default;
};

struct Packet {
    uint8_t Seq;
    char Type;
    Bytes Field;
};

// Frames the packets one a read, each under the block check the engine
// holds when it comes (a packet that starts a transaction under the sum), as
// a peer that keeps the agreement does; the frames are kept for the run
// that splits them.
struct Framer {
    const std::vector<Packet> *Packets = nullptr;
    std::vector<Bytes> *Framed = nullptr;
};

Outcome Run(bool ServerMode, const Framer &Frame, const std::vector<Bytes> &Reads = {})
{
    Scratch &Dir = Scratch::Get();
    Dir.Reset({{"taken.txt", {'o', 'l', 'd'}}});
    Outcome Out;
    {
        app::SimulatedClock Clock(250, 0);
        app::ScopedClock Use(Clock);
        TKermit K;
        K.ServerMode = ServerMode;
        K.SetFrameWriter([&](const uint8_t *Frame, uint16_t Len) {
            CheckFrame(Frame, Len, K.RemoteParams, K.CheckType);
            Out.Frames.insert(Out.Frames.end(), Frame, Frame + Len);
        });
        K.OnPacket = [&](TKermit *, uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len) {
            std::string Seen(1, Type);
            Seen += std::to_string(Seq);
            Seen += ':';
            Seen.append(reinterpret_cast<const char *>(Data), Len);
            Out.Packets.push_back(std::move(Seen));
        };
        for (const Bytes &R : Reads)
            K.QueueChunk(R.data(), static_cast<uint16_t>(R.size()));
        if (Frame.Packets) {
            for (const Packet &P : *Frame.Packets) {
                const bool Starts = P.Type == 'S' || P.Type == 'I' || P.Type == 'G' || P.Type == 'C' || P.Type == 'K';
                const Bytes R = testing::MakeFrame(P.Seq, P.Type, P.Field, Starts ? 1 : K.CheckType);
                Frame.Framed->push_back(R);
                K.QueueChunk(R.data(), static_cast<uint16_t>(R.size()));
            }
        }
        Out.ExpectSeq = K.ExpectSeq;
        Out.State = K.State;
        Out.ByteCount = K.ByteCount;
    }
    Dir.CheckNothingOutside();
    for (const std::string &Name : Dir.List()) {
        const Bytes Content = [&] {
            std::FILE *F = std::fopen(Name.c_str(), "rb");
            FUZZ_CHECK(F != nullptr, "a received file cannot be read back");
            Bytes B;
            for (int C; (C = std::fgetc(F)) != EOF;)
                B.push_back(static_cast<uint8_t>(C));
            std::fclose(F);
            return B;
        }();
        Out.Files[Name] = Content;
    }
    return Out;
}

} // namespace
} // namespace nuxkerm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    using namespace nuxkerm;
    using namespace nuxkerm::fuzz;
    Input In(Data, Size);
    const bool ServerMode = (In.Byte() & 1) != 0;
    // Taken as one piece (zero past the end): a byte-by-byte loop into the
    // array is a false -Wstringop-overflow for GCC 12 at -O3.
    const Bytes SizeBytes = In.Take(8);
    std::array<uint8_t, 8> Sizes{};
    std::copy(SizeBytes.begin(), SizeBytes.end(), Sizes.begin());

    std::vector<Packet> Packets;
    while (In.Left() > 0 && Packets.size() < 64) {
        const char Type = kTypes[In.Byte() % (sizeof kTypes - 1)];
        const auto Seq = static_cast<uint8_t>(In.Byte() % 64);
        Bytes Field = In.Take(In.Byte() * 4u);
        if (Type == 'S' || Type == 'I') {
            for (uint8_t &B : Field)
                B = static_cast<uint8_t>(32 + B % 95);
        } else {
            if (Type == 'G' && !Field.empty() && Field[0] == 'D')
                Field[0] = 'd'; // a command refused at once
            Field = testing::EncodeField(Field);
        }
        Field.resize(std::min<std::size_t>(Field.size(), kMaxPacketData));
        // A cut may leave a lone prefix at the end: that is the peer's
        // business, and the same in both runs.
        Packets.push_back({Seq, Type, std::move(Field)});
    }

    std::vector<Bytes> Framed;
    const Outcome A = Run(ServerMode, Framer{&Packets, &Framed});
    Bytes Line;
    for (const Bytes &P : Framed)
        Line.insert(Line.end(), P.begin(), P.end());
    std::vector<Bytes> Split;
    for (std::size_t At = 0, I = 0; At < Line.size(); ++I) {
        std::size_t N = Sizes[I % 8] == 255 ? kReadBufSize : Sizes[I % 8];
        if (N == 0) {
            const auto End = std::find(Line.begin() + static_cast<std::ptrdiff_t>(At), Line.end(), uint8_t{13});
            N = static_cast<std::size_t>(End - Line.begin()) - At + 1;
        }
        N = std::min({N, Line.size() - At, kReadBufSize});
        Split.emplace_back(Line.begin() + static_cast<std::ptrdiff_t>(At),
                           Line.begin() + static_cast<std::ptrdiff_t>(At + N));
        At += N;
    }

    const Outcome B = Run(ServerMode, Framer{}, Split);
    FUZZ_CHECK(A.Packets == B.Packets, "the reads decided which packets were dispatched");
    FUZZ_CHECK(A.Frames == B.Frames, "the reads decided what was sent");
    FUZZ_CHECK(A.Files == B.Files, "the reads decided what was stored");
    FUZZ_CHECK(A == B, "the reads decided the engine's state");
    return 0;
}
