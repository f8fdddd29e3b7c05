#include "peer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "kermit/kermit.h"

namespace nuxkerm::testing {

namespace {

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint8_t Check1(uint8_t S) { return static_cast<uint8_t>(((S + ((S & 0xC0) >> 6)) & 0x3F) + 32); }

} // namespace

Bytes ToBytes(std::string_view Text) { return Bytes(Text.begin(), Text.end()); }
std::string ToString(const Bytes &B) { return std::string(B.begin(), B.end()); }

Bytes MakeFrame(uint8_t Seq, char Type, const Bytes &Data)
{
    Bytes F{1};
    uint8_t S = 0;
    auto Put = [&](uint8_t B) {
        F.push_back(B);
        S = static_cast<uint8_t>(S + B);
    };
    if (Data.size() <= 91) {
        Put(static_cast<uint8_t>(Data.size() + 3 + 32));
        Put(static_cast<uint8_t>(Seq + 32));
        Put(static_cast<uint8_t>(Type));
    } else {
        const size_t N = Data.size() + 1;
        Put(32);
        Put(static_cast<uint8_t>(Seq + 32));
        Put(static_cast<uint8_t>(Type));
        Put(static_cast<uint8_t>(N / 95 + 32));
        Put(static_cast<uint8_t>(N % 95 + 32));
        Put(Check1(S));
    }
    for (uint8_t B : Data)
        Put(B);
    F.push_back(Check1(S));
    F.push_back(13);
    return F;
}

std::vector<PeerFrame> FrameParser::Feed(const uint8_t *Data, size_t Len)
{
    pending_.insert(pending_.end(), Data, Data + Len);
    std::vector<PeerFrame> Out;
    for (;;) {
        auto Mark = std::find_if(pending_.begin(), pending_.end(), [](uint8_t B) { return (B & 127) == 1; });
        pending_.erase(pending_.begin(), Mark);
        if (pending_.size() < 4)
            break;
        const uint8_t LenChar = pending_[1];
        PeerFrame F;
        F.Seq = static_cast<uint8_t>(pending_[2] - 32);
        F.Type = static_cast<char>(pending_[3]);
        size_t DataAt = 4, DataLen = 0;
        uint8_t S = static_cast<uint8_t>(pending_[1] + pending_[2] + pending_[3]);
        if (LenChar == 32) {
            if (pending_.size() < 7)
                break;
            S = static_cast<uint8_t>(S + pending_[4] + pending_[5]);
            const size_t N = static_cast<size_t>(pending_[4] - 32) * 95 + (pending_[5] - 32);
            if (N == 0 || pending_[6] != Check1(S)) {
                pending_.erase(pending_.begin());
                continue;
            }
            S = static_cast<uint8_t>(S + pending_[6]);
            F.Long = true;
            DataAt = 7;
            DataLen = N - 1;
        } else if (LenChar >= 35) {
            DataLen = LenChar - 35u;
        } else {
            pending_.erase(pending_.begin());
            continue;
        }
        if (pending_.size() < DataAt + DataLen + 1)
            break;
        F.Data.assign(pending_.begin() + static_cast<long>(DataAt),
                      pending_.begin() + static_cast<long>(DataAt + DataLen));
        for (uint8_t B : F.Data)
            S = static_cast<uint8_t>(S + B);
        F.CheckOk = pending_[DataAt + DataLen] == Check1(S);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(DataAt + DataLen + 1));
        Out.push_back(std::move(F));
    }
    return Out;
}

Bytes EncodeField(const Bytes &Plain, uint8_t Qbin)
{
    Bytes Out;
    for (uint8_t B : Plain) {
        if (Qbin && (B & 128)) {
            Out.push_back(Qbin);
            B &= 127;
        }
        const uint8_t T = B & 127;
        if (T < 32 || T == 127) {
            Out.push_back('#');
            B ^= 64;
        } else if (T == '#' || (Qbin && T == Qbin)) {
            Out.push_back('#');
        }
        Out.push_back(B);
    }
    return Out;
}

Bytes DecodeField(const Bytes &Field, uint8_t Qbin)
{
    Bytes Out;
    size_t I = 0;
    while (I < Field.size()) {
        uint8_t C = Field[I++];
        uint8_t High = 0;
        if (Qbin && C == Qbin) {
            if (I >= Field.size())
                break;
            High = 128;
            C = Field[I++];
        }
        if (C == '#') {
            if (I >= Field.size())
                break;
            C = Field[I++];
            const uint8_t T = C & 127;
            if (T >= 63 && T <= 95)
                C ^= 64;
        }
        Out.push_back(static_cast<uint8_t>(C | High));
    }
    return Out;
}

Bytes SendInitField(uint8_t Qbin, uint16_t LongMaxLen)
{
    return {'~', '%', ' ', '@', '-', '#', Qbin, '1', ' ', '"', ' ',
            static_cast<uint8_t>(LongMaxLen / 95 + 32), static_cast<uint8_t>(LongMaxLen % 95 + 32)};
}

void PostToMain(std::function<void()> Fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(Fn), Qt::QueuedConnection);
}

