// Summaries of a run's posterior draws, with the values R's own functions
// give, bit for bit:
//
//   r_sum(x)          sum(x): accumulated in long double in index order,
//                     then rounded to double (an infinity of the sum's sign
//                     beyond the largest double)
//   tail_moments(x)   m = sum(x) / n and sum((x - m)^2), each square rounded
//                     to double before it is added, as R's vector arithmetic
//                     rounds it
//   select_ranks      sort(x)[ranks], by selection: each rank found among the
//                     values left between the ranks found before it (and for
//                     a long x, select_ranks_bracketed, among the few values
//                     near each rank)
//   block_moments_and_ranks
//                     a kept run's moments chunk by chunk and its order
//                     statistics, the sums taken in the selection's passes
//                     (or the chunks' sums given, as the draws returned
//                     them), or nothing where x holds NaN
//   add_to_bins       the bin counts of the histogram the R layer keeps
//   has_nan(x)        whether x holds NaN (R's NA among them)
//
// The values may be in any order; only the moments depend on it, and they
// are taken in index order before anything is moved. Nothing is checked:
// NaN is refused (has_nan(), or block_moments_and_ranks() itself) before
// order statistics are selected, and ranks are sorted, distinct and within
// 1..n.
#ifndef KESTRIUM_DIFFTEST_SUMMARIES_H
#define KESTRIUM_DIFFTEST_SUMMARIES_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kestrium {
namespace {

// A buffer of n doubles, left uninitialised (its pages are touched only as
// it is written), with the library's internal linkage: no standard
// container's members are instantiated, and so none exported.
class Buffer {
public:
    explicit Buffer(std::size_t n) : p_(new double[n]) {}
    ~Buffer() { delete[] p_; }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    double *get() const { return p_; }

private:
    double *p_;
};

// n values of T, zeroed, with the same internal linkage.
template <class T> class Zeroed {
public:
    explicit Zeroed(std::size_t n) : p_(new T[n]()) {}
    ~Zeroed() { delete[] p_; }
    Zeroed(const Zeroed &) = delete;
    Zeroed &operator=(const Zeroed &) = delete;
    T &operator[](std::size_t i) const { return p_[i]; }

private:
    T *p_;
};

// x < y, as the standard algorithms' default order, but of the library's
// internal linkage, so that their instantiations are internal too and the
// library exports nothing of them.
struct Less {
    bool operator()(double x, double y) const { return x < y; }
};

// A long-double sum rounded as R rounds sum()'s: an infinity of the sum's
// sign beyond the largest double.
inline double r_round(long double s)
{
    if (s > DBL_MAX)
        return std::numeric_limits<double>::infinity();
    if (s < -DBL_MAX)
        return -std::numeric_limits<double>::infinity();
    return static_cast<double>(s);
}

inline double r_sum(const double *x, std::size_t n)
{
    long double s = 0.0L;
    for (std::size_t i = 0; i < n; ++i)
        s += x[i];
    return r_round(s);
}

// Whether x[0..n) holds NaN: four flags taken apart, with no early exit,
// so that the pass is not one chain of dependent branches.
inline bool has_nan(const double *x, std::size_t n)
{
    bool a = false, b = false, c = false, d = false;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a |= std::isnan(x[i]);
        b |= std::isnan(x[i + 1]);
        c |= std::isnan(x[i + 2]);
        d |= std::isnan(x[i + 3]);
    }
    for (; i < n; ++i)
        a |= std::isnan(x[i]);
    return a || b || c || d;
}

struct Moments {
    double mean;       // sum(x) / n
    double deviations; // sum((x - mean)^2)
};

// A long-double sum of squares rounded to double: an infinity beyond the
// largest double.
inline double rounded_deviations(long double s)
{
    return s > DBL_MAX ? std::numeric_limits<double>::infinity() : static_cast<double>(s);
}

// sum((x - mean)^2), each square rounded to double before it is added.
inline double deviations(const double *x, std::size_t n, double mean)
{
    long double s = 0.0L;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = x[i] - mean;
        const double square = d * d;
        s += square;
    }
    return rounded_deviations(s);
}

// n >= 1.
inline Moments tail_moments(const double *x, std::size_t n)
{
    Moments m;
    m.mean = r_sum(x, n) / static_cast<double>(n);
    m.deviations = deviations(x, n, m.mean);
    return m;
}

