#include "library/call_result.h"

namespace nuxkerm::library {

namespace {

// One thread calls the exports: these need no lock.
std::optional<TCallRecord> &Last()
{
    static std::optional<TCallRecord> Record;
    return Record;
}

unsigned &MissingFiles()
{
    static unsigned Count = 0;
    return Count;
}

bool &Recorded()
{
    static bool Flag = false;
    return Flag;
}

} // namespace

const std::optional<TCallRecord> &LastCall() { return Last(); }

void CountMissingFile() { ++MissingFiles(); }

void SeriesEnded() { MissingFiles() = 0; }

TCallRecording::TCallRecording(TCallResult Fallback, bool EndsSeries) : Fallback_(Fallback), EndsSeries_(EndsSeries)
{
    Restart();
}

void TCallRecording::Restart()
{
    Last().reset();
    Recorded() = false;
}

TCallRecording::~TCallRecording()
{
    if (!Recorded())
        Record(Fallback_, {});
    if (EndsSeries_)
        SeriesEnded();
}

// A missing file makes a series that went well otherwise a failed one; a
// stop stays a stop.
void TCallRecording::Record(TCallResult Result, const TTallyCounts &Counts)
{
    TCallRecord R{.Result = Result, .Counts = Counts};
    R.Counts.Failed += MissingFiles();
    if (MissingFiles() > 0 && Result == TCallResult::Done)
        R.Result = TCallResult::Failed;
    Last() = R;
    Recorded() = true;
}

} // namespace nuxkerm::library