namespace {

bool IsPrefix(uint8_t C) { return (C >= 33 && C <= 62) || (C >= 96 && C <= 126); }

uint8_t AgreeQbin(uint8_t Theirs, uint8_t Ours)
{
    if (IsPrefix(Ours) && (Theirs == 'Y' || Theirs == Ours))
        return Ours;
    if (IsPrefix(Theirs) && Ours == 'Y')
        return Theirs;
    return 0;
}

} // namespace

std::vector<Bytes> ReceiverPeer::Respond(const PeerFrame &F)
{
    Seen.push_back(F);
    std::vector<Bytes> R;
    Answer(F, R);
    if (Hook)
        Hook(F, R);
    return R;
}

void ReceiverPeer::Answer(const PeerFrame &F, std::vector<Bytes> &R)
{
    if (!F.CheckOk) {
        R.push_back(MakeFrame(F.Seq, 'N', {}));
        return;
    }
    switch (F.Type) {
    case 'S':
        Qbin = AgreeQbin(F.Data.size() > 6 ? F.Data[6] : 'N', SendInit.size() > 6 ? SendInit[6] : 'N');
        lastData_ = -1;
        R.push_back(MakeFrame(F.Seq, 'Y', SendInit));
        break;
    case 'F':
        FileName = ToString(DecodeField(F.Data, Qbin));
        File.clear();
        R.push_back(MakeFrame(F.Seq, 'Y', {}));
        break;
    case 'D':
        if (F.Seq != lastData_) {
            const Bytes Plain = DecodeField(F.Data, Qbin);
            File.insert(File.end(), Plain.begin(), Plain.end());
            lastData_ = F.Seq;
        }
        R.push_back(MakeFrame(F.Seq, 'Y', {}));
        break;
    case 'E':
        Error = ToString(DecodeField(F.Data, Qbin));
        break;
    case 'Y':
    case 'N':
        break;
    default:
        R.push_back(MakeFrame(F.Seq, 'Y', {}));
        break;
    }
}

size_t ReceiverPeer::Count(char Type) const
{
    return static_cast<size_t>(
        std::count_if(Seen.begin(), Seen.end(), [Type](const PeerFrame &F) { return F.Type == Type; }));
}

std::string ReceiverPeer::Types() const
{
    std::string T;
    for (const PeerFrame &F : Seen)
        T += F.Type;
    return T;
}

WirePeer::WirePeer(TKermit &Kermit, ReceiverPeer &Peer)
    : kermit_(Kermit), peer_(Peer), alive_(std::make_shared<bool>(true))
{
    kermit_.SetFrameWriter([this](const uint8_t *Frame, uint16_t Len) {
        for (const PeerFrame &F : parser_.Feed(Frame, Len)) {
            for (Bytes &Reply : peer_.Respond(F)) {
                PostToMain([K = &kermit_, Alive = alive_, Reply = std::move(Reply)] {
                    if (*Alive)
                        K->QueueChunk(Reply.data(), static_cast<uint16_t>(Reply.size()));
                });
            }
        }
    });
}

WirePeer::~WirePeer()
{
    *alive_ = false;
    kermit_.SetFrameWriter(nullptr);
}

LinePeer::LinePeer(const std::string &Path, ReceiverPeer &Peer) : peer_(Peer)
{
    fd_ = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + Path);
    termios T{};
    if (::tcgetattr(fd_, &T) == 0) {
        ::cfmakeraw(&T);
        ::tcsetattr(fd_, TCSANOW, &T);
    }
    thread_ = std::thread([this] { Run(); });
}

LinePeer::~LinePeer()
{
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

void LinePeer::Settle()
{
    using namespace std::chrono;
    const int64_t Quiet = duration_cast<nanoseconds>(milliseconds(50)).count();
    const auto Deadline = steady_clock::now() + seconds(3);
    lastActivity_ = NowNs();
    while (NowNs() - lastActivity_ < Quiet && steady_clock::now() < Deadline)
        std::this_thread::sleep_for(milliseconds(5));
}

void LinePeer::Run()
{
    FrameParser Parser;
    uint8_t Buf[4096];
    while (!stop_) {
        pollfd P{fd_, POLLIN, 0};
        if (::poll(&P, 1, 5) <= 0)
            continue;
        const ssize_t N = ::read(fd_, Buf, sizeof Buf);
        if (N <= 0)
            continue;
        lastActivity_ = NowNs();
        for (const PeerFrame &F : Parser.Feed(Buf, static_cast<size_t>(N))) {
            std::vector<Bytes> Replies;
            {
                std::lock_guard<std::mutex> Lock(mutex_);
                Replies = peer_.Respond(F);
            }
            for (const Bytes &R : Replies) {
                size_t Done = 0;
                while (Done < R.size() && !stop_) {
                    const ssize_t W = ::write(fd_, R.data() + Done, R.size() - Done);
                    if (W > 0) {
                        Done += static_cast<size_t>(W);
                    } else {
                        pollfd Q{fd_, POLLOUT, 0};
                        ::poll(&Q, 1, 5);
                    }
                }
            }
        }
    }
}

} // namespace nuxkerm::testing
