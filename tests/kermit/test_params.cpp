// The object's defaults, the sequence step and the Send-Init field.
#include <gtest/gtest.h>

#include "kermit/chars.h"
#include "kermit/kermit.h"
#include "peer.h"
#include "serial/serivo.h"

namespace nuxkerm {
namespace {

using testing::Bytes;

// CAPAS '.': long packets, sliding windows and file attributes; WINDO '>':
// 30; then no checkpoints, WHATAMI 'F' (binary, literal names) and the
// system type "U1".
const Bytes kOwnSendInit = {126, 37, 32, 64, 45, 35, 89, 51, 32, 46, 62, 42, 72, 48, 95, 95, 95, 70, 34, 85, 49};
// A peer's field like ours, but asking for the one-character check and
// offering long packets only.
const Bytes kPeerSendInit = {126, 37, 32, 64, 45, 35, 89, 49, 32, 34, 32, 42, 72};

TEST(KermitObject, StartsWithDefaultsInBothBlocks)
{
    TKermit K;
    const TKermitParams Defaults{94, 5, 0, 0, 13, '#', ' ', 990, 3, true, 30};
    EXPECT_EQ(K.LocalParams, Defaults);
    EXPECT_EQ(K.RemoteParams, Defaults);
    EXPECT_TRUE(K.LongPackets);
    EXPECT_FALSE(K.RepeatOn);
    EXPECT_EQ(K.State, TKermitState::ksAck);
    EXPECT_TRUE(K.RxQueue.empty());
    EXPECT_EQ(K.BinQuote, 0);
}

// Sequence numbers run from 0 to 63, so the successor of 63 is 0, not 64.
TEST(KermitChars, NextSeqWrapsAt64)
{
    EXPECT_EQ(NextSeq(0), 1);
    EXPECT_EQ(NextSeq(62), 63);
    EXPECT_EQ(NextSeq(63), 0);
}

TEST(EncodeParams, WritesOwnSendInit)
{
    TKermit K;
    std::array<uint8_t, kSendInitSize> Out{};
    ASSERT_EQ(K.EncodeParams(Out.data()), kSendInitSize);
    EXPECT_EQ(Bytes(Out.begin(), Out.end()), kOwnSendInit);

    K.LongPackets = false;
    Out.fill(0xAA);
    ASSERT_EQ(K.EncodeParams(Out.data()), 6);
    EXPECT_EQ(Bytes(Out.begin(), Out.begin() + 6), Bytes(kOwnSendInit.begin(), kOwnSendInit.begin() + 6));
    EXPECT_EQ(Out[6], 0xAA);
}

// One Send-Init field and the state it must leave in a fresh TKermit. Rows leave out trailing
// members of Expect, which then take their defaults, and a BinQuote of 0 means that no 8th-bit
// prefix was agreed.
struct DecodeCase {
    const char *Name;
    Bytes Field;
    uint8_t Len; // what the caller passes; bytes beyond it are stale buffer content
    TKermitParams Expect;
    uint8_t BinQuote = 0;
};

// Takes the field by value, so the shared constants stay unchanged and calls can be nested to
// alter several bytes.
Bytes With(Bytes B, size_t I, uint8_t V)
{
    B[I] = V;
    return B;
}

class DecodeParamsTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeParamsTest, FillsRemoteParams)
{
    const DecodeCase &C = GetParam();
    TKermit K;
    K.DecodeParams(C.Field.data(), C.Len);
    EXPECT_EQ(K.RemoteParams, C.Expect);
    EXPECT_EQ(K.BinQuote, C.BinQuote);
    // Holds even for the row whose peer names '~', because the local repeat prefix of a fresh
    // object is still a space.
    EXPECT_FALSE(K.RepeatOn);
}

// Stale bytes behind a short field: they must not be taken for its values.
const Bytes kStale = {'0', '0', '0', '0', '0', '0', '&', '1', '~', '"', ' ', '*', 'H'};

// Values past Len must come from defaults: with three bytes '9', '0', '0' the results are 57 - 32
// = 25 and twice 48 - 32 = 16, and the rest is default. NPAD is capped at 94, also when the byte
// is below a space: 5 - 32 wraps to 229 in 8 bits. The long length counts only if the CAPAS bit of
// value 2 is set ('"' is 34 - 32 = 2, '!' only 1) and both length bytes are present, hence 0 for
// 12 bytes. A QBIN equal to either side's QCTL is refused.
INSTANTIATE_TEST_SUITE_P(
    Fields, DecodeParamsTest,
    ::testing::Values(
        DecodeCase{"own_13_bytes", kPeerSendInit, 13, {94, 5, 0, 0, 13, '#', ' ', 990}},
        DecodeCase{"len12_no_long_packets", kPeerSendInit, 12, {94, 5, 0, 0, 13, '#', ' ', 0}},
        DecodeCase{"capas_continuation_only", With(kPeerSendInit, 9, '!'), 13, {94, 5, 0, 0, 13, '#', ' ', 0}},
        DecodeCase{"padc_at_is_nul", With(kPeerSendInit, 3, '@'), 13, {94, 5, 0, 0, 13, '#', ' ', 990}},
        DecodeCase{"padc_J_is_lf", With(kPeerSendInit, 3, 'J'), 13, {94, 5, 0, 10, 13, '#', ' ', 990}},
        DecodeCase{"rept_adopted_with_long", With(kPeerSendInit, 8, '~'), 13, {94, 5, 0, 0, 13, '#', '~', 990}},
        DecodeCase{"rept_ignored_without_long", With(With(kPeerSendInit, 8, '~'), 9, ' '), 13,
                   {94, 5, 0, 0, 13, '#', ' ', 0}},
        DecodeCase{"six_bytes", Bytes(kPeerSendInit.begin(), kPeerSendInit.begin() + 6), 6,
                   {94, 5, 0, 0, 13, '#', ' ', 0}},
        DecodeCase{"empty_field_defaults", kStale, 0, {80, 5, 0, 0, 13, '#', ' ', 0}},
        DecodeCase{"three_bytes_rest_default", With(kStale, 0, '9'), 3, {25, 16, 16, 0, 13, '#', ' ', 0}},
        DecodeCase{"npad_hostile_capped", With(kPeerSendInit, 2, 0xFF), 13, {94, 5, 94, 0, 13, '#', ' ', 990}},
        DecodeCase{"npad_below_space_capped", With(kPeerSendInit, 2, 5), 13, {94, 5, 94, 0, 13, '#', ' ', 990}},
        DecodeCase{"maxlx_largest", With(With(kPeerSendInit, 11, '~'), 12, '~'), 13,
                   {94, 5, 0, 0, 13, '#', ' ', 94 * 95 + 94}},
        DecodeCase{"qbin_ampersand", With(kPeerSendInit, 6, '&'), 13, {94, 5, 0, 0, 13, '#', ' ', 990}, '&'},
        DecodeCase{"qbin_backquote", With(kPeerSendInit, 6, '`'), 13, {94, 5, 0, 0, 13, '#', ' ', 990}, '`'},
        DecodeCase{"qbin_in_seven_byte_field", With(Bytes(kPeerSendInit.begin(), kPeerSendInit.begin() + 7), 6, '&'),
                   7, {94, 5, 0, 0, 13, '#', ' ', 0}, '&'},
        DecodeCase{"qbin_N", With(kPeerSendInit, 6, 'N'), 13, {94, 5, 0, 0, 13, '#', ' ', 990}},
        DecodeCase{"qbin_letter_refused", With(kPeerSendInit, 6, 'A'), 13, {94, 5, 0, 0, 13, '#', ' ', 990}},
        DecodeCase{"qbin_same_as_qctl_refused", With(kPeerSendInit, 6, '#'), 13, {94, 5, 0, 0, 13, '#', ' ', 990}},
        DecodeCase{"qbin_same_as_peer_qctl_refused", With(With(kPeerSendInit, 5, '!'), 6, '!'), 13,
                   {94, 5, 0, 0, 13, '!', ' ', 990}},
        DecodeCase{"chkt_3_taken", With(kPeerSendInit, 7, '3'), 13, {94, 5, 0, 0, 13, '#', ' ', 990, 3}},
        DecodeCase{"chkt_2_taken", With(kPeerSendInit, 7, '2'), 13, {94, 5, 0, 0, 13, '#', ' ', 990, 2}},
        DecodeCase{"chkt_beyond_len_ignored", kOwnSendInit, 7, {94, 5, 0, 0, 13, '#', ' ', 0}},
        DecodeCase{"qbin_beyond_len_ignored", kStale, 6, {16, 16, 16, 112, 16, '0', ' ', 0}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A line that cannot carry the 8th bit (fewer data bits, or a parity bit)
// has this side ask for 8th-bit prefixing with '&', and the prefix is agreed
// with a peer that says 'Y' or names '&' as well; an 8-bit line says 'Y' and
// takes the prefix the peer names.
TEST(Qbin, AskedForOnASevenBitLineAndAgreed)
{
    struct Row {
        const char *Name;
        uint8_t DataBits, Parity;
        uint8_t Asked;
        uint8_t PeerQbin;
        uint8_t Agreed;
    };
    const Row Rows[] = {
        {"8n_peer_Y", 8, NOPARITY, 'Y', 'Y', 0},
        {"8n_peer_amp", 8, NOPARITY, 'Y', '&', '&'},
        {"7n_peer_Y", 7, NOPARITY, '&', 'Y', '&'},
        {"7n_peer_amp", 7, NOPARITY, '&', '&', '&'},
        {"7n_peer_N", 7, NOPARITY, '&', 'N', 0},
        {"7n_peer_other_prefix", 7, NOPARITY, '&', '`', 0},
        {"8e_peer_Y", 8, EVENPARITY, '&', 'Y', '&'},
        {"7o_peer_Y", 7, ODDPARITY, '&', 'Y', '&'},
        {"8m_peer_Y", 8, MARKPARITY, '&', 'Y', '&'},
        {"5n_peer_Y", 5, NOPARITY, '&', 'Y', '&'},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        TSerivo Port;
        Port.SetDataBits(R.DataBits);
        Port.SetParity(R.Parity);
        TKermit K;
        K.Comm = &Port;
        std::array<uint8_t, kSendInitSize> Out{};
        ASSERT_EQ(K.EncodeParams(Out.data()), kSendInitSize);
        EXPECT_EQ(Out[6], R.Asked);
        const Bytes Peer = With(kPeerSendInit, 6, R.PeerQbin);
        K.DecodeParams(Peer.data(), 13);
        EXPECT_EQ(K.BinQuote, R.Agreed);
    }
}

// The calls share one object and build on each other, so their order matters. First only the peer
// offers '~': its prefix is recorded, but RepeatOn stays false because the local prefix is a
// space.
TEST(DecodeParams, RepeatOnOnlyWhenBothSidesUseRepeatCounts)
{
    TKermit K;
    const Bytes Peer = With(kOwnSendInit, 8, '~');
    K.DecodeParams(Peer.data(), 13);
    EXPECT_EQ(K.RemoteParams.RepeatPrefix, '~');
    EXPECT_FALSE(K.RepeatOn);

    K.LocalParams.RepeatPrefix = '~';
    K.DecodeParams(Peer.data(), 13);
    EXPECT_TRUE(K.RepeatOn);
    // This field has a space at index 8, so the peer no longer offers repeat counts, yet the flag
    // from the call before remains.
    K.DecodeParams(kOwnSendInit.data(), 13);
    EXPECT_TRUE(K.RepeatOn) << "never set back";
}

// WHATAMI tells whether the peer is a server; its system type follows it.
// The fields as C-Kermit and G-Kermit send them.
TEST(WhatAmI, OursSaysServerOnlyInServerModeAndThePeersIsRead)
{
    TKermit K;
    std::array<uint8_t, kSendInitSize> Out{};
    K.ServerMode = true;
    ASSERT_EQ(K.EncodeParams(Out.data()), kSendInitSize);
    EXPECT_EQ(Out[17], 'G') << "binary, literal names, server";
    EXPECT_EQ(std::string(Out.begin() + 18, Out.end()), "\"U1");

    struct Row {
        const char *Name;
        std::string Field;
        std::optional<bool> Server;
    };
    const Row Rows[] = {
        {"ckermit_server", "~/ @-#Y3~^>J)0___C\"U1@B", true},
        {"ckermit_receive", "~/ @-#Y3~^>J)0___B\"U1@A", false},
        {"gkermit_receive", "~' @-#Y3~*!J*0+++N\"U1@", false},
        {"no_whatami", "~/ @-#Y3~^>J)", std::nullopt},
        {"whatami_without_its_flag", "~/ @-#Y3~^>J)0___!", std::nullopt},
        {"cut_before_whatami", "~/ @-#Y3~^>J)0___C", std::nullopt},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        TKermit Peer;
        // A field cut short: the byte beyond what the caller passes is stale.
        const auto Len = static_cast<uint8_t>(std::string_view(R.Name) == "cut_before_whatami" ? 17 : R.Field.size());
        Peer.DecodeParams(reinterpret_cast<const uint8_t *>(R.Field.data()), Len);
        EXPECT_EQ(Peer.PeerIsServer(), R.Server);
    }
}

// The window is the smaller of the two offers, taken only with the CAPAS bit
// that offers it; the reply to the peer's Send-Init offers that window, and
// to a peer that offers none it is the field it always was.
TEST(Window, AgreedFromBothOffersAndAnsweredWithTheAgreement)
{
    struct Row {
        const char *Name;
        uint8_t Capas, Windo;
        uint8_t PeerLen;
        uint8_t Agreed;
    };
    const Row Rows[] = {
        {"peer_offers_none", '*', ' ', 13, 1},
        {"window_without_capas_bit", '*', '>', 13, 1},
        {"peer_offers_30", '.', '>', 13, 30},
        {"peer_offers_fewer", '.', '$', 13, 4},
        {"peer_offers_more", '.', '?', 13, 30},
        {"peer_offers_beyond_the_numbers", '.', '~', 13, 30},
        {"peer_offers_zero", '.', ' ', 13, 1},
        {"peer_offers_one", '.', '!', 13, 1},
        {"field_without_windo", '.', '>', 10, 1},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        TKermit K;
        const Bytes Peer = With(With(kPeerSendInit, 9, R.Capas), 10, R.Windo);
        K.DecodeParams(Peer.data(), R.PeerLen);
        EXPECT_EQ(K.AgreedWindow(), R.Agreed);
        std::array<uint8_t, kSendInitSize> Reply{};
        ASSERT_EQ(K.EncodeParams(Reply.data(), 3, K.AgreedWindow()), kSendInitSize);
        const uint8_t Capas = R.Agreed > 1 ? '.' : '*';
        const uint8_t Windo = R.Agreed > 1 ? static_cast<uint8_t>(R.Agreed + 32) : ' ';
        EXPECT_EQ(Reply[9], Capas);
        EXPECT_EQ(Reply[10], Windo);
    }
    TKermit K;
    K.LongPackets = false;
    K.DecodeParams(kOwnSendInit.data(), 13);
    EXPECT_EQ(K.AgreedWindow(), 1) << "a Send-Init without CAPAS offers no window";
    K.LongPackets = true;
    K.LocalParams.Window = 1;
    EXPECT_EQ(K.AgreedWindow(), 1) << "this side turned windows off";
}

} // namespace
} // namespace nuxkerm
