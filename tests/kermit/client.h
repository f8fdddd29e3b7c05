// A peer that drives the engine as a Kermit client does: it sends the
// packets of its script one at a time, each once the engine has answered the
// one before, and takes what the engine sends for its 'R' requests as the
// ReceiverPeer does. It runs as the Hook of a ReceiverPeer, on a LinePeer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "peer.h"

namespace nuxkerm::testing {

class ClientScript {
public:
    struct Step {
        uint8_t Seq = 0;
        char Type = 0;
        Bytes Frame;
        // The engine's answer: its 'Y' or 'E' numbered Seq, or for an 'R' the
        // 'S' or 'E' it brought.
        PeerFrame Answer;
        bool Answered = false;
        // A request ('R', or a command answered with a send): the engine
        // may answer with an 'S' and the send that follows.
        bool Request = false;
    };

    // One packet.
    void Add(uint8_t Seq, char Type, const Bytes &Data);
    // A whole transaction sending one file: S, F, D..., Z, B, numbered from
    // 0. Name goes prefix-encoded; each 'D' carries at most FieldMax
    // encoded bytes.
    void AddSend(const std::string &Name, const Bytes &Content, const Bytes &SendInit = SendInitField(),
                 size_t FieldMax = 90);
    // Init-Info, then a request for Name.
    void AddGet(const std::string &Name);
    // The generic Finish command.
    void AddFinish();
    // Init-Info, then the generic command Field, answered by a send of the
    // engine (a REMOTE DIRECTORY) or an 'E'.
    void AddRequest(const Bytes &Field);

    // Installs the script as Peer's Hook; returns its first frame, for the
    // test to put on the line.
    Bytes Attach(ReceiverPeer &Peer);

    bool Done() const { return next_ >= Steps.size(); }
    // After a send the engine served, the script goes on only once the test
    // says the engine is done with it, as a client typing its next command
    // would: the next frame, or empty when there is none waiting.
    Bytes TakeResume() { return std::exchange(resume_, {}); }
    // The answers of the steps of Type, in order.
    std::vector<PeerFrame> Answers(char Type) const;

    std::vector<Step> Steps;
    // The files the engine sent in answer to requests, as (name, content);
    // a text it sent has no name.
    std::vector<std::pair<std::string, Bytes>> Served;

private:
    void OnFrame(ReceiverPeer &Peer, const PeerFrame &F, std::vector<Bytes> &Replies);
    void Advance(const PeerFrame &Answer, std::vector<Bytes> *Replies);

    size_t next_ = 0;
    bool inServedSend_ = false;
    Bytes resume_;
};

} // namespace nuxkerm::testing
