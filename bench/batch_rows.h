// Batches of files: our host program against C-Kermit's sender, many small
// files into a C-Kermit server and a few into receivers that are no server.
#pragma once

#include <string>
#include <vector>

namespace nuxkerm::bench {

struct BatchRow {
    std::string Case, Program;
    double Seconds = 0; // the sender's wall seconds, median of the runs that delivered
    int Failed = 0;     // runs in which a file did not arrive or a program failed
};

// HostProgram: the nuxkerm program. Repeat runs of each case and program.
std::vector<BatchRow> MeasureBatches(const std::string &HostProgram, int Repeat);
void PrintBatches(const std::vector<BatchRow> &Rows);

} // namespace nuxkerm::bench