// The value of rank r (1-based) of x[first, last), given that the ranks
// below `first` and above `last` are already in place, brought to x[r - 1].
// The smallest and the greatest of a range are found by one scan.
inline void place_rank(double *x, std::size_t first, std::size_t last, std::size_t r)
{
    const std::size_t at = r - 1;
    if (at == first) {
        std::iter_swap(x + first, std::min_element(x + first, x + last, Less{}));
    } else if (at + 1 == last) {
        std::iter_swap(x + at, std::max_element(x + first, x + last, Less{}));
    } else {
        std::nth_element(x + first, x + at, x + last, Less{});
    }
}

// out[j] = sort(x)[ranks[j]] for the `count` sorted, distinct ranks within
// first + 1..last: the middle rank first, then those below it among the
// values below it and those above among the values above. x is permuted.
inline void select_ranks(double *x, std::size_t first, std::size_t last, const int *ranks,
                         std::size_t count, double *out)
{
    while (count > 0) {
        const std::size_t mid = count / 2;
        const std::size_t r = static_cast<std::size_t>(ranks[mid]);
        place_rank(x, first, last, r);
        out[mid] = x[r - 1];
        select_ranks(x, first, r - 1, ranks, mid, out);
        // The ranks above the middle one, among the values above it.
        first = r;
        ranks += mid + 1;
        out += mid + 1;
        count -= mid + 1;
    }
}

// The pass of select_ranks_bracketed(): z, the number of the sorted edges
// (NaN beyond the last, never passed) at or below each value, found by a
// binary search of `Steps` branch-free steps over 2^Steps - 1 edges; zone[z]
// counts the values, and those of odd z (within a bracket) are gathered:
// every value is written at the end of the buffer, and kept by moving the
// end on.
template <int Steps> inline std::size_t edges_passed(double v, const double *edges)
{
    std::size_t z = 0;
    if constexpr (Steps >= 6)
        z += static_cast<std::size_t>(v >= edges[z + 31]) << 5U;
    if constexpr (Steps >= 5)
        z += static_cast<std::size_t>(v >= edges[z + 15]) << 4U;
    if constexpr (Steps >= 4)
        z += static_cast<std::size_t>(v >= edges[z + 7]) << 3U;
    if constexpr (Steps >= 3)
        z += static_cast<std::size_t>(v >= edges[z + 3]) << 2U;
    z += static_cast<std::size_t>(v >= edges[z + 1]) << 1U;
    z += static_cast<std::size_t>(v >= edges[z]);
    return z;
}

// What a pass over the values also adds up, one index at a time in index
// order: nothing; the sum of p, in long double, with whether x holds NaN;
// or the squared deviations (p[i] - mean)^2, each square rounded to double
// before it is added (deviations()). A chain of long-double additions is
// bound by the latency of each addition, and leaves room beside it for
// the classification of the values.
struct NoChain {
    void add(std::size_t) {}
};
struct SumChain {
    const double *p;
    const double *x;
    long double sum = 0.0L;
    bool nan = false;
    void add(std::size_t i)
    {
        sum += p[i];
        nan |= std::isnan(x[i]);
    }
};
struct DeviationChain {
    const double *p;
    double mean;
    long double sum = 0.0L;
    void add(std::size_t i)
    {
        const double d = p[i] - mean;
        const double square = d * d;
        sum += square;
    }
};

// The squared deviations of DeviationChain, with whether x holds NaN.
struct CheckedDeviationChain {
    const double *p;
    const double *x;
    double mean;
    long double sum = 0.0L;
    bool nan = false;
    void add(std::size_t i)
    {
        const double d = p[i] - mean;
        const double square = d * d;
        sum += square;
        nan |= std::isnan(x[i]);
    }
};

// Which values of x[first, last) a pass classifies: those of even index,
// those of odd index, or all. Two passes, one with each half, classify
// each value once, and each half beside a whole chain of additions.
enum class Half : unsigned { even = 0U, odd = 1U, all = 2U };

