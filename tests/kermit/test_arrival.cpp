// What the engine tells the port of the frame arriving: how many more bytes
// complete it, as each byte of real frames comes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <QCoreApplication>
#include <chrono>
#include <functional>

#include "comm/port.h"
#include "engine_fixture.h"
#include "frames.h"
#include "kermit/arrival.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::MakeFrame;

struct ArrivalCase {
    const char *Name;
    Bytes Frame; // with its carriage return
    uint8_t Check;
    // Bytes after MARK that must come before the count is exact: LEN, or a
    // long frame's header.
    std::size_t Header;
};
void PrintTo(const ArrivalCase &C, std::ostream *Os) { *Os << C.Name; }

class ArrivalTest : public ::testing::TestWithParam<ArrivalCase> {};

// Byte by byte, and once the header is in the count is exactly what is left
// of the frame; before it, it is never more than that.
TEST_P(ArrivalTest, CountsWhatIsLeftOfTheFrame)
{
    const ArrivalCase &C = GetParam();
    TArrival A;
    EXPECT_EQ(A.More(C.Check), 5u + CheckLength(C.Check)) << "nothing begun: the shortest frame";
    for (std::size_t I = 0; I < C.Frame.size(); ++I) {
        A.Feed(&C.Frame[I], 1);
        const std::size_t Left = C.Frame.size() - I - 1;
        if (I >= C.Header)
            EXPECT_EQ(A.More(C.Check), Left == 0 ? 1u : Left) << "after byte " << I;
        else
            EXPECT_LE(A.More(C.Check), Left) << "after byte " << I;
    }
}

Bytes Data(std::size_t N) { return Bytes(N, 'x'); }

INSTANTIATE_TEST_SUITE_P(
    Arrival, ArrivalTest,
    ::testing::Values(ArrivalCase{"acknowledgement_under_the_crc", MakeFrame(5, 'Y', {}, 3), 3, 1},
                      ArrivalCase{"acknowledgement_under_the_sum", MakeFrame(5, 'Y', {}, 1), 1, 1},
                      ArrivalCase{"init_answer_with_its_field", MakeFrame(0, 'Y', Data(13), 1), 1, 1},
                      ArrivalCase{"long_data_frame", MakeFrame(7, 'D', Data(980), 3), 3, 5}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Noise ahead of a frame, a frame cut short and the next one, a MARK with
// its 8th bit set: the count follows the last MARK that came.
TEST(Arrival, TheLastMarkBeginsTheFrame)
{
    const Bytes Ack = MakeFrame(1, 'Y', {}, 3);
    Bytes Line = testing::ToBytes("noise");
    const Bytes Cut = MakeFrame(9, 'D', Data(40), 3);
    Line.insert(Line.end(), Cut.begin(), Cut.begin() + 10);
    Line.push_back(0x81);
    Line.insert(Line.end(), Ack.begin() + 1, Ack.begin() + 3);
    TArrival A;
    A.Feed(Line.data(), Line.size());
    EXPECT_EQ(A.More(3), Ack.size() - 3);

    A.Reset();
    EXPECT_EQ(A.More(3), 8u);
    A.Feed(Ack.data() + 1, 4); // no MARK: nothing begun
    EXPECT_EQ(A.More(3), 8u);
}

// The engine on a line tells its port, as bytes come, how many more complete
// the frame under way, and the shortest frame once that one has been taken.
class ArrivalOnLine : public testing::EngineOnLine {
protected:
    static size_t Told()
    {
        const comm::detail::Port *P = comm::detail::FindPort(0);
        return P != nullptr ? P->Settle.Expected() : 0;
    }
    static bool PumpUntil(const std::function<bool()> &Done)
    {
        const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!Done() && std::chrono::steady_clock::now() < Until)
            QCoreApplication::processEvents();
        return Done();
    }
};

TEST_F(ArrivalOnLine, ThePortHearsWhatCompletesTheFrameUnderWay)
{
    const Bytes Answer = MakeFrame(3, 'Y', testing::ToBytes("abcdefghij"), 1);
    Line.Inject(1, testing::ToString(Bytes(Answer.begin(), Answer.begin() + 3)));
    EXPECT_TRUE(PumpUntil([&] { return Told() == Answer.size() - 3; })) << Told();
    Line.Inject(1, testing::ToString(Bytes(Answer.begin() + 3, Answer.end())));
    EXPECT_TRUE(PumpUntil([&] { return Told() == 6; })) << Told();

    // A whole frame and the start of the next in one read: the next counts.
    const Bytes Next = MakeFrame(4, 'Y', testing::ToBytes("abcdefghijklmnop"), 1);
    Bytes Both = Answer;
    Both.insert(Both.end(), Next.begin(), Next.begin() + 4);
    Line.Inject(1, testing::ToString(Both));
    EXPECT_TRUE(PumpUntil([&] { return Told() == Next.size() - 4; })) << Told();
}

} // namespace
} // namespace nuxkerm
