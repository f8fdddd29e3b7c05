// Bytes arriving on the line: the receive queue, ReadPacket, the dispatcher
// and every handler behind it, with the engine receiving, serving, or sending
// a file of its own while the bytes come in as the peer's replies.
//
// Input: one mode byte, eight split bytes, then the bytes of the line.
//   mode & 3     0 receive (ServerMode clear), 1 and 3 serve, 2 send send.bin
//   mode & 4     the File Already Exists question is asked (its modal loop
//                lets the next read in); without it a taken name gets a new one
//   mode & 8     the question's answer: overwrite (else save as another name)
//   mode & 16    repeat counts offered on this side, so that a peer's REPT
//                turns them on
//   split byte i the length of read i, i+8, i+16, ...: 1..254 bytes, 255 a
//                whole read of 1024 bytes, 0 up to and including the next
//                carriage return (one packet a read, as a peer that waits
//                for each answer delivers them)
// The current directory holds send.bin and small.txt, which a request may
// ask for, a directory and a FIFO, which are never written to or served, and
// "full", a link to /dev/full, which a received file never writes through. The bytes arrive one read at a time: first from the
// top, as the host's event loop delivers them, and, whenever the engine
// waits for a reply or shows its question, from the message pump. Once they
// are used up, a waiting engine sees the user press Abort.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/clock.h"
#include "files/files.h"
#include "fuzz_support.h"
#include "kermit/kermit.h"
#include "kermit/names.h"

namespace nuxkerm::fuzz {
namespace {

// Bounds that no sound run comes near; passing one is a runaway loop.
constexpr unsigned kMaxIdleTurns = 200000;
constexpr unsigned kMaxFrames = 100000;

class Line {
public:
    Line(TKermit &K, std::vector<Bytes> Reads) : k_(K), reads_(std::move(Reads)) {}

    // The next read into the engine, as the port's notification hands it
    // over; a file error ends at the event handler, as it does in the host.
    bool Deliver()
    {
        if (next_ >= reads_.size())
            return false;
        const Bytes &R = reads_[next_++];
        try {
            k_.QueueChunk(R.data(), static_cast<uint16_t>(R.size()));
        } catch (const files::FileError &) {
        }
        return true;
    }