// The pass of the brackets (Bracketing) over x[first, last): the chain's
// additions for every index, and for the indices of `half` the value's
// zone z, the number of the sorted edges at or below it (edges_passed());
// zone[z] counts the values, and those of odd z (within a bracket) are
// gathered: every value is written at the end of the buffer, and kept by
// moving the end on.
template <int Steps, class Chain>
inline void zone_pass(const double *x, std::size_t first, std::size_t last, Half half,
                      const double *edges, std::size_t *zone, double *gathered,
                      std::size_t &kept, Chain &chain)
{
    Chain c = chain;
    std::size_t end = kept;
    const auto classify = [&](std::size_t i) {
        const double v = x[i];
        const std::size_t z = edges_passed<Steps>(v, edges);
        ++zone[z];
        gathered[end] = v;
        end += z & 1U;
    };
    std::size_t i = first;
    if (half == Half::all) {
        for (; i < last; ++i) {
            c.add(i);
            classify(i);
        }
    } else {
        const std::size_t parity = static_cast<std::size_t>(half);
        if (i < last && (i & 1U) != parity) {
            c.add(i);
            ++i;
        }
        for (; i + 1 < last; i += 2) {
            c.add(i);
            c.add(i + 1);
            classify(i);
        }
        if (i < last) {
            c.add(i);
            classify(i);
        }
    }
    kept = end;
    chain = c;
}

// sort(x)[ranks] by select_ranks() on a copy of x, which is left as it was.
inline void select_ranks_copied(const double *x, std::size_t n, const int *ranks,
                                std::size_t count, double *out)
{
    const Buffer copy(n);
    std::copy(x, x + n, copy.get());
    select_ranks(copy.get(), 0, n, ranks, count, out);
}

// The same values for a long x by one pass instead of a selection per rank:
// a sample of x, every (n / m)-th value, brackets each rank by the
// sample's values some three binomial standard errors of the sample rank to
// either side; the values of x within the brackets (few) are gathered into a
// buffer, and each rank r found among its own bracket's values at r less
// the values below the bracket (among many, by cells: select_by_cells()).
// When a rank is not in its bracket after all (x in an unlucky order), the
// selection of a copy of all of x answers instead. x is only read. Bracketing holds the brackets (its constructor),
// the pass over x in any number of ranges in order, all the values at once
// or half of them in each of two passes (pass()), and the answer
// (resolve()).
class Bracketing {
public:
    static constexpr std::size_t m = 4096;
    static constexpr std::size_t most = 16; // ranks, and so brackets

    // Whether a selection of `count` ranks among n values goes by brackets.
    static bool fits(std::size_t n, std::size_t count) { return n >= 8 * m && count <= most; }

    Bracketing(const double *x, std::size_t n, const int *ranks, std::size_t count)
        : x_(x), n_(n), ranks_(ranks), count_(count), gathered_(n)
    {
        double sample[m];
        bool nan = false;
        for (std::size_t i = 0; i < m; ++i) {
            sample[i] = x[static_cast<std::size_t>(static_cast<unsigned long long>(i) * n / m)];
            nan = nan || std::isnan(sample[i]);
        }
        if (nan) {
            sample_nan_ = true;
            return;
        }

        // Each rank's bracket runs between the sample's values some three
        // binomial standard errors of the sample rank below and above it
        // (none, an infinite edge, beyond the sample's ends). Only those
        // values of the sample are needed: they are selected, not sorted.
        constexpr std::size_t none = m;
        std::size_t below[most];
        std::size_t above[most];
        int wanted[2 * most]; // 1-based sample ranks, sorted and distinct
        std::size_t w = 0;
        const auto want = [&wanted, &w](std::size_t at) {
            std::size_t k = w;
            const int r = static_cast<int>(at + 1);
            while (k > 0 && wanted[k - 1] > r)
                --k;
            if (k > 0 && wanted[k - 1] == r)
                return;
            for (std::size_t i = w; i > k; --i)
                wanted[i] = wanted[i - 1];
            wanted[k] = r;
            ++w;
        };
        for (std::size_t j = 0; j < count; ++j) {
            const double q = static_cast<double>(ranks[j]) / static_cast<double>(n);
            const double at = q * static_cast<double>(m);
            const double spread = 3.0 * std::sqrt(static_cast<double>(m) * q * (1.0 - q)) + 4.0;
            const double lo = std::floor(at - spread);
            const double hi = std::ceil(at + spread);
            below[j] = lo < 0.0 ? none : static_cast<std::size_t>(lo);
            above[j] = hi > static_cast<double>(m - 1) ? none : static_cast<std::size_t>(hi);
            if (below[j] != none)
                want(below[j]);
            if (above[j] != none)
                want(above[j]);
        }
        double value[2 * most];
        select_ranks(sample, 0, m, wanted, w, value);
        const auto sample_at = [&wanted, &value, w](std::size_t at) {
            std::size_t k = 0;
            while (k + 1 < w && wanted[k] != static_cast<int>(at + 1))
                ++k;
            return value[k];
        };

        // The brackets [lo_j, hi_j], overlapping ones merged; first_[j] is
        // the first rank of bracket j.
        const double inf = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < count; ++j) {
            const double a = below[j] == none ? -inf : sample_at(below[j]);
            const double b = above[j] == none ? inf : sample_at(above[j]);
            if (brackets_ > 0 && a <= hi_[brackets_ - 1]) {
                hi_[brackets_ - 1] = std::max(hi_[brackets_ - 1], b);
            } else {
                lo_[brackets_] = a;
                hi_[brackets_] = b;
                first_[brackets_] = j;
                ++brackets_;
            }
        }

