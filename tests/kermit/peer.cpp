/*
 * Plays the receiving side of a Kermit transfer and carries its answers to the engine. Respond
 * records each frame, applies the test's loss and damage, answers by packet type and lets the Hook
 * change the answers. WirePeer calls it from the engine's frame writer and posts the answers to
 * the event loop; LinePeer calls it from its own thread under a mutex and writes them to the
 * device.
 */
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

} // namespace

void PostToMain(std::function<void()> Fn)
{
    // Queued even when called from the main thread, so Fn never runs inside the caller.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(Fn), Qt::QueuedConnection);
}

namespace {

// Leaves out 63 to 95, the range of prefixed control characters; 'Y' and 'N' lie there too, so
// neither can be mistaken for a prefix.
bool IsPrefix(uint8_t C) { return (C >= 33 && C <= 62) || (C >= 96 && C <= 126); }

// One side must name a character and the other name the same or say 'Y'. '&' against 'Y' gives
// '&'; 'Y' against 'Y' gives 0, no prefixing.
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
    if (Lose && Lose(F))
        return R;
    // Like a lost frame, a damaged one never reaches the Hook, but it does get a NAK.
    if (Window > 1 && F.Type == 'D' && Damage && Damage(F)) {
        R.push_back(NakOfDamaged(F.Seq));
        return R;
    }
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
        // A field too short to hold the prefix counts as 'N'.
        Qbin = AgreeQbin(F.Data.size() > 6 ? F.Data[6] : 'N', SendInit.size() > 6 ? SendInit[6] : 'N');
        // No packet number equals -1, so the first data packet of a new transfer is never taken
        // for a repeat.
        lastData_ = -1;
        R.push_back(MakeFrame(F.Seq, 'Y', SendInit));
        break;
    case 'F':
    case 'X': // a text to show, without a name
        FileName = ToString(DecodeField(F.Data, Qbin));
        File.clear();
        expected_ = static_cast<uint8_t>((F.Seq + 1) % 64);
        held_.clear();
        naked_.clear();
        R.push_back(MakeFrame(F.Seq, 'Y', {}));
        break;
    case 'D':
        if (Window > 1) {
            AnswerWindowed(F, R);
            break;
        }
        // A repeat of the last packet means its ACK went missing: it is acknowledged again but not
        // added to the file twice.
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
    // Answers from the engine get no reply here; a Hook that sends packets of its own handles
    // them.
    case 'Y':
    case 'N':
        break;
    default:
        R.push_back(MakeFrame(F.Seq, 'Y', {}));
        break;
    }
}

void ReceiverPeer::AnswerWindowed(const PeerFrame &F, std::vector<Bytes> &R)
{
    const auto Distance = [](uint8_t From, uint8_t To) { return static_cast<uint8_t>((To + 64 - From) % 64); };
    // Distances wrap at 64: with 62 expected, packet 1 is 3 ahead. A packet already taken comes
    // out as a large distance, outside the window.
    const uint8_t Ahead = Distance(expected_, F.Seq);
    if (Ahead < Window) {
        held_.emplace(F.Seq, F.Data);
        // With 5 expected, the arrival of 7 NAKs 5 and 6; when 8 follows, both are in naked_ and
        // are not NAKed again.
        for (uint8_t S = expected_; S != F.Seq; S = static_cast<uint8_t>((S + 1) % 64))
            if (!held_.count(S) && naked_.insert(S).second)
                R.push_back(MakeFrame(S, 'N', {}));
        // Writes out the unbroken run from expected_ on, so the file grows in order whatever the
        // order of arrival.
        for (auto It = held_.find(expected_); It != held_.end(); It = held_.find(expected_)) {
            const Bytes Plain = DecodeField(It->second, Qbin);
            File.insert(File.end(), Plain.begin(), Plain.end());
            // The numbers come round again after 64 packets, and this one must then be open to a
            // NAK.
            naked_.erase(expected_);
            held_.erase(It);
            if (AcksInOrder)
                R.push_back(MakeFrame(expected_, 'Y', {}));
            expected_ = static_cast<uint8_t>((expected_ + 1) % 64);
        }
        if (AcksInOrder)
            return;
    }
    // One behind the window has been taken already: its ACK was lost.
    if (Ahead < Window || Distance(F.Seq, expected_) <= Window)
        R.push_back(MakeFrame(F.Seq, 'Y', {}));
}

Bytes ReceiverPeer::NakOfDamaged(uint8_t Seq)
{
    // Shares naked_ with AnswerWindowed, so a number NAKed here is not NAKed again when a later
    // packet passes over it.
    if (naked_.insert(Seq).second)
        return MakeFrame(Seq, 'N', {});
    // With 60 expected and a window of 30 this is 90 % 64 = 26, the first number outside the
    // window.
    return MakeFrame(static_cast<uint8_t>((expected_ + Window) % 64), 'N', {});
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
                // The writer runs within the engine's own call, so replies wait for the event
                // loop. Each holds a share of alive_, and one that runs after this object is gone
                // leaves the engine alone.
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
    // In raw mode the terminal layer neither echoes nor translates the bytes of the frames.
    termios T{};
    if (::tcgetattr(fd_, &T) == 0) {
        ::cfmakeraw(&T);
        ::tcsetattr(fd_, TCSANOW, &T);
    }
    // Started last, once the descriptor it reads is open and set up.
    thread_ = std::thread([this] { Run(); });
}

LinePeer::~LinePeer()
{
    stop_ = true;
    // The thread must be out of Run before its descriptor is closed.
    thread_.join();
    ::close(fd_);
}

void LinePeer::Settle()
{
    using namespace std::chrono;
    const int64_t Quiet = duration_cast<nanoseconds>(milliseconds(50)).count();
    const auto Deadline = steady_clock::now() + seconds(3);
    // Counts the quiet time from this call, not from an older read; each read by the thread starts
    // it again, up to the deadline.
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
        // The short timeout lets the loop notice stop_ on a silent line.
        if (::poll(&P, 1, 5) <= 0)
            continue;
        const ssize_t N = ::read(fd_, Buf, sizeof Buf);
        if (N <= 0)
            continue;
        lastActivity_ = NowNs();
        for (const PeerFrame &F : Parser.Feed(Buf, static_cast<size_t>(N))) {
            std::vector<Bytes> Replies;
            {
                // Held only while the peer answers, so With need not wait for a slow write.
                std::lock_guard<std::mutex> Lock(mutex_);
                Replies = peer_.Respond(F);
            }
            for (const Bytes &R : Replies) {
                size_t Done = 0;
                // The device is non-blocking and may take part of a frame or nothing; the rest
                // goes once there is room, unless the peer is being stopped.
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