    // A turn of the message pump while the engine waits: the next read, or,
    // with the line gone quiet, the user's Abort.
    void PumpTurn()
    {
        FUZZ_CHECK(++turns_ < kMaxIdleTurns, "the engine keeps waiting after the line went quiet");
        if (!Deliver() && !k_.Aborted)
            k_.Abort();
    }

private:
    TKermit &k_;
    std::vector<Bytes> reads_;
    std::size_t next_ = 0;
    unsigned turns_ = 0;
};

// The simulated clock, and the pump's idle turn as the moment a read arrives.
class LineClock final : public app::Clock {
public:
    explicit LineClock(Line &L) : line_(L) {}
    uint32_t TickCount() override { return sim_.TickCount(); }
    void Sleep(uint32_t Ms) override { sim_.Sleep(Ms); }
    void Idle(uint32_t MaxMs) override
    {
        sim_.Idle(MaxMs);
        line_.PumpTurn();
    }

private:
    app::SimulatedClock sim_{250, 0};
    Line &line_;
};

class Question final : public TOverwriteQuestion {
public:
    Question(Line &L, bool Overwrite) : line_(L), overwrite_(Overwrite) {}
    void SetFileName(const std::string &Name) override { name_ = Name; }
    void SetNewName(const std::string &) override {}
    void ShowModal() override { line_.Deliver(); }
    bool GetOverwrite() const override { return overwrite_; }
    // An emptied name field: the engine picks a free name itself.
    std::string GetNewName() const override { return {}; }

private:
    Line &line_;
    bool overwrite_;
    std::string name_;
};

std::vector<Bytes> SplitIntoReads(Input &In)
{
    // Taken as one piece (zero past the end): a byte-by-byte loop into the
    // array is a false -Wstringop-overflow for GCC 12 at -O3.
    const Bytes SizeBytes = In.Take(8);
    std::array<uint8_t, 8> Sizes{};
    std::copy(SizeBytes.begin(), SizeBytes.end(), Sizes.begin());
    const Bytes Line = In.Rest();
    std::vector<Bytes> Reads;
    std::size_t At = 0;
    for (std::size_t I = 0; At < Line.size(); ++I) {
        std::size_t N = Sizes[I % 8] == 255 ? kReadBufSize : Sizes[I % 8];
        if (N == 0) {
            const auto End = std::find(Line.begin() + static_cast<std::ptrdiff_t>(At), Line.end(), uint8_t{13});
            N = std::min<std::size_t>(static_cast<std::size_t>(End - Line.begin()) - At + 1, kReadBufSize);
        }
        N = std::min(N, Line.size() - At);
        Reads.emplace_back(Line.begin() + static_cast<std::ptrdiff_t>(At),
                           Line.begin() + static_cast<std::ptrdiff_t>(At + N));
        At += N;
    }
    return Reads;
}

void CheckStoredName(const std::string &Name)
{
    FUZZ_CHECK(!Name.empty() && Name != "." && Name != "..", "a received file without a name of its own");
    FUZZ_CHECK(Name.size() <= kMaxNameLen, "a received name longer than 255 bytes");
    FUZZ_CHECK(Name.find('/') == std::string::npos, "a received name with a directory: " + Name);
    FUZZ_CHECK(Name.find('\0') == std::string::npos, "a received name with a NUL");
}

Bytes SendContent()
{
    Bytes B(2000);
    for (std::size_t I = 0; I < B.size(); ++I)
        B[I] = static_cast<uint8_t>(I * 7 + I / 256);
    return B;
}

} // namespace
} // namespace nuxkerm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    using namespace nuxkerm;
    using namespace nuxkerm::fuzz;
    static const Bytes Served = SendContent();
    // NUXKERM_FUZZ_TRACE=1: the packets each way, to see what a seed does.
    static const bool Trace = std::getenv("NUXKERM_FUZZ_TRACE") != nullptr;
    Scratch &Dir = Scratch::Get();
    Dir.Reset({{"send.bin", Served}, {"small.txt", {'h', 'i', '\n'}}}, true);

    Input In(Data, Size);
    const uint8_t Mode = In.Byte();
    {
        TKermit K;
        Line L(K, SplitIntoReads(In));
        LineClock Clock(L);
        app::ScopedClock Use(Clock);

        unsigned Frames = 0;
        K.SetFrameWriter([&](const uint8_t *Frame, uint16_t Len) {
            FUZZ_CHECK(++Frames < kMaxFrames, "the engine keeps sending");
            const SentFrame F = CheckFrame(Frame, Len, K.RemoteParams, K.CheckType);
            if (Trace)
                std::fprintf(stderr, "  -> %c%d (%zu bytes)\n", F.Type, F.Seq, F.Data.size());
        });
        // Received names, and the names of files sent (served ones among
        // them): all plain names of the current directory.
        K.OnFileName = [](TKermit *, const std::string &Name) { CheckStoredName(Name); };
        K.OnPacket = [](TKermit *, uint8_t Seq, char Type, const uint8_t *, uint16_t Len) {
            if (Trace)
                std::fprintf(stderr, "  <- %c%d (%u bytes)\n", Type, Seq, Len);
            FUZZ_CHECK(Len <= kMaxPacketData, "a data field longer than ReadPacket stores");
        };
        if (Mode & 4) {
            const bool Overwrite = (Mode & 8) != 0;
            K.OverwriteQuestion = [&L, Overwrite] { return std::make_unique<Question>(L, Overwrite); };
        }
        if (Mode & 16)
            K.LocalParams.RepeatPrefix = '~';

        switch (Mode & 3) {
        case 2:
            K.SendFile("send.bin");
            K.Finish();
            break;
        case 1:
        case 3:
            K.ServerMode = true;
            break;
        default:
            break;
        }
        while (L.Deliver()) {
        }
    }
    Dir.CheckNothingOutside();
    if (Trace)
        for (const std::string &Name : Dir.List())
            std::fprintf(stderr, "  file %s\n", Name.c_str());
    return 0;
}
