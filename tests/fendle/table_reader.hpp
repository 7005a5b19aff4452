// A reader of the property-table file written here from the file's layout alone (little-endian
// items one after the other, no record markers), independent of the writer's code: every test
// that looks into a table file decodes it with this reader and checks that nothing is left over.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace table_file {

// Little-endian items from a byte image; reading past the end throws.
class Cursor {
public:
    // Takes the image by value and moves it in, so the cursor owns its bytes and a caller's buffer
    // need not outlive it.
    explicit Cursor(std::vector<unsigned char> bytes) : b_(std::move(bytes)) {}
    // Builds the value from single bytes by shifts, so neither the host's byte order nor the
    // alignment of the item matters: bytes 10 27 00 00 (hex) give 10000. The other numeric readers
    // go through here and share its bounds check.
    std::uint32_t u4() {
        need(4);
        const std::uint32_t v = std::uint32_t(b_[at_]) | std::uint32_t(b_[at_ + 1]) << 8 |
                                std::uint32_t(b_[at_ + 2]) << 16 | std::uint32_t(b_[at_ + 3]) << 24;
        at_ += 4;
        return v;
    }
    std::int32_t i4() { return static_cast<std::int32_t>(u4()); }
    // Reinterprets the four bytes as a float without converting the number: the word 0x3E800000
    // comes out as 0.25.
    float r4() {
        const std::uint32_t u = u4();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double r8() {
        // The low word comes first in the file. The two reads must stay separate statements,
        // because the operands of a single | expression may be evaluated in either order.
        const std::uint64_t lo = u4();
        const std::uint64_t hi = u4();
        const std::uint64_t u = lo | hi << 32;
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // Fixed-width text is returned with its padding blanks, so an expected value must be padded to
    // the same width before comparing.
    std::string text(std::size_t n) {
        need(n);
        std::string s(reinterpret_cast<const char*>(b_.data() + at_), n);
        at_ += n;
        return s;
    }
    std::vector<unsigned char> raw(std::size_t n) {
        need(n);
        std::vector<unsigned char> v(b_.begin() + static_cast<long>(at_),
                                     b_.begin() + static_cast<long>(at_ + n));
        at_ += n;
        return v;
    }
    std::size_t at() const { return at_; }
    std::size_t size() const { return b_.size(); }

private:
    // Checked before each access, since the vector's [] does not check. An item may end exactly at
    // the end of the image: with 100 bytes, a four-byte item at 96 passes and one at 98 throws.
    // The position has not moved when it throws, so the message names the start of the item that
    // failed.
    void need(std::size_t n) const {
        if (at_ + n > b_.size())
            throw std::runtime_error("table file ends at byte " + std::to_string(b_.size()) +
                                     " inside an item at byte " + std::to_string(at_));
    }
    std::vector<unsigned char> b_;
    std::size_t at_ = 0;
};

// offset and bytes are not stored in the file; decode measures them from the cursor. A record
// takes 100 + 28 * npts bytes, so one with 2 points takes 156.
struct Section {
    std::size_t offset = 0, bytes = 0;
    std::int32_t npts = 0;
    std::string station, text;
    float marker = 0;
    // min elevation for flow, start, pilot top, slot width, last useful, increment, channel
    // length, overbank length
    std::array<float, 8> header{};
    // per point: channel area, overbank area, storage area, channel conveyance, overbank
    // conveyance, top width, alpha
    std::vector<std::array<float, 7>> points;
    float min_ob = 0;
    std::int32_t flow_table = 0, season_table = 0;
    float loss_positive = 0, loss_negative = 0;
};

struct ReachConnection {
    std::int32_t icsu = 0, icsd = 0, icsu_again = 0, icsd_again = 0;
    std::int32_t iustyp = 0, nucon = 0, idstyp = 0, ndcon = 0;
    std::vector<std::array<std::int32_t, 2>> us, ds; // (reach, point), NUCON + 1 / NDCON + 1
    // Parallel to us and ds, one weight for each pair, though the file holds them after both lists
    // of pairs.
    std::vector<float> w_us, w_ds;
};

struct StorageArea {
    std::int32_t ncon = 0;
    std::string letter;
    std::vector<std::int32_t> conpt;
    std::int32_t number = 0;
    float area = 0, header_2 = 0, zero_1 = 0, zero_2 = 0;
    std::vector<std::array<float, 2>> curve; // (elevation, volume)
    std::string name;
};

// Filled in two passes: the fixed part and the free-flow points come first for every family, the
// curves only after the second family list. felev, fflow and fcode run in parallel, one entry per
// free-flow point.
struct Family {
    std::array<float, 6> encr{};
    std::vector<double> felev, fflow;
    std::vector<std::int32_t> fcode;
    double fextra = 0;
    std::int32_t a = 0, b = 0;
    double famval = 0;
    std::array<float, 15> tail{};
    struct Curve {
        double tw = 0;
        std::vector<double> elev, flow;
        std::vector<std::int32_t> code;
    };
    std::vector<Curve> curves;
};

// The text widths 2, 511, 64 and 8 leave the numbers at unaligned offsets; a whole record takes
// 1651 bytes.
struct StorageOutput {
    std::string sa;
    std::int32_t number = 0;
    float zero = 0, one = 0;
    std::string reach_text, name;
    std::int32_t two = 0;
    std::string stage_path, stage_units, stage_type, flow_path, flow_units, flow_type;
    std::int32_t last = 0;
};

// Members follow the order of the file. Counts are kept beside the vectors they size, and counts
// the file repeats are kept separately, so a test can compare the two.
struct TableFile {
    std::array<std::int32_t, 3> id{};
    float run_option = 0;
    std::int32_t node_word = 0;
    std::int32_t metric = 0;
    std::vector<Section> sections;
    std::int32_t nreach = 0, nrow = 0;
    std::vector<ReachConnection> reaches;
    std::vector<std::array<std::string, 2>> names; // (river, reach)
    std::int32_t nsa = 0, nsa_again = 0;
    std::vector<std::int32_t> sa_list;
    std::vector<StorageArea> storage;
    std::int32_t nib = 0, ncrv = 0;
    std::vector<std::vector<unsigned char>> ibc, weirs; // byte images
    // Starts at -1 so that a zero here can only have come from the file; outputs_zero does the
    // same.
    std::int32_t block13_head = -1;
    std::vector<std::int32_t> block13;
    std::vector<std::array<std::int32_t, 4>> rows; // ILEFT, IHIGH, IDIA, ROWGRP
    std::int32_t ngrp = 0, nlist = 0;
    std::vector<std::int32_t> ptr, icsp, iright, rowpt, sarow;
    std::int32_t nfam = 0, nfam_again = 0;
    std::vector<std::int32_t> fam_list, fam_list_again, ncurves;
    std::vector<Family> families;
    std::int32_t nnode = 0;
    std::array<std::vector<std::int32_t>, 4> maps;
    std::int32_t nsa_outputs = 0, outputs_zero = -1;
    std::vector<StorageOutput> outputs;
    std::size_t size = 0;
    std::size_t block_12 = 0; // offset of block 12
};

// A zero or negative n gives an empty vector and leaves the cursor where it is.
inline std::vector<std::int32_t> ints(Cursor& c, int n) {
    std::vector<std::int32_t> v;
    for (int k = 0; k < n; ++k) v.push_back(c.i4());
    return v;
}

// Decodes a whole file; throws when it is short or has bytes after block 18.
inline TableFile decode(std::vector<unsigned char> bytes) {
    TableFile t;
    // Must be taken before the bytes are moved into the cursor.
    t.size = bytes.size();
    Cursor c(std::move(bytes));
    for (auto& v : t.id) v = c.i4();
    t.run_option = c.r4();
    t.node_word = c.i4();
    t.metric = c.i4();
    const int nxs = c.i4();
    for (int k = 0; k < nxs; ++k) {
        Section s;
        s.offset = c.at();
        s.npts = c.i4();
        // Stops at once on a count outside 0 to 120, which otherwise would shift every later item
        // and fail far from the cause.
        if (s.npts < 0 || s.npts > 120) throw std::runtime_error("NPTS out of range");
        s.station = c.text(8);
        s.text = c.text(32);
        s.marker = c.r4();
        for (auto& v : s.header) v = c.r4();
        for (int i = 0; i < s.npts; ++i) {
            std::array<float, 7> p{};
            for (auto& v : p) v = c.r4();
            s.points.push_back(p);
        }
        s.min_ob = c.r4();
        s.flow_table = c.i4();
        s.season_table = c.i4();
        s.loss_positive = c.r4();
        s.loss_negative = c.r4();
        s.bytes = c.at() - s.offset;
        t.sections.push_back(std::move(s));
    }
    t.nreach = c.i4();
    t.nrow = c.i4();
    for (int r = 0; r < t.nreach; ++r) {
        ReachConnection rc;
        rc.icsu = c.i4();
        rc.icsd = c.i4();
        rc.icsu_again = c.i4();
        rc.icsd_again = c.i4();
        rc.iustyp = c.i4();
        rc.nucon = c.i4();
        // The count is one less than the number of pairs, so nucon = 0 still reads one pair.
        // Elements of a braced list are evaluated left to right, which keeps reach before point;
        // ordinary function arguments would not promise that order.
        for (int j = 0; j <= rc.nucon; ++j) rc.us.push_back({c.i4(), c.i4()});
        rc.idstyp = c.i4();
        rc.ndcon = c.i4();
        for (int j = 0; j <= rc.ndcon; ++j) rc.ds.push_back({c.i4(), c.i4()});
        for (int j = 0; j <= rc.nucon; ++j) rc.w_us.push_back(c.r4());
        for (int j = 0; j <= rc.ndcon; ++j) rc.w_ds.push_back(c.r4());
        t.reaches.push_back(std::move(rc));
    }
    // Names form a block of their own after all the reach records, 32 bytes per reach, so they
    // cannot be read in the loop above.
    for (int r = 0; r < t.nreach; ++r) t.names.push_back({c.text(16), c.text(16)});
    t.nsa = c.i4();
    t.nsa_again = c.i4();
    t.sa_list = ints(c, t.nsa);
    for (int s = 0; s < t.nsa; ++s) {
        StorageArea a;
        a.ncon = c.i4();
        // This single byte puts everything after it off four-byte alignment, which the bytewise
        // cursor does not mind.
        a.letter = c.text(1);
        a.conpt = ints(c, a.ncon);
        a.number = c.i4();
        a.area = c.r4();
        a.header_2 = c.r4();
        a.zero_1 = c.r4();
        a.zero_2 = c.r4();
        const int np = c.i4();
        for (int i = 0; i < np; ++i) a.curve.push_back({c.r4(), c.r4()});
        a.name = c.text(16);
        t.storage.push_back(std::move(a));
    }
    t.block_12 = c.at();
    t.nib = c.i4();
    t.ncrv = c.i4();
    // Kept as undecoded images of fixed size; image_i4, image_r4 and image_text pick out fields by
    // offset.
    for (int k = 0; k < t.nib; ++k) t.ibc.push_back(c.raw(1856));
    for (int k = 0; k < t.ncrv; ++k) t.weirs.push_back(c.raw(4060));
    t.block13_head = c.i4();
    t.block13 = ints(c, t.nib);
    for (int k = 0; k < t.nrow; ++k) t.rows.push_back({c.i4(), c.i4(), c.i4(), c.i4()});
    t.ngrp = c.i4();
    t.ptr = ints(c, t.ngrp);
    t.nlist = c.i4();
    t.icsp = ints(c, t.nlist);
    t.iright = ints(c, t.nrow);
    // The file gives no count for rowpt here: its length is the icsd of the last reach, so an icsd
    // of 44 means 44 integers. With no reaches the length is zero, and the test also keeps back()
    // off an empty vector.
    const int p = t.nreach >= 1 ? t.reaches.back().icsd : 0;
    t.rowpt = ints(c, p);
    t.sarow = ints(c, t.nsa);
    t.nfam = c.i4();
    t.fam_list = ints(c, t.nfam);
    for (int f = 0; f < t.nfam; ++f) {
        Family fam;
        for (auto& v : fam.encr) v = c.r4();
        const int nfree = c.i4();
        for (int i = 0; i < nfree; ++i) {
            fam.felev.push_back(c.r8());
            fam.fflow.push_back(c.r8());
            fam.fcode.push_back(c.i4());
        }
        fam.fextra = c.r8();
        fam.a = c.i4();
        fam.b = c.i4();
        fam.famval = c.r8();
        for (auto& v : fam.tail) v = c.r4();
        t.families.push_back(std::move(fam));
    }
    t.nfam_again = c.i4();
    t.ncurves = ints(c, t.nfam_again);
    t.fam_list_again = ints(c, t.nfam_again);
    // ncurves is sized by the repeated family count and families by the first one, so both limits
    // are needed to keep f inside both vectors if the counts differ.
    for (int f = 0; f < t.nfam && f < static_cast<int>(t.ncurves.size()); ++f)
        for (int k = 0; k < t.ncurves[std::size_t(f)]; ++k) {
            Family::Curve cv;
            const int n = c.i4();
            cv.tw = c.r8();
            for (int i = 0; i < n; ++i) {
                cv.elev.push_back(c.r8());
                cv.flow.push_back(c.r8());
                cv.code.push_back(c.i4());
            }
            t.families[std::size_t(f)].curves.push_back(std::move(cv));
        }
    t.nnode = c.i4();
    // The four maps are stored whole, one after the other, not interleaved by node.
    for (auto& m : t.maps) m = ints(c, t.nnode);
    t.nsa_outputs = c.i4();
    t.outputs_zero = c.i4();
    for (int s = 0; s < t.nsa_outputs; ++s) {
        StorageOutput o;
        o.sa = c.text(2);
        o.number = c.i4();
        o.zero = c.r4();
        o.one = c.r4();
        o.reach_text = c.text(511);
        o.name = c.text(64);
        o.two = c.i4();
        o.stage_path = c.text(511);
        o.stage_units = c.text(8);
        o.stage_type = c.text(8);
        o.flow_path = c.text(511);
        o.flow_units = c.text(8);
        o.flow_type = c.text(8);
        o.last = c.i4();
        t.outputs.push_back(std::move(o));
    }
    // need() keeps the position from passing the end, so a difference here means leftover bytes
    // and the subtraction cannot wrap. A count misread without running off the end usually shows
    // up here.
    if (c.at() != c.size())
        throw std::runtime_error(std::to_string(c.size() - c.at()) + " bytes after block 18");
    return t;
}

inline std::vector<unsigned char> file_bytes(const std::string& path) {
    // Binary mode keeps the library from translating line ends, which would alter bytes on some
    // platforms. An empty file gives an empty vector, which decode then rejects at its first item.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline TableFile read(const std::string& path) {
    return decode(file_bytes(path));
}

// Fields of an internal-boundary image at their byte offsets.
inline std::int32_t image_i4(const std::vector<unsigned char>& b, std::size_t at) {
    // Offsets count from zero and are not checked: at + 3 must lie inside the image.
    return static_cast<std::int32_t>(std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
                                     std::uint32_t(b[at + 2]) << 16 |
                                     std::uint32_t(b[at + 3]) << 24);
}
inline float image_r4(const std::vector<unsigned char>& b, std::size_t at) {
    const std::uint32_t u = static_cast<std::uint32_t>(image_i4(b, at));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
// Unchecked as well: at + n may not exceed the size of the image. Padding blanks are kept.
inline std::string image_text(const std::vector<unsigned char>& b, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

} // namespace table_file
