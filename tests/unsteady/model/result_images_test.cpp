// The structure result records of the restart file: each kind's words at their places in its
// fixed-size image (read back by offset, independently of the encoder), and the round trip of
// every word the file carries.
#include "runtime/endian.hpp"
#include "unsteady/model/result_images.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

float word_f(const std::vector<unsigned char>& b, int w) {
    return rt::get_f32le(&b[std::size_t(4 * (w - 1))]);
}
std::int32_t word_i(const std::vector<unsigned char>& b, int w) {
    return rt::get_i32le(&b[std::size_t(4 * (w - 1))]);
}

TEST(ResultImages, InlineAndLateralRecordsHoldTheirWordsInOrder) {
    TovInline in;
    for (int k = 1; k <= 40; ++k) in.gate(k) = 0.5f * float(k);
    in.breach_state = 3;
    in.total_flow = 1234.5f;
    in.weir_flow = 1000;
    in.hw_stage = 101.25f;
    in.tw_stage = 99.5f;
    in.n_gate = 2;
    in.breach_active = true;
    in.weir_submergence = 0.8f;
    in.trailing = 7;
    in.ib_number = 4;
    std::vector<unsigned char> b(INLINE_RECORD_BYTES, 0xEE);
    inline_record_encode(in, b.data());
    EXPECT_EQ(word_f(b, 1), 0.5f);
    EXPECT_EQ(word_f(b, 40), 20.0f);
    EXPECT_EQ(word_i(b, 47), 3);
    EXPECT_EQ(word_f(b, 48), 1234.5f);
    EXPECT_EQ(word_f(b, 50), 101.25f);
    EXPECT_EQ(word_i(b, 52), 2);
    EXPECT_NE(word_i(b, 53), 0);
    EXPECT_EQ(word_f(b, 57), 0.8f);
    EXPECT_EQ(word_f(b, 59), 7.0f);
    EXPECT_EQ(word_i(b, 60), 4);
    TovInline back;
    back.ib_number = 9; // the model's own number stands
    inline_record_decode(b.data(), back);
    EXPECT_EQ(back.gate(17), in.gate(17));
    EXPECT_EQ(back.total_flow, in.total_flow);
    EXPECT_EQ(back.tw_stage, in.tw_stage);
    EXPECT_TRUE(bool(back.breach_active));
    EXPECT_EQ(back.ib_number, 9);

    TovLateral lat;
    lat.total_flow = 55;
    lat.culvert(10) = 6;
    lat.hw_flow_1(100) = 1;
    lat.tw_stage(100) = 98.75f;
    lat.last = 3;
    std::vector<unsigned char> l(LATERAL_RECORD_BYTES, 0);
    lateral_record_encode(lat, l.data());
    EXPECT_EQ(word_f(l, 48), 55.0f);
    EXPECT_EQ(word_f(l, 65), 6.0f);
    EXPECT_EQ(word_f(l, 174), 1.0f);
    EXPECT_EQ(word_f(l, 578), 98.75f);
    EXPECT_EQ(word_f(l, 579), 3.0f);
    TovLateral lb;
    lateral_record_decode(l.data(), lb);
    EXPECT_EQ(lb.tw_stage(100), 98.75f);
    EXPECT_EQ(lb.culvert(10), 6.0f);
}

TEST(ResultImages, SummaryStorageAndPumpRecords) {
    TovSummary s;
    s.hw_stage = 101;
    s.tw_stage = 100;
    s.total_flow = -20;
    s.value_4 = 0.25f;
    s.node_type = 5;
    s.node = 12;
    s.kind_ordinal = 1;
    std::vector<unsigned char> b(SUMMARY_RECORD_BYTES, 0);
    summary_record_encode(s, false, true, b.data());
    EXPECT_EQ(word_f(b, 3), -20.0f);
    EXPECT_EQ(word_i(b, 5), 5);
    EXPECT_EQ(word_i(b, 6), 12);
    EXPECT_EQ(word_i(b, 8), 0);
    EXPECT_NE(word_i(b, 9), 0);
    TovSummary back;
    summary_record_decode(b.data(), back);
    EXPECT_EQ(back.value_4, 0.25f);
    EXPECT_EQ(back.node, 0); // set by the model, not the file

    TovStore st;
    st.v(TOV_STO::STAGE) = 104.5f;
    st.v(TOV_STO::VOLUME) = 88;
    std::vector<unsigned char> sb(STORE_RECORD_BYTES, 0);
    store_record_encode(st, sb.data());
    EXPECT_EQ(word_f(sb, 241), 104.5f);
    EXPECT_EQ(word_f(sb, 246), 88.0f);
    TovStore sback;
    store_record_decode(sb.data(), sback);
    EXPECT_EQ(sback.v(TOV_STO::STAGE), 104.5f);

    TovPump p;
    p.total_flow = 90;
    p.group_flow(10) = 5;
    p.n_group = 2;
    p.on(10) = 1;
    std::vector<unsigned char> pb(PUMP_RECORD_BYTES, 0);
    pump_record_encode(p, pb.data());
    EXPECT_EQ(word_f(pb, 1), 90.0f);
    EXPECT_EQ(word_f(pb, 14), 5.0f);
    EXPECT_EQ(word_i(pb, 16), 2);
    EXPECT_EQ(word_i(pb, 26), 1);
    TovPump pback;
    pump_record_decode(pb.data(), pback);
    EXPECT_EQ(pback.on(10), 1);
    EXPECT_EQ(pback.group_flow(10), 5.0f);
}