        // Each value's zone: the number of bracket edges it has passed (v >=
        // lo, v > hi), odd within a bracket; see zone_pass().
        while ((std::size_t{1} << steps_) <= 2 * brackets_)
            ++steps_;
        const std::size_t size = std::size_t{1} << steps_;
        for (std::size_t e = 0; e < size; ++e) {
            const std::size_t b = e / 2;
            if (b >= brackets_)
                edges_[e] = std::numeric_limits<double>::quiet_NaN(); // never passed
            else if (e % 2 == 0)
                edges_[e] = lo_[b];
            else // v > hi is v >= the next double above hi; nothing is above inf
                edges_[e] = hi_[b] == inf ? std::numeric_limits<double>::quiet_NaN()
                                          : std::nextafter(hi_[b], inf);
        }
    }
    Bracketing(const Bracketing &) = delete;
    Bracketing &operator=(const Bracketing &) = delete;

    // Whether the sample holds NaN, and so x: then there are no brackets,
    // and nothing is to be asked of them.
    bool sample_had_nan() const { return sample_nan_; }

    // A pass over x[first, last), the ranges taken in order, classifying
    // the values of `half` with the chain's additions beside (zone_pass()).
    // Once every value has been classified, in one pass or in two halves,
    // resolve() answers.
    template <class Chain> void pass(std::size_t first, std::size_t last, Half half, Chain &c)
    {
        double *g = gathered_.get();
        switch (steps_) {
        case 2: zone_pass<2>(x_, first, last, half, edges_, zone_, g, kept_, c); break;
        case 3: zone_pass<3>(x_, first, last, half, edges_, zone_, g, kept_, c); break;
        case 4: zone_pass<4>(x_, first, last, half, edges_, zone_, g, kept_, c); break;
        case 5: zone_pass<5>(x_, first, last, half, edges_, zone_, g, kept_, c); break;
        default: zone_pass<6>(x_, first, last, half, edges_, zone_, g, kept_, c); break;
        }
    }

    // out[j] = sort(x)[ranks[j]], once every value has been passed. The
    // gathered values are put bracket by bracket (those of bracket b are
    // below the next bracket's lower edge), and each rank is found among
    // its own bracket's values alone, at its rank less the values below the
    // bracket. The gathered values are permuted.
    void resolve(double *out)
    {
        std::size_t below[most];
        std::size_t inside[most];
        for (std::size_t b = 0; b < brackets_; ++b) {
            below[b] = b > 0 ? below[b - 1] + inside[b - 1] + zone_[2 * b] : zone_[0];
            inside[b] = zone_[2 * b + 1];
        }
        int local[most];
        std::size_t j = 0;
        for (std::size_t b = 0; b < brackets_; ++b) {
            for (; j < end_of(b); ++j) {
                const std::size_t r = static_cast<std::size_t>(ranks_[j]);
                if (r <= below[b] || r > below[b] + inside[b]) {
                    select_ranks_copied(x_, n_, ranks_, count_, out);
                    return;
                }
                local[j] = static_cast<int>(r - below[b]);
            }
        }
        if (select_by_cells(local, out))
            return;
        double *g = gathered_.get();
        std::size_t start = 0;
        for (std::size_t b = 0; b < brackets_; ++b) {
            if (b + 1 < brackets_) {
                const double next = lo_[b + 1];
                std::partition(g + start, g + kept_, [next](double v) { return v < next; });
            }
            select_ranks(g + start, 0, inside[b], local + first_[b], end_of(b) - first_[b],
                         out + first_[b]);
            start += inside[b];
        }
    }

