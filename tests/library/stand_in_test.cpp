// The stand-in's give-up clock and the watch's ticker that wakes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/clock.h"
#include "library/stand_in.h"
#include "library/watch_ticker.h"

namespace nuxkerm::library {
namespace {

// Each row: the stand-in told of life (a call's start, Abort pressed) and
// of a packet at the ticks given, the engine's last advance, and what it
// makes of the time at Now. Ticks wrap at 2^32; the nearer tick is the later.
TEST(StandIn, QuietTimeDueAndWhy)
{
    constexpr uint32_t Wrap = 0xFFFFF000u; // 4096 ms before the tick count wraps
    const struct {
        const char *Name;
        uint32_t GiveUpSeconds;
        uint32_t AliveAt;
        std::optional<uint32_t> PacketAt;
        uint32_t AdvanceAt; // the engine's LastAdvanceTick
        uint32_t Now;
        uint32_t QuietMs;
        bool Due;
        const char *Why; // once due; null: not asked
    } Rows[] = {
        {"progress_is_life", 60, 0, std::nullopt, 10000, 15000, 5000, false, nullptr},
        {"a_press_is_life", 60, 12000, std::nullopt, 10000, 15000, 3000, false, nullptr},
        {"silent_to_the_limit", 60, 0, std::nullopt, 0, 60000, 60000, true, "no answer from the peer for 60 s"},
        {"just_before_the_limit", 60, 0, std::nullopt, 0, 59999, 59999, false, nullptr},
        {"answers_without_progress", 60, 0, 59000, 0, 60000, 60000, true, "no progress with the peer for 60 s"},
        {"an_old_answer_is_no_answer", 60, 0, 0, 0, 61000, 61000, true, "no answer from the peer for 60 s"},
        {"never_gives_up", 0, 0, std::nullopt, 0, 4000000000u, 4000000000u, false, nullptr},
        {"a_day_does_not_overflow", 86400, 0, std::nullopt, 0, 86399999, 86399999, false, nullptr},
        {"a_day_passes", 86400, 0, std::nullopt, 0, 86400000, 86400000, true, "no answer from the peer for 86400 s"},
        {"across_the_wrap", 5, Wrap, std::nullopt, Wrap - 1000, Wrap + 5000, 5000, true,
         "no answer from the peer for 5 s"},
        {"advance_after_the_wrap", 5, Wrap, std::nullopt, 2000, 6000, 4000, false, nullptr},
    };
    for (const auto &R : Rows) {
        SCOPED_TRACE(R.Name);
        app::SimulatedClock Clock;
        const app::ScopedClock Use(Clock);
        TStandIn StandIn(R.GiveUpSeconds);
        Clock.SetNow(R.AliveAt);
        StandIn.Alive();
        if (R.PacketAt) {
            Clock.SetNow(*R.PacketAt);
            StandIn.Packet();
        }
        Clock.SetNow(R.Now);
        EXPECT_EQ(StandIn.QuietMs(R.AdvanceAt), R.QuietMs);
        EXPECT_EQ(StandIn.Due(R.AdvanceAt), R.Due);
        if (R.Why != nullptr) {
            EXPECT_EQ(StandIn.Why(), R.Why);
        }
    }
}

// When the ticker wakes next: the give-up time of a transfer under way, and
// the status refresh while a file goes on the terminal, whichever is first.
TEST(WatchTicker, WakesForTheFirstDeadlineThatCanCome)
{
    const struct {
        const char *Name;
        TTickerFacts Facts;
        std::optional<uint32_t> WaitMs;
    } Rows[] = {
        {"an_idle_server_sleeps", {.GiveUpMs = 60000, .Watching = false}, std::nullopt},
        {"never_giving_up_sleeps", {.GiveUpMs = 0, .Watching = true, .QuietMs = 5000}, std::nullopt},
        {"the_rest_of_the_give_up_time", {.GiveUpMs = 60000, .Watching = true, .QuietMs = 15000}, 45000},
        {"the_give_up_time_gone_by", {.GiveUpMs = 60000, .Watching = true, .QuietMs = 70000}, 0},
        {"the_question_looks_each_second",
         {.GiveUpMs = 60000, .Watching = true, .Asking = true, .QuietMs = 70000},
         kStatusRefreshMs},
        {"a_status_line_never_drawn_is_due",
         {.GiveUpMs = 60000, .Watching = true, .StatusLine = true, .SinceStatusMs = 5000},
         0},
        {"the_status_refresh_comes_first",
         {.GiveUpMs = 60000, .Watching = true, .QuietMs = 1000, .StatusLine = true, .SinceStatusMs = 300},
         700},
        {"the_give_up_comes_first",
         {.GiveUpMs = 60000, .Watching = true, .QuietMs = 59800, .StatusLine = true, .SinceStatusMs = 300},
         200},
        {"a_status_line_alone", {.StatusLine = true, .SinceStatusMs = 250}, 750},
    };
    for (const auto &R : Rows)
        EXPECT_EQ(TickerWaitMs(R.Facts), R.WaitMs) << R.Name;
}

} // namespace
} // namespace nuxkerm::library
