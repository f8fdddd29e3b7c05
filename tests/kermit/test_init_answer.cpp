// The reply to a peer's Send-Init agrees to what both sides offered and to
// nothing more.
#include <gtest/gtest.h>

#include "app/clock.h"
#include "kermit/kermit.h"
#include "peer.h"
#include "serial/serivo.h"
#include "work_dir.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::EncodeField;
using testing::MakeFrame;
using testing::ToBytes;

Bytes With(Bytes B, size_t I, uint8_t V)
{
    B.at(I) = V;
    return B;
}

// A receiver on a line of DataBits, the frames it writes, and a feed of
// the peer's packets.
struct Receiver {
    explicit Receiver(uint8_t DataBits = 8)
    {
        Port.SetDataBits(DataBits);
        K.Comm = &Port;
        K.SetFrameWriter([this](const uint8_t *F, uint16_t N) {
            for (auto &P : Parser.Feed(F, N))
                Out.push_back(std::move(P));
        });
    }
    void Feed(uint8_t Seq, char Type, const Bytes &Data)
    {
        const Bytes F = MakeFrame(Seq, Type, Data);
        K.QueueChunk(F.data(), static_cast<uint16_t>(F.size()));
    }
    // The reply to the peer's Send-Init field Offer.
    Bytes Answer(const Bytes &Offer)
    {
        Feed(0, 'S', Offer);
        EXPECT_EQ(Out.size(), 1u);
        EXPECT_EQ(Out.at(0).Type, 'Y');
        return Out.at(0).Data;
    }

    app::SimulatedClock Clock{20, 1};
    app::ScopedClock Use{Clock};
    TSerivo Port;
    TKermit K;
    testing::FrameParser Parser;
    std::vector<testing::PeerFrame> Out;
};

// A receiver's answer to the 8th-bit prefix a sender offers, on either kind
// of line: a prefix named is agreed ('Y') and used; a sender that says 'Y'
// only said it would prefix if asked, and its bytes follow its offer, so
// nothing is agreed and the reply says 'Y' back; a prefix that clashes
// with the control prefix is declined.
TEST(SendInitAnswer, EighthBitPrefixIsTheSendersOffer)
{
    struct Row {
        const char *Name;
        uint8_t DataBits;
        uint8_t PeerQbin;
        uint8_t Reply;
        uint8_t Agreed;
    };
    const Row Rows[] = {
        {"7bit_peer_Y", 7, 'Y', 'Y', 0},     {"8bit_peer_Y", 8, 'Y', 'Y', 0},
        {"7bit_peer_amp", 7, '&', 'Y', '&'}, {"8bit_peer_amp", 8, '&', 'Y', '&'},
        {"7bit_peer_other", 7, '`', 'Y', '`'}, {"8bit_peer_qctl", 8, '#', 'N', 0},
        {"7bit_peer_N", 7, 'N', 'Y', 0},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        Receiver Rx(R.DataBits);
        const Bytes Reply = Rx.Answer(testing::SendInitField(R.PeerQbin));
        ASSERT_EQ(Reply.size(), kSendInitSize);
        EXPECT_EQ(Reply[6], R.Reply);
        EXPECT_EQ(Rx.K.BinQuote, R.Agreed);
    }
}

// CAPAS of the reply: only the capabilities both sides have. This side has
// long packets and attributes.
TEST(SendInitAnswer, CapabilitiesAreThoseBothOffer)
{
    struct Row {
        const char *Name;
        Bytes Offer;
        uint8_t Capas;
    };
    const Bytes Init = testing::SendInitField();
    const Row Rows[] = {
        {"long_only", With(Init, 9, ' ' + 2), ' ' + 2},
        {"long_and_attributes", With(Init, 9, ' ' + 10), ' ' + 10},
        {"attributes_only", With(Init, 9, ' ' + 8), ' ' + 8},
        {"none", With(Init, 9, ' '), ' '},
        {"long_windows_attributes", With(Init, 9, ' ' + 14), ' ' + 10},
        {"long_bit_without_its_fields", Bytes(Init.begin(), Init.begin() + 10), ' '},
        {"six_byte_field", Bytes(Init.begin(), Init.begin() + 6), ' '},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        Receiver Rx;
        const Bytes Reply = Rx.Answer(R.Offer);
        ASSERT_EQ(Reply.size(), kSendInitSize);
        EXPECT_EQ(Reply[9], R.Capas);
    }
}

// On a 7-bit line a sender that says 'Y' and never prefixes: its '&' is
// data, and "AT&T" is stored as it was sent.
TEST(SendInitAnswer, WillingSenderOnSevenBitLineKeepsItsAmpersands)
{
    testing::WorkDir Dir;
    Receiver Rx(7);
    EXPECT_EQ(Rx.Answer(testing::SendInitField('Y')).at(6), 'Y');
    Rx.Feed(1, 'F', EncodeField(ToBytes("att.txt")));
    Rx.Feed(2, 'D', EncodeField(ToBytes("AT&T")));
    Rx.Feed(3, 'Z', {});
    ASSERT_EQ(Rx.Out.size(), 4u);
    EXPECT_EQ(testing::ReadAll("att.txt"), ToBytes("AT&T"));
}

} // namespace
} // namespace nuxkerm