private:
    // One past the last rank of bracket b.
    std::size_t end_of(std::size_t b) const { return b + 1 < brackets_ ? first_[b + 1] : count_; }

    // resolve()'s selection by cells, for gathered values enough that a
    // partition and a selection among each bracket's values would cost
    // mostly their mispredicted branches (about half of all, on values in
    // no order). Bracket b's range [lo_b, hi_b] is cut into `cells` equal
    // cells by the map floor((v - lo_b) * cells / (hi_b - lo_b)), clamped to
    // the last cell: the map is non-decreasing in v (each rounding step is),
    // so every value of a cell lies at or below every value of a later
    // cell. One pass counts the values of each cell, the counts give the
    // cell of each rank (`local`: its rank among its bracket's values) and
    // its rank there, a second pass gathers the values of those few cells,
    // and each rank is selected among its own cell's values alone. False,
    // with nothing written, where a bracket's range has no finite width
    // for the map (an infinite edge, equal edges, subnormal spans).
    bool select_by_cells(const int *local, double *out) const
    {
        constexpr std::size_t cells = 512;
        if (brackets_ == 0 || kept_ < 8 * cells)
            return false;
        double per[most] = {};
        for (std::size_t b = 0; b < brackets_; ++b) {
            per[b] = static_cast<double>(cells) / (hi_[b] - lo_[b]);
            if (!(std::isfinite(lo_[b]) && std::isfinite(hi_[b]) && std::isfinite(per[b]) &&
                  per[b] > 0.0))
                return false;
        }
        // The cell of a gathered value: its bracket b is the number of the
        // later brackets' lower edges at or below it (v lies within one).
        const auto cell_of = [this, &per](double v) {
            std::size_t b = 0;
            for (std::size_t k = 1; k < brackets_; ++k)
                b += static_cast<std::size_t>(v >= lo_[k]);
            const double c = (v - lo_[b]) * per[b];
            const std::size_t in = c < static_cast<double>(cells) ? static_cast<std::size_t>(c)
                                                                   : cells - 1;
            return b * cells + in;
        };
        const double *g = gathered_.get();
        Zeroed<std::uint32_t> count(brackets_ * cells);
        for (std::size_t i = 0; i < kept_; ++i)
            ++count[cell_of(g[i])];

        // Each rank's cell and its rank among that cell's values; the cells
        // wanted, in order (ranks in order fall in cells in order), each
        // numbered in `slot` (0: none).
        std::size_t cell[most] = {};
        int within[most] = {};
        std::size_t wanted[most] = {};
        std::size_t w = 0;
        Zeroed<std::uint8_t> slot(brackets_ * cells);
        for (std::size_t b = 0, j = 0; b < brackets_; ++b) {
            std::size_t c = b * cells;
            std::size_t before = 0;
            for (; j < end_of(b); ++j) {
                const std::size_t r = static_cast<std::size_t>(local[j]);
                while (before + count[c] < r) {
                    before += count[c];
                    ++c;
                }
                cell[j] = c;
                within[j] = static_cast<int>(r - before);
                if (slot[c] == 0) {
                    wanted[w] = c;
                    slot[c] = static_cast<std::uint8_t>(++w);
                }
            }
        }
        std::size_t offset[most + 1];
        offset[0] = 0;
        for (std::size_t s = 0; s < w; ++s)
            offset[s + 1] = offset[s] + count[wanted[s]];
        const Buffer values(std::max<std::size_t>(offset[w], 1));
        double *v = values.get();
        std::size_t fill[most];
        std::copy(offset, offset + w, fill);
        for (std::size_t i = 0; i < kept_; ++i) {
            const std::uint8_t s = slot[cell_of(g[i])];
            if (s != 0)
                v[fill[s - 1]++] = g[i];
        }
        for (std::size_t j = 0; j < count_;) {
            std::size_t k = j + 1;
            while (k < count_ && cell[k] == cell[j])
                ++k;
            const std::size_t s = slot[cell[j]] - 1U;
            select_ranks(v + offset[s], 0, offset[s + 1] - offset[s], within + j, k - j,
                         out + j);
            j = k;
        }
        return true;
    }

    const double *x_;
    std::size_t n_;
    const int *ranks_;
    std::size_t count_;
    double lo_[most] = {};
    double hi_[most] = {};
    std::size_t first_[most] = {};
    std::size_t brackets_ = 0;
    double edges_[4 * most] = {};
    std::size_t steps_ = 1;
    std::size_t zone_[2 * most + 1] = {};
    Buffer gathered_;
    std::size_t kept_ = 0;
    bool sample_nan_ = false;
};

