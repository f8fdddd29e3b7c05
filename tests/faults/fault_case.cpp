#include "fault_case.h"

#include <cstdio>

namespace nuxkerm::faults {

// Our sender does not take our server's Break for the end: the server
// numbers it with its own expected number, which the sender's dispatcher
// does not accept, so the sender goes on resending until its user aborts.
// A line that hangs up ends every end of ours by itself.
bool EndsOnlyByAbort(const FaultCase &Case)
{
    return Case.What == Fault::ServerAbort && Case.Pair == Ends::OursToOurs;
}

bool AbortStillCompletes(const FaultCase &Case) { return Case.What == Fault::SenderAbort && Case.Phase == 'B'; }

const char *EndsText(Ends Pair)
{
    switch (Pair) {
    case Ends::OursToCKermit: return "ours -> C-Kermit";
    case Ends::CKermitToOurs: return "C-Kermit -> ours";
    case Ends::OursToOurs: return "ours -> ours";
    }
    return "?";
}

std::string FaultText(const FaultCase &Case)
{
    char Rate[32];
    std::snprintf(Rate, sizeof Rate, "%g", Case.Rate);
    switch (Case.What) {
    case Fault::None: return Case.Bps == 38400 ? "none" : "none, " + std::to_string(Case.Bps) + " bps";
    case Fault::BitErrors: return std::string("bit errors ") + Rate;
    case Fault::DroppedBytes: return std::string("dropped bytes ") + Rate;
    case Fault::Garbage: return "garbage bursts";
    case Fault::FramedGarbage: return "garbage bursts with MARK/CR";
    case Fault::Silence: return "silent mid-file, then back";
    case Fault::HangUp: return "hang-up (unplugged) mid-file";
    case Fault::SenderAbort: return std::string("sender Abort in ") + Case.Phase;
    case Fault::ServerAbort: return "server Abort mid-file";
    case Fault::CannotStore: return "receiver cannot store the file";
    }
    return "?";
}

namespace {

struct Row {
    const char *Name;
    Fault What;
    double Rate;
    char Phase;
    uint32_t Bps = 38400;
};

// At 1200 bps a long packet takes 8.3 s to go out, longer than the reply
// timeout: three of them are enough to show that each goes once.
constexpr uint64_t kSlowFileSize = 2500;

// What every pair of ends goes through.
const Row LineRows[] = {
    {"clean", Fault::None, 0, 0},
    {"ber_1e_5", Fault::BitErrors, 1e-5, 0},
    {"ber_1e_4", Fault::BitErrors, 1e-4, 0},
    {"drop_1e_4", Fault::DroppedBytes, 1e-4, 0},
    {"garbage", Fault::Garbage, 0, 0},
    {"garbage_framed", Fault::FramedGarbage, 0, 0},
    {"silent_then_back", Fault::Silence, 0, 0},
    {"hang_up", Fault::HangUp, 0, 0},
    {"slow_1200", Fault::None, 0, 0, 1200},
    {"cannot_store", Fault::CannotStore, 0, 0},
};

const Row SenderAbortRows[] = {
    {"abort_in_S", Fault::SenderAbort, 0, 'S'}, {"abort_in_F", Fault::SenderAbort, 0, 'F'},
    {"abort_in_D", Fault::SenderAbort, 0, 'D'}, {"abort_in_Z", Fault::SenderAbort, 0, 'Z'},
    {"abort_in_B", Fault::SenderAbort, 0, 'B'},
};

const Row ServerAbortRow = {"server_abort", Fault::ServerAbort, 0, 0};

// The CI run: each kind of fault once per pair where it says most.
bool InShortRun(Ends Pair, const std::string &Row)
{
    static const char *const Common[] = {"ber_1e_4", "drop_1e_4", "garbage_framed", "silent_then_back",
                                         "hang_up", "server_abort", "cannot_store", "slow_1200"};
    for (const char *Name : Common)
        if (Row == Name)
            return true;
    if (Pair == Ends::OursToCKermit)
        return Row == "garbage" || Row == "abort_in_D" || Row == "abort_in_Z";
    if (Pair == Ends::OursToOurs)
        return Row == "abort_in_F" || Row == "abort_in_B";
    return false;
}

std::vector<FaultCase> MakeCases()
{
    struct PairRow {
        Ends Pair;
        const char *Prefix;
    };
    const PairRow Pairs[] = {{Ends::OursToCKermit, "ours_to_ckermit"},
                             {Ends::CKermitToOurs, "ckermit_to_ours"},
                             {Ends::OursToOurs, "ours_to_ours"}};
    std::vector<FaultCase> Cases;
    uint64_t Seed = 1000;
    for (const PairRow &P : Pairs) {
        std::vector<Row> Rows(std::begin(LineRows), std::end(LineRows));
        if (P.Pair != Ends::CKermitToOurs)
            Rows.insert(Rows.end(), std::begin(SenderAbortRows), std::end(SenderAbortRows));
        if (P.Pair != Ends::OursToCKermit)
            Rows.push_back(ServerAbortRow);
        for (const Row &R : Rows) {
            FaultCase C;
            C.Name = std::string(P.Prefix) + "_" + R.Name;
            C.Pair = P.Pair;
            C.What = R.What;
            C.Rate = R.Rate;
            C.Phase = R.Phase;
            C.Short = InShortRun(P.Pair, R.Name);
            C.Seed = ++Seed;
            C.Bps = R.Bps;
            if (R.Bps < 9600)
                C.MaxFileSize = kSlowFileSize;
            Cases.push_back(C);
        }
    }
    return Cases;
}

} // namespace

const std::vector<FaultCase> &AllCases()
{
    static const std::vector<FaultCase> Cases = MakeCases();
    return Cases;
}

} // namespace nuxkerm::faults
