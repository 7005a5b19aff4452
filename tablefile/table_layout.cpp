/*
 * Decodes the file header and section records from little-endian bytes already in memory, and
 * judges whether a section's table can be looked up. A caller decodes the point count first, since
 * it sets the length of the body that follows.
 */
#include "tablefile/table_layout.hpp"

#include "runtime/endian.hpp"

#include <bit>
#include <cstring>

float TableFileHeader::node_word_as_real() const {
    return std::bit_cast<float>(node_word);
}

void decode_table_header(const unsigned char* bytes, TableFileHeader& h) {
    const unsigned char* p = bytes;
    // The loop leaves p at byte 12, so the four fields below sit at bytes 12, 16, 20 and 24.
    for (int i = 1; i <= 3; ++i, p += 4) h.id(i) = rt::get_i32le(p);
    h.run_option = rt::get_f32le(p);
    h.node_word = rt::get_i32le(p + 4);
    h.metric_word = rt::get_i32le(p + 8);
    h.sections = rt::get_i32le(p + 12);
}

std::string TBL::section_table_fault(std::int32_t npts, float increment) {
    if (npts >= 2 && npts <= TBL::POINTS_MAX && increment > 0) return {};
    return "has " + std::to_string(npts) + " rows with a stage step of " +
           std::to_string(increment) + ": at least 2 rows and a positive step are needed";
}

std::int32_t decode_section_points(const unsigned char* bytes) {
    return rt::get_i32le(bytes);
}

bool decode_section_body(const unsigned char* bytes, std::int32_t npts, SectionRecord& r) {
    // Must precede any write to r: npts bounds the loop that fills value, which has POINTS_MAX
    // rows.
    if (npts < 0 || npts > TBL::POINTS_MAX) return false;
    const unsigned char* p = bytes;
    // Both readers advance the shared p, so the order of the calls below is the file's order.
    auto r4 = [&p] {
        const float v = rt::get_f32le(p);
        p += 4;
        return v;
    };
    auto i4 = [&p] {
        const std::int32_t v = rt::get_i32le(p);
        p += 4;
        return v;
    };
    r.npts = npts;
    std::memcpy(r.station.data(), p, TBL::STATION_LENGTH);
    p += TBL::STATION_LENGTH;
    std::memcpy(r.text.data(), p, TBL::TEXT_LENGTH);
    p += TBL::TEXT_LENGTH;
    r.marker = r4();
    for (int i = 1; i <= TBL::HEADER_REALS; ++i) r.header(i) = r4();
    // Rows beyond npts keep their earlier contents when r is reused.
    for (int j = 1; j <= npts; ++j)
        for (int v = 1; v <= TBL::POINT_VALUES; ++v) r.value(j, v) = r4();
    r.min_ob_elev = r4();
    r.flow_table = i4();
    r.season_table = i4();
    r.loss_positive = r4();
    r.loss_negative = r4();
    return true;
}
