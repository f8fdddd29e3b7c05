/*
 * Prepares a client's frames in advance and plays them from the peer's hook. The Add methods must
 * fill Steps before Attach hands out the first frame; OnFrame then matches what the engine sends
 * against the step at next_ and Advance records the answer. During a served send the
 * ReceiverPeer's replies stand; otherwise the script replaces them.
 */
#include "client.h"

namespace nuxkerm::testing {

namespace {

// The seventh byte counts as a prefix only in 33 to 62 or 96 to 126: '&' (38) is used, while 'Y'
// (89), 'N' (78) or a short init give 0.
uint8_t Qbin(const Bytes &SendInit)
{
    const uint8_t Q = SendInit.size() > 6 ? SendInit[6] : 'N';
    return ((Q >= 33 && Q <= 62) || (Q >= 96 && Q <= 126)) ? Q : 0;
}

} // namespace

void ClientScript::Add(uint8_t Seq, char Type, const Bytes &Data)
{
    Step S;
    S.Seq = Seq;
    S.Type = Type;
    S.Frame = MakeFrame(Seq, Type, Data);
    Steps.push_back(std::move(S));
}

void ClientScript::AddSend(const std::string &Name, const Bytes &Content, const Bytes &SendInit, size_t FieldMax)
{
    const uint8_t Q = Qbin(SendInit);
    uint8_t Seq = 0;
    // Yields the current number and steps on; 63 is followed by 0.
    auto Next = [&] { return std::exchange(Seq, static_cast<uint8_t>((Seq + 1) % 64)); };
    Add(Next(), 'S', SendInit);
    Add(Next(), 'F', EncodeField(ToBytes(Name), Q));
    Bytes Field;
    for (uint8_t B : Content) {
        // Encoding byte by byte keeps a prefixed sequence in one packet: with 89 bytes in Field
        // and a limit of 90, a two-byte code goes to the next 'D'.
        const Bytes One = EncodeField({B}, Q);
        if (Field.size() + One.size() > FieldMax) {
            Add(Next(), 'D', Field);
            Field.clear();
        }
        Field.insert(Field.end(), One.begin(), One.end());
    }
    if (!Field.empty())
        Add(Next(), 'D', Field);
    Add(Next(), 'Z', {});
    Add(Next(), 'B', {});
}

void ClientScript::AddGet(const std::string &Name)
{
    Add(0, 'I', SendInitField());
    Add(0, 'R', EncodeField(ToBytes(Name)));
    Steps.back().Request = true;
}

void ClientScript::AddRequest(const Bytes &Field)
{
    Add(0, 'I', SendInitField());
    Add(0, 'G', EncodeField(Field));
    Steps.back().Request = true;
}

void ClientScript::AddFinish() { Add(0, 'G', ToBytes("F")); }

Bytes ClientScript::Attach(ReceiverPeer &Peer)
{
    // The hook holds this script and Peer by reference, so both must outlive its use and stay in
    // place.
    Peer.Hook = [this, &Peer](const PeerFrame &F, std::vector<Bytes> &Replies) { OnFrame(Peer, F, Replies); };
    return Steps.empty() ? Bytes{} : Steps.front().Frame;
}

std::vector<PeerFrame> ClientScript::Answers(char Type) const
{
    std::vector<PeerFrame> A;
    for (const Step &S : Steps)
        if (S.Type == Type)
            A.push_back(S.Answer);
    return A;
}

// The next frame goes with the replies, or, without them, waits for
// TakeResume.
void ClientScript::Advance(const PeerFrame &Answer, std::vector<Bytes> *Replies)
{
    Steps[next_].Answer = Answer;
    Steps[next_].Answered = true;
    ++next_;
    if (Done())
        return;
    if (Replies)
        Replies->push_back(Steps[next_].Frame);
    else
        resume_ = Steps[next_].Frame;
}

void ClientScript::OnFrame(ReceiverPeer &Peer, const PeerFrame &F, std::vector<Bytes> &Replies)
{
    if (Done()) {
        Replies.clear(); // the script is over: silence
        return;
    }
    const Step &Cur = Steps[next_];
    if (Cur.Request && inServedSend_) {
        // The engine sends the file asked for; the ReceiverPeer's answers
        // stand. Its Break ends the request.
        if (F.Type == 'Z')
            Served.emplace_back(Peer.FileName, Peer.File);
        if (F.Type == 'B' || F.Type == 'E') {
            inServedSend_ = false;
            // Passes the stored 'S' back, so the Break does not replace it as the answer; nullptr
            // parks the next frame.
            Advance(Steps[next_].Answer, nullptr);
        }
        return;
    }
    if (Cur.Request && F.Type == 'S') {
        inServedSend_ = true;
        Steps[next_].Answer = F;
        return;
    }
    Replies.clear();
    // A 'N' for the current step repeats its frame. Anything else unmatched gets silence, as
    // Replies is already cleared.
    if ((F.Type == 'Y' || F.Type == 'E') && F.Seq == Cur.Seq)
        Advance(F, &Replies);
    else if (F.Type == 'N' && F.Seq == Cur.Seq)
        Replies.push_back(Cur.Frame);
}

} // namespace nuxkerm::testing