// A restart file's record is checked by the words a run writes there: its reals finite and within
// the limit (the no-value marker aside), its counts within their stores. The offsets are the
// words' places in the layout, byte 4 (w - 1).
TEST(ResultImages, ValuesNoRunWritesAreFoundAtTheirBytes) {
    TovPump p;
    p.total_flow = 90;
    p.n_group = 2;
    p.on(1) = 3;
    p.on(2) = 20;
    p.on(3) = -5; // beyond the station's groups: not read
    std::vector<unsigned char> good(PUMP_RECORD_BYTES, 0);
    pump_record_encode(p, good.data());
    EXPECT_EQ(result_record_bad_real(5, good.data(), 1e9), -1);
    EXPECT_EQ(result_record_bad_count(5, good.data()), -1);
    struct Case {
        int word;
        std::int32_t bits;
        long real_at, count_at;
    };
    const Case cases[] = {
        {1, 0x7fc00000, 0, -1},   // a NaN flow
        {2, 0x4f800000, 4, -1},   // a stage of 4.3e9
        {3, 0x7f7ffff0, -1, -1},  // the no-value marker's size, 3.4e38: taken
        {16, 11, -1, 60},         // 11 pump groups
        {17, -436207616, -1, 64}, // a group's pumps on, one byte changed
        {18, 21, -1, 68},         // more pumps on than a group holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::vector<unsigned char> b = good;
        rt::put_i32le(&b[std::size_t(4 * (c.word - 1))], c.bits);
        EXPECT_EQ(result_record_bad_real(5, b.data(), 1e9), c.real_at);
        EXPECT_EQ(result_record_bad_count(5, b.data()), c.count_at);
    }
}

// A record's stages and gate openings lie within 1e6, like every elevation of the model; its
// flows within the limit given (a structure may pass more than any section carries), as do a
// storage area's values, which hold its volumes.
TEST(ResultImages, StagesAndOpeningsBeyondAMillionAreFound) {
    struct Case {
        int kind, word;
        float value;
        long at; // -1: taken
    };
    const Case cases[] = {
        {3, 522, 4.4e8f, 4 * 521}, // a segment's tail water
        {3, 72, 4.4e8f, 4 * 71},   // the structure's tail water
        {3, 68, -2e6f, 4 * 67},    // its headwater upstream
        {3, 48, 4.4e8f, -1},       // its total flow
        {3, 300, 4.4e8f, -1},      // a segment's tail-water flow
        {2, 4, -2.5e7f, 4 * 3},    // the opening of gate group 2
        {2, 3, -2.5e7f, -1},       // its flow
        {2, 50, 9.9e5f, -1},       // a headwater within the bound
        {2, 56, 1.5e6f, 4 * 55},   // a stage beyond it
        {1, 2, 2e6f, 4},           // an internal boundary's tail water
        {1, 3, 2e6f, -1},          // its flow
        {5, 4, 2e6f, 12},          // a pump station's downstream stage
        {5, 5, 2e6f, -1},          // a group's flow
        {4, 1, 2e6f, -1},          // a storage area's value
    };
    const std::size_t bytes[] = {0,
                                 SUMMARY_RECORD_BYTES,
                                 INLINE_RECORD_BYTES,
                                 LATERAL_RECORD_BYTES,
                                 STORE_RECORD_BYTES,
                                 PUMP_RECORD_BYTES};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + ", word " + std::to_string(c.word));
        std::vector<unsigned char> b(bytes[c.kind], 0);
        EXPECT_EQ(result_record_bad_real(c.kind, b.data(), 1e9), -1);
        rt::put_f32le(&b[std::size_t(4 * (c.word - 1))], c.value);
        EXPECT_EQ(result_record_bad_real(c.kind, b.data(), 1e9), c.at);
    }
}

} // namespace
