// The rule that holds back a receive notification while the line trickles:
// single decisions, and whole lines played through it in simulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "comm/settle.h"

namespace nuxkerm::testing {
namespace {

using namespace std::chrono_literals;
using comm::detail::CharacterTime;
using comm::detail::MaxHold;
using comm::detail::Micros;
using comm::detail::Millis;
using comm::detail::ReceiveSettle;
using comm::detail::SettleClock;

constexpr Micros Char38400{261};
constexpr Micros Char9600{1042};
constexpr Micros Char4800{2084};
constexpr Micros Char1200{8334};
const SettleClock::time_point Start{};

DCB Line(uint16_t BaudRate, uint8_t ByteSize = 8, uint8_t Parity = NOPARITY, uint8_t StopBits = ONESTOPBIT)
{
    DCB D{};
    D.BaudRate = BaudRate;
    D.ByteSize = ByteSize;
    D.Parity = Parity;
    D.StopBits = StopBits;
    return D;
}

struct CharTimeCase {
    const char *Name;
    DCB Dcb;
    Micros Expected;
};
void PrintTo(const CharTimeCase &C, std::ostream *Os) { *Os << C.Name; }

class CharTimeTest : public ::testing::TestWithParam<CharTimeCase> {};

TEST_P(CharTimeTest, CountsEveryBitOfACharacter)
{
    EXPECT_EQ(CharacterTime(GetParam().Dcb).count(), GetParam().Expected.count());
}

INSTANTIATE_TEST_SUITE_P(
    Settle, CharTimeTest,
    ::testing::Values(CharTimeCase{"plain_38400_8n1", Line(38400), Char38400},
                      CharTimeCase{"rate_code_38400", Line(CBR_38400), Char38400},
                      CharTimeCase{"even_parity_two_stop_bits_9600", Line(9600, 7, EVENPARITY, TWOSTOPBITS), 1146us},
                      CharTimeCase{"five_bits_one_and_a_half_stop_1200", Line(1200, 5, NOPARITY, ONE5STOPBITS), 6250us},
                      CharTimeCase{"unknown_speed_is_zero", Line(12345), 0us},
                      CharTimeCase{"no_speed_is_zero", Line(0), 0us}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A rule that has just seen a short message trickle in, one byte after each
// read, a character time apart: the next byte of that trickle is held.
// Returns the time of the last read.
SettleClock::time_point Primed(ReceiveSettle &Rule, Micros CharTime = Char38400)
{
    SettleClock::time_point Now = Start;
    Rule.Drained(Now);
    for (size_t I = 0; I < comm::detail::ShortMessage; ++I) {
        Now += CharTime;
        EXPECT_EQ(Rule.HoldFor(Now, 1, CharTime).count(), 0) << "byte " << I << " of a short message";
        Rule.Drained(Now);
    }
    return Now;
}

struct DecisionCase {
    const char *Name;
    int Threshold;
    Micros CharTime;
    Micros SinceRead; // from the last read to the look
    size_t Waiting;
    Millis Expected;
    size_t Expect = 0; // what the window said completes its message
};
void PrintTo(const DecisionCase &C, std::ostream *Os) { *Os << C.Name; }

class DecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionTest, AfterAShortMessage)
{
    const DecisionCase &C = GetParam();
    ReceiveSettle Rule;
    Rule.SetThreshold(C.Threshold, 1024);
    const auto LastRead = Primed(Rule, C.CharTime.count() > 0 ? C.CharTime : Char38400);
    Rule.Expect(C.Expect);
    EXPECT_EQ(Rule.HoldFor(LastRead + C.SinceRead, C.Waiting, C.CharTime).count(), C.Expected.count());
}

INSTANTIATE_TEST_SUITE_P(
    Settle, DecisionTest,
    ::testing::Values(
        // Two character times, in whole milliseconds: 0.5 ms at 38400 bps
        // is held 1 ms, 2.1 ms at 9600 2 ms, 4.2 ms at 4800 4 ms.
        DecisionCase{"trickle_at_38400_is_held_1_ms", 1024, Char38400, Char38400, 1, 1ms},
        DecisionCase{"trickle_at_9600_is_held_2_ms", 1024, Char9600, Char9600, 1, 2ms},
        DecisionCase{"trickle_at_4800_is_held_4_ms", 1024, Char4800, Char4800, 1, 4ms},
        DecisionCase{"two_bytes_together_still_trickle", 1024, Char38400, Char38400, 2, 1ms},
        DecisionCase{"a_burst_goes_at_once", 1024, Char38400, Char38400, 3, 0ms},
        DecisionCase{"a_byte_after_a_quiet_line_goes_at_once", 1024, Char38400, 3 * Char38400, 1, 0ms},
        DecisionCase{"threshold_reached_goes_at_once", 2, Char38400, Char38400, 2, 0ms},
        DecisionCase{"threshold_one_never_holds", 1, Char38400, Char38400, 1, 0ms},
        DecisionCase{"negative_threshold_never_holds", -1, Char38400, Char38400, 1, 0ms},
        // One more byte at 4800 bps takes 2.1 ms: no need to wait 4.
        DecisionCase{"hold_ends_when_the_threshold_can_have_come", 2, Char4800, Char4800, 1, 3ms},
        // At 1200 bps the next byte comes after the longest hold.
        DecisionCase{"a_line_slower_than_the_hold_never_holds", 1024, Char1200, Char1200, 1, 0ms},
        DecisionCase{"a_line_of_unknown_speed_never_holds", 1024, 0us, 100us, 1, 0ms},
        // A window that knows its message is 8 bytes long: a lone byte
        // waits while the line brings the other 7 (1.8 ms at 38400 bps).
        DecisionCase{"lone_byte_of_a_known_short_message_is_held", 1024, Char38400, 3 * Char38400, 1, 2ms, 8},
        DecisionCase{"known_short_message_complete_goes_at_once", 1024, Char38400, 3 * Char38400, 8, 0ms, 8},
        DecisionCase{"known_short_message_in_a_burst_goes_at_once", 1024, Char38400, 3 * Char38400, 3, 0ms, 8},
        // 7 more bytes at 9600 take 7.3 ms: more than any hold.
        DecisionCase{"known_short_message_slower_than_the_hold_is_not_held", 1024, Char9600, 3 * Char9600, 1, 0ms, 8},
        DecisionCase{"a_known_long_message_starts_as_a_trickle", 1024, Char38400, 3 * Char38400, 1, 0ms, 900},
        // In a trickle: the byte that completes the message is not held.
        DecisionCase{"the_last_byte_of_a_known_message_goes_at_once", 1024, Char38400, Char38400, 1, 0ms, 1},
        // Two more bytes at 4800 bps take 4.2 ms; one more, 2.1 ms.
        DecisionCase{"hold_ends_when_the_known_message_can_have_come", 1024, Char4800, Char4800, 1, 3ms, 2},
        // A long packet under way: nothing can be done before its end.
        DecisionCase{"trickle_of_a_known_long_message_is_held_longest", 1024, Char38400, Char38400, 1, MaxHold, 900},
        // Nine more bytes at 38400 bps take 2.3 ms.
        DecisionCase{"hold_of_a_known_long_message_ends_with_it", 1024, Char38400, Char38400, 1, 3ms, 10}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(Settle, NothingIsHeldBeforeTheFirstRead)
{
    ReceiveSettle Rule;
    Rule.SetThreshold(1024, 1024);
    for (int I = 0; I < 20; ++I)
        EXPECT_EQ(Rule.HoldFor(Start + I * Char38400, 1, Char38400).count(), 0);
}

// After a pause the trickle starts over: a short message that follows a
// long one is not held either.
TEST(Settle, APauseStartsTheCountOver)
{
    ReceiveSettle Rule;
    Rule.SetThreshold(1024, 1024);
    auto Now = Primed(Rule) + 10 * Char38400;
    for (size_t I = 0; I < comm::detail::ShortMessage; ++I) {
        EXPECT_EQ(Rule.HoldFor(Now, 1, Char38400).count(), 0) << "byte " << I;
        Rule.Drained(Now);
        Now += Char38400;
    }
}

TEST(Settle, AThresholdBeyondTheQueueMeansAFullQueue)
{
    ReceiveSettle Rule;
    Rule.SetThreshold(4096, 1024);
    EXPECT_EQ(Rule.Threshold(), 1024u);
    Rule.SetThreshold(0, 1024);
    EXPECT_EQ(Rule.Threshold(), 1u);
}

// --- a whole line through the rule --------------------------------------

struct Outcome {
    size_t Events = 0;
    Micros LongestWait{0}; // of a byte, from its arrival until it is told
};

// Count bytes arrive one at a time, Gap apart, at a driver that follows the
// rule (its watch is off while a notification is held), and a window that
// reads the port empty at each notification.
Outcome PlayLine(size_t Count, Micros Gap, Micros CharTime, int Threshold, size_t Expect)
{
    ReceiveSettle Rule;
    Rule.SetThreshold(Threshold, 1024);
    Rule.Expect(Expect);
    std::vector<SettleClock::time_point> Unread;
    // A flag beside the time rather than an optional: GCC 12 at -O3 takes
    // the optional's value for uninitialised (-Wmaybe-uninitialized).
    bool Holding = false;
    SettleClock::time_point HoldEnds{};
    Outcome Out;
    auto Tell = [&](SettleClock::time_point Now) {
        ++Out.Events;
        for (auto At : Unread)
            Out.LongestWait = std::max(Out.LongestWait, std::chrono::duration_cast<Micros>(Now - At));
        Unread.clear();
        Rule.Drained(Now);
        Holding = false;
    };
    for (size_t I = 0; I < Count; ++I) {
        const auto At = Start + static_cast<int64_t>(I) * Gap;
        if (Holding && HoldEnds <= At)
            Tell(HoldEnds);
        Unread.push_back(At);
        if (Holding)
            continue;
        const Micros Hold = Rule.HoldFor(At, Unread.size(), CharTime);
        if (Hold.count() == 0)
            Tell(At);
        else {
            HoldEnds = At + Hold;
            Holding = true;
        }
    }
    if (Holding)
        Tell(HoldEnds);
    return Out;
}

struct LineCase {
    const char *Name;
    size_t Bytes;
    Micros Gap;
    Micros CharTime;
    int Threshold;
    size_t MaxEvents;
    Micros MaxWait;
    size_t Expect = 0; // what the window said completes its message
};
void PrintTo(const LineCase &C, std::ostream *Os) { *Os << C.Name; }

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, FewerEventsAndNoByteWaitsLongerThanTheHold)
{
    const LineCase &C = GetParam();
    const Outcome Out = PlayLine(C.Bytes, C.Gap, C.CharTime, C.Threshold, C.Expect);
    EXPECT_LE(Out.Events, C.MaxEvents);
    EXPECT_GE(Out.Events, 1u);
    EXPECT_LE(Out.LongestWait.count(), C.MaxWait.count());
}

INSTANTIATE_TEST_SUITE_P(
    Settle, LineTest,
    ::testing::Values(
        // A long packet: one event for four bytes at 38400 bps, for two at
        // 9600, where the hold is shorter against the character time.
        LineCase{"packet_at_38400", 1000, Char38400, Char38400, 1024, 1000 / 3, 1ms},
        LineCase{"packet_at_9600", 1000, Char9600, Char9600, 1024, 1000 * 2 / 3, 2ms},
        // A sender slower than its line: still a trickle while the gaps
        // stay under two character times.
        LineCase{"slow_sender_at_38400", 500, 450us, Char38400, 1024, 500 * 2 / 3, 1ms},
        // Gaps of three character times: every byte stands alone.
        LineCase{"gaps_longer_than_the_quiet_time", 100, 3 * Char38400, Char38400, 1024, 100, 0us},
        LineCase{"acknowledgement_is_not_held", 6, Char38400, Char38400, 1024, 6, 0us},
        LineCase{"threshold_one_tells_every_byte", 100, Char38400, Char38400, 1, 100, 0us},
        // An acknowledgement whose length the window knows: one wake-up.
        LineCase{"known_acknowledgement_is_gathered", 8, Char38400, Char38400, 1024, 1, 2ms, 8},
        // Its bytes slower than the line: gathered as far as the hold
        // goes, and no byte waits past it.
        LineCase{"known_acknowledgement_from_a_slow_sender", 8, 2 * Char38400, Char38400, 1024, 6, 2ms, 8},
        // A long packet whose length the window knows: one event for about
        // fifteen bytes at 38400 bps, and none waits past the longest hold.
        LineCase{"known_packet_at_38400", 1000, Char38400, Char38400, 1024, 1000 / 12, MaxHold, 1000}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace nuxkerm::testing