inline void select_ranks_bracketed(const double *x, std::size_t n, const int *ranks,
                                   std::size_t count, double *out)
{
    if (!Bracketing::fits(n, count)) {
        select_ranks_copied(x, n, ranks, count, out);
        return;
    }
    Bracketing b(x, n, ranks, count);
    NoChain none;
    b.pass(0, n, Half::all, none);
    b.resolve(out);
}

// The moments of p over consecutive blocks of `block` values (the last may
// be shorter), as tail_moments() takes each block's, into moments[2 b] and
// moments[2 b + 1], and sort(x)[ranks] as select_ranks_bracketed() finds
// them: the summaries of a run's kept draws made in chunks of `block`.
// False, with nothing of `out` written, when ranks are asked for and x
// holds NaN, which has no order. Where the selection goes by brackets, the
// values are classified in two passes, half in each: beside the blocks'
// sums (and the check for NaN) and beside their squared deviations, each
// chain of long-double additions run at its own pace with the
// classification in its shadow.
//
// With `sums`, each block's sum(p) as the draws gave it (sums[b], rounded
// as r_sum() rounds it), the means are sums[b] / its length, the moments'
// own, and only the squared deviations are added up: the values are
// classified all in one pass beside them.
inline bool block_moments_and_ranks(const double *p, const double *x, std::size_t n,
                                    std::size_t block, double *moments, const int *ranks,
                                    std::size_t count, double *out,
                                    const double *sums = nullptr)
{
    if (sums != nullptr) {
        std::size_t j = 0;
        for (std::size_t first = 0; first < n; first += block, ++j)
            moments[2 * j] = sums[j] / static_cast<double>(std::min(block, n - first));
    }
    if (count > 0 && Bracketing::fits(n, count)) {
        Bracketing b(x, n, ranks, count);
        if (b.sample_had_nan())
            return false;
        bool nan = false;
        std::size_t j = 0;
        if (sums != nullptr) {
            for (std::size_t first = 0; first < n; first += block, ++j) {
                CheckedDeviationChain c{p, x, moments[2 * j]};
                b.pass(first, first + std::min(block, n - first), Half::all, c);
                nan = nan || c.nan;
                moments[2 * j + 1] = rounded_deviations(c.sum);
            }
            if (nan)
                return false;
            b.resolve(out);
            return true;
        }
        for (std::size_t first = 0; first < n; first += block, ++j) {
            const std::size_t len = std::min(block, n - first);
            SumChain c{p, x};
            b.pass(first, first + len, Half::even, c);
            nan = nan || c.nan;
            moments[2 * j] = r_round(c.sum) / static_cast<double>(len);
        }
        if (nan)
            return false;
        j = 0;
        for (std::size_t first = 0; first < n; first += block, ++j) {
            DeviationChain c{p, moments[2 * j]};
            b.pass(first, first + std::min(block, n - first), Half::odd, c);
            moments[2 * j + 1] = rounded_deviations(c.sum);
        }
        b.resolve(out);
        return true;
    }
    if (count > 0) {
        if (has_nan(x, n))
            return false;
        select_ranks_copied(x, n, ranks, count, out);
    }
    std::size_t j = 0;
    for (std::size_t first = 0; first < n; first += block, ++j) {
        const std::size_t len = std::min(block, n - first);
        if (sums != nullptr) {
            moments[2 * j + 1] = deviations(p + first, len, moments[2 * j]);
            continue;
        }
        const Moments mo = tail_moments(p + first, len);
        moments[2 * j] = mo.mean;
        moments[2 * j + 1] = mo.deviations;
    }
    return true;
}

// The histogram of the R layer: `bins` equal bins of `width` from `lo`,
// draw q in bin floor((q - lo) / width) + 1, counted in outside[0] when
// that is below 1 and in outside[1] when above `bins`, and then in the
// outermost bin; NaN draws left out.
inline void add_to_bins(const double *q, std::size_t n, int bins, double lo, double width,
                        double *counts, double *outside)
{
    const double last = static_cast<double>(bins);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(q[i]))
            continue;
        double k = std::floor((q[i] - lo) / width) + 1.0;
        if (k < 1.0) {
            outside[0] += 1.0;
            k = 1.0;
        } else if (k > last) {
            outside[1] += 1.0;
            k = last;
        } else if (std::isnan(k)) {
            continue; // a grid of no finite width
        }
        counts[static_cast<std::size_t>(k) - 1] += 1.0;
    }
}

} // namespace
} // namespace kestrium

#endif
