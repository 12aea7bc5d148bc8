// The noncentral F of the profile test: P(F' <= q) (or P(F' > q)) for F'
// noncentral F on (df1, df2) with noncentrality ncp, and the noncentrality
// at which P(F' <= q) = p.
//
// With F' = (X / df1) / (W / df2), X noncentral chi-square on df1 with
// noncentrality ncp = s^2, W chi-square on df2, c = q df1 / df2 and
// Y = sqrt(X) = s + z,
//   P(F' <= q) = int f_Y(s + z) P(W >= (s + z)^2 / c) dz,
// an integral of a narrow density (Y's SD is at most about 1) against a
// smooth tail, taken over where it is not negligible. The log density is
//   log f_Y(y) = log y + nu log(y / s) - z^2 / 2 + log(e^(-t) I_nu(t)),
//   t = s y,  nu = df1 / 2 - 1,
// with e^(-t) I_nu(t) by Hankel's asymptotic series where t >= max(25,
// nu^2), by Debye's uniform expansion (nu >= 25) or R's besselI() between
// that and t = 1, and by the power series in t^2 / 4 below t = 1 (or where
// the branch above gave no number).
//
// The arithmetic is that of the package's R implementation, operation for
// operation and in the same order, so that every result is the same double
// it gave: R's vectorised expressions are elementwise IEEE arithmetic,
// left to right; x^2 is x * x and any other power R_pow(); a series whose
// stopping rule is all(...) over a vector keeps adding terms to every
// element until all of them have converged, so that the points evaluated
// together (the 161 of the grid, the 21 of each of QUADPACK's rules) are
// evaluated together here too. The integral is QUADPACK's dqags through
// R's Rdqags() with the settings of R's integrate(), and the root Brent's
// method as R's uniroot() runs it (R_zeroin2(), written out below).
//
// Nothing here calls back into R's evaluator or raises an R error: a
// failure is reported in the result's status, for the caller to raise. R's
// warnings from its own functions (besselI()'s loss of precision) may be
// raised inside; every object on the way is trivially destructible.
#ifndef KESTRIUM_DIFFTEST_NONCENTRAL_F_H
#define KESTRIUM_DIFFTEST_NONCENTRAL_F_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <R_ext/Applic.h>
#include <Rmath.h>

namespace kestrium {
namespace {

// What became of a computation.
enum class NcfStatus {
    ok,
    nonfinite_integrand, // the integrand was not finite (integrate()'s error)
    integration_failed,  // dqags's ier other than 0 (OK) or 2 (roundoff)
    undecided,           // a stopping rule or a comparison met NaN (NA in R's if())
    unbounded,           // the integrand's log has no finite largest value on the grid
    grid_from,           // the grid's lower end is not finite (seq()'s error)
    grid_to,             // the grid's upper end is not finite
    not_converged        // Brent's method took its 1000 steps (uniroot()'s warning)
};

struct NcfResult {
    double value;
    NcfStatus status;
    int ier; // dqags's ier, for integration_failed
};

// The grid of the integrand's log, and the most points evaluated together
// (QUADPACK's 21-point rule evaluates 21).
constexpr int kGridPoints = 161;
constexpr int kMaxPoints = kGridPoints;
// The order from which Debye's expansion replaces besselI().
constexpr double kDebyeNu = 25.0;
constexpr double kInf = std::numeric_limits<double>::infinity();
// R's NA as the series and the branches read it: not a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// R's all(lhs[i] <= rhs[i]) over n elements as if() reads it: 1 when
// every element holds, 0 when one fails, -1 when none fails but one is NA
// (NaN here; R's error).
inline int all_at_most(const double *lhs, const double *rhs, int n)
{
    bool all = true;
    for (int i = 0; i < n; ++i)
        all = all && lhs[i] <= rhs[i];
    if (all)
        return 1;
    bool missing = false;
    for (int i = 0; i < n; ++i) {
        if (std::isnan(lhs[i]) || std::isnan(rhs[i]))
            missing = true;
        else if (!(lhs[i] <= rhs[i]))
            return 0;
    }
    return missing ? -1 : 0;
}

// log H(t) into out[i] where t[i] >= max(25, nu^2), NaN (R's NA)
// elsewhere: H(t) = 1 - (mu - 1) / (8 t) + (mu - 1)(mu - 9) / (2! (8 t)^2)
// - ..., mu = 4 nu^2, the asymptotic series of e^(-t) sqrt(2 pi t) I_nu(t);
// there its terms fall from the first on, and the sum reaches 1e-17 within
// 60 terms. The terms of all such t are added until each has converged.
// False when the stopping rule met NaN.
inline bool log_hankel(const double *t, int n, double nu, double *out)
{
    const double mu = 4 * (nu * nu);
    const double from = nu * nu > 25.0 ? nu * nu : 25.0; // R's max(25, nu^2)
    int far[kMaxPoints];
    double tf[kMaxPoints];
    int m = 0;
    for (int i = 0; i < n; ++i) {
        out[i] = kNaN;
        if (t[i] >= from) {
            far[m] = i;
            tf[m++] = t[i];
        }
    }
    if (m == 0)
        return true;
    double term[kMaxPoints];
    double sum[kMaxPoints];
    double size[kMaxPoints];
    double bound[kMaxPoints];
    // Where t >= 60 (and t >= nu^2), a term's ratio to the one before,
    // |mu - (2 j - 1)^2| / (8 j t), is at most 1/2 for every j <= 60: below
    // j / (2 t) where (2 j - 1)^2 >= mu, below nu^2 / (2 j t) elsewhere. So
    // once such an element's term has met the stopping rule, |term| <= 1e-17
    // sum (below a quarter of the spacing of the doubles at the sum), each
    // later term is smaller still: added, it leaves the sum as it is, and it
    // meets the rule again. Such elements are left out of the later rounds;
    // their sums and the rule's verdicts are the same.
    int active[kMaxPoints] = {};
    for (int i = 0; i < m; ++i) {
        term[i] = 1.0;
        sum[i] = 1.0;
        active[i] = i;
    }
    int live = m;
    for (int j = 1; j <= 60; ++j) {
        const double odd = 2.0 * j - 1;
        const double factor = mu - odd * odd;
        const double eight_j = 8.0 * j;
        for (int a = 0; a < live; ++a) {
            const int i = active[a];
            term[i] = -term[i] * factor / (eight_j * tf[i]);
            sum[i] = sum[i] + term[i];
            size[a] = std::fabs(term[i]);
            bound[a] = 1e-17 * sum[i];
        }
        const int verdict = all_at_most(size, bound, live);
        if (verdict < 0)
            return false;
        if (verdict == 1)
            break;
        int kept = 0;
        for (int a = 0; a < live; ++a) {
            if (!(tf[active[a]] >= 60 && size[a] <= bound[a])) {
                active[kept++] = active[a];
            }
        }
        live = kept;
    }
    for (int i = 0; i < m; ++i)
        out[far[i]] = std::log(sum[i]);
    return true;
}

// log(e^(-t) I_nu(t)) by Debye's uniform expansion in nu (Abramowitz and
// Stegun 9.7.7), t = nu x, p = 1 / sqrt(1 + x^2):
//   I_nu(nu x) = e^(nu eta) / (sqrt(2 pi nu) (1 + x^2)^(1/4)) sum_k u_k(p) / nu^k,
//   eta = sqrt(1 + x^2) + log(x / (1 + sqrt(1 + x^2))),
// to u_5, whose first term left out is within 2e-10 of the sum from nu = 25;
// nu eta - t is taken as nu (1 / (sqrt(1 + x^2) + x) + log(x / (1 +
// sqrt(1 + x^2)))).
inline double log_debye(double t, double nu)
{
    const double x = t / nu;
    const double r = std::sqrt(1 + x * x);
    const double p = 1 / r;
    const double p2 = p * p;
    const double sum =
        1 + p * (3 - 5 * p2) / (24 * nu) +
        p2 * (81 - 462 * p2 + 385 * (p2 * p2)) / (1152 * (nu * nu)) +
        R_pow(p, 3.0) *
            (30375 - 369603 * p2 + 765765 * (p2 * p2) - 425425 * R_pow(p2, 3.0)) /
            (414720 * R_pow(nu, 3.0)) +
        (p2 * p2) *
            (4465125 - 94121676 * p2 + 349922430 * (p2 * p2) - 446185740 * R_pow(p2, 3.0) +
             185910725 * R_pow(p2, 4.0)) /
            (39813120 * R_pow(nu, 4.0)) +
        R_pow(p, 5.0) *
            (1519035525.0 - 49286948607.0 * p2 + 284499769554.0 * (p2 * p2) -
             614135872350.0 * R_pow(p2, 3.0) + 566098157625.0 * R_pow(p2, 4.0) -
             188699385875.0 * R_pow(p2, 5.0)) /
            (6688604160.0 * R_pow(nu, 5.0));
    return nu * (1 / (r + x) + std::log(x / (1 + r))) - 0.5 * std::log(2 * M_PI * nu) -
           0.25 * std::log1p(x * x) + std::log(sum);
}

// The log density of Y = sqrt(X), X noncentral chi-square on df with
// noncentrality lambda = s^2 > 0, at y = s + z[i], into out[i] for the n
// points evaluated together:
//   Hankel's series where t >= max(25, nu^2);
//   where that gave no number and t >= 1, Debye's expansion (nu >= 25) or
//   e^(-t) I_nu(t) from besselI(t, nu, expon.scaled = TRUE);
//   where still no number, the power series
//     e^(-t) I_nu(t) = e^(-t) (t / 2)^nu / Gamma(nu + 1) sum_k (t^2 / 4)^k / (k! (nu + 1)_k),
//   to 40 terms, until each of these points has converged, which keeps
//   (y / s)^nu I_nu(t) from 0 times infinity as s falls to 0.
// False when a stopping rule or a comparison met NaN.
inline bool log_density_root_chisq(const double *z, int n, double df, double lambda, double *out)
{
    const double s = std::sqrt(lambda);
    const double nu = df / 2 - 1;
    double y[kMaxPoints];
    double t[kMaxPoints];
    for (int i = 0; i < n; ++i) {
        y[i] = s + z[i];
        t[i] = s * y[i];
        if (std::isnan(t[i]))
            return false;
    }
    double hankel[kMaxPoints];
    if (!log_hankel(t, n, nu, hankel))
        return false;
    const double half_log_2pi = 0.5 * std::log(2 * M_PI);
    bool any_mid = false;
    for (int i = 0; i < n; ++i) {
        // Where Hankel's series gave NA (NaN), so does the sum, whatever the
        // rest: log1p() is taken where it counts.
        out[i] = std::isnan(hankel[i])
                     ? hankel[i]
                     : (nu + 0.5) * std::log1p(z[i] / s) - z[i] * z[i] / 2 - half_log_2pi +
                           hankel[i];
        any_mid = any_mid || (std::isnan(out[i]) && t[i] >= 1);
    }
    if (any_mid) {
        const bool debye = nu >= kDebyeNu;
        for (int i = 0; i < n; ++i) {
            if (!(std::isnan(out[i]) && t[i] >= 1))
                continue;
            const double scaled =
                debye ? log_debye(t[i], nu) : std::log(Rf_bessel_i(t[i], nu, 2.0));
            out[i] = std::log(y[i]) + nu * std::log(y[i] / s) - z[i] * z[i] / 2 + scaled;
        }
    }
    int near[kMaxPoints];
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (std::isnan(out[i]))
            near[m++] = i;
    if (m == 0)
        return true;
    double u[kMaxPoints];
    double term[kMaxPoints];
    double sum[kMaxPoints];
    for (int i = 0; i < m; ++i) {
        const double ti = t[near[i]];
        u[i] = ti * ti / 4;
        term[i] = 1.0;
        sum[i] = 1.0;
    }
    double bound[kMaxPoints];
    for (int k = 1; k <= 40; ++k) {
        const double divisor = k * (nu + k);
        for (int i = 0; i < m; ++i) {
            term[i] = term[i] * u[i] / divisor;
            sum[i] = sum[i] + term[i];
            bound[i] = 1e-17 * sum[i];
        }
        const int verdict = all_at_most(term, bound, m);
        if (verdict < 0)
            return false;
        if (verdict == 1)
            break;
    }
    const double log_2_nu = nu * std::log(2.0);
    const double log_gamma = Rf_lgammafn(nu + 1);
    for (int i = 0; i < m; ++i) {
        const int j = near[i];
        out[j] = (2 * nu + 1) * std::log(y[j]) - log_2_nu - log_gamma - z[j] * z[j] / 2 - t[j] +
                 std::log(sum[i]);
    }
    return true;
}

// The integral's problem: F' on (df1, df2) with noncentrality ncp = s^2,
// c = q df1 / df2, the tail asked for, and the largest log on the grid,
// by which the integrand is scaled; `status` records a failure inside
// QUADPACK's calls of the integrand.
struct NcfIntegral {
    double df1;
    double df2;
    double ncp;
    double scale;
    double s;
    bool lower_tail;
    double top;
    NcfStatus status;
};

// At one point z, from the density's log there: the tail's log added,
// NaN taken as -Inf.
inline double with_tail(const NcfIntegral &in, double z, double log_density)
{
    const double y = in.s + z;
    const double v = log_density + Rf_pchisq(y * y / in.scale, in.df2, in.lower_tail ? 0 : 1, 1);
    return std::isnan(v) ? -kInf : v;
}

// log f_Y(s + z) + log P(W >= (s + z)^2 / c) (or log P(W < ...) for the
// upper tail), NaN taken as -Inf, at the n points z evaluated together.
inline bool log_integrand(const NcfIntegral &in, const double *z, int n, double *v)
{
    if (!log_density_root_chisq(z, n, in.df1, in.ncp, v))
        return false;
    for (int i = 0; i < n; ++i)
        v[i] = with_tail(in, z[i], v[i]);
    return true;
}

// The log integrand on the grid, where it decides anything: its largest
// value and which values lie within 46 of it. The tail's log, log P(W >=
// ...) <= 0, only lowers the density's, so a point whose density's log is
// below that of the largest value found so far, less 47, can neither be
// the largest nor lie within 46 of it: its tail (R's pchisq(), the
// integrand's cost) is not computed, and its value is left at -Inf. The
// points are taken from the largest density down; every value computed is
// log_integrand()'s. (With |the largest| below 2^52 the margin of 1 is
// exact in doubles; beyond it nothing is left out.)
struct ByDensityDown {
    const double *density;
    bool operator()(int a, int b) const { return density[a] > density[b]; }
};

inline bool grid_values(const NcfIntegral &in, const double *grid, double *values)
{
    double density[kGridPoints];
    if (!log_density_root_chisq(grid, kGridPoints, in.df1, in.ncp, density))
        return false;
    int order[kGridPoints];
    int m = 0;
    for (int i = 0; i < kGridPoints; ++i) {
        values[i] = -kInf; // NaN or -Inf plus the tail's log: -Inf
        if (!std::isnan(density[i]) && density[i] != -kInf)
            order[m++] = i;
    }
    std::sort(order, order + m, ByDensityDown{density});
    double best = -kInf;
    for (int r = 0; r < m; ++r) {
        const int i = order[r];
        if (std::fabs(best) < 0x1p52 && density[i] < best - 46 - 1)
            break;
        values[i] = with_tail(in, grid[i], density[i]);
        if (values[i] > best)
            best = values[i];
    }
    return true;
}

// QUADPACK's integrand: x[0..n) replaced by exp(log integrand - top). After
// a failure the rest of the calls return zeros, for dqags to finish.
void ncf_integrand(double *x, int n, void *ex)
{
    NcfIntegral &in = *static_cast<NcfIntegral *>(ex);
    double v[kMaxPoints];
    if (in.status == NcfStatus::ok && n > kMaxPoints)
        in.status = NcfStatus::undecided;
    if (in.status == NcfStatus::ok && !log_integrand(in, x, n, v))
        in.status = NcfStatus::undecided;
    if (in.status == NcfStatus::ok) {
        for (int i = 0; i < n; ++i) {
            v[i] = std::exp(v[i] - in.top);
            if (!std::isfinite(v[i])) {
                in.status = NcfStatus::nonfinite_integrand;
                break;
            }
        }
    }
    for (int i = 0; i < n; ++i)
        x[i] = in.status == NcfStatus::ok ? v[i] : 0.0;
}

// R's seq(from, to, length.out = 161): from, from + i (to - from) / 160 for
// i = 1..159, and to (by quarters where to - from overflows).
inline void seq_grid(double from, double to, double *grid)
{
    const int n1 = kGridPoints - 1;
    if (from == to) {
        for (int i = 0; i < kGridPoints; ++i)
            grid[i] = from;
        return;
    }
    const double del = to - from;
    if (std::isfinite(del)) {
        const double by = del / n1;
        grid[0] = from;
        for (int i = 1; i < n1; ++i)
            grid[i] = from + i * by;
        grid[n1] = to;
    } else {
        const double f = from / 4;
        const double e = to / 4;
        const double by = (e - f) / n1;
        grid[0] = f * 4;
        for (int i = 1; i < n1; ++i)
            grid[i] = (f + i * by) * 4;
        grid[n1] = e * 4;
    }
}

// P(F' <= q) (lower_tail) or P(F' > q), or their logs, each to a relative
// 1e-10 or so: the integral over where its log is within 46 of the largest
// value on a grid of 161 points over Y's centre -+ 40, broken where W's
// tail turns, each part by dqags to a relative 1e-10 (a roundoff warning
// is the integrand's last digits). pf()'s central F at ncp = 0, q <= 0
// and q infinite.
inline NcfResult noncentral_f_prob(double q, double df1, double df2, double ncp, bool lower_tail,
                                   bool log_p)
{
    if (ncp == 0 || q <= 0 || !std::isfinite(q))
        return {Rf_pf(q, df1, df2, lower_tail ? 1 : 0, log_p ? 1 : 0), NcfStatus::ok, 0};
    NcfIntegral in{df1, df2, ncp, q * df1 / df2, std::sqrt(ncp), lower_tail, 0.0, NcfStatus::ok};
    // Y's centre, sqrt(ncp + df1 - 1), less s; Y lies within 40 of it but
    // for a mass below e^-800.
    const double centre = (df1 - 1) / (std::sqrt(ncp + df1 - 1) + in.s);
    const double low = centre - 40;
    double from = -in.s;
    if (std::isnan(from) || std::isnan(low))
        from = kNaN;
    else if (low > from)
        from = low;
    const double to = centre + 40;
    if (!std::isfinite(from))
        return {kNaN, NcfStatus::grid_from, 0};
    if (!std::isfinite(to))
        return {kNaN, NcfStatus::grid_to, 0};
    double grid[kGridPoints];
    double values[kGridPoints];
    seq_grid(from, to, grid);
    if (!grid_values(in, grid, values))
        return {kNaN, NcfStatus::undecided, 0};
    // R's max(): no value is NaN.
    const double top = *std::max_element(values, values + kGridPoints);
    if (top == -kInf)
        return {log_p ? -kInf : 0.0, NcfStatus::ok, 0};
    if (!std::isfinite(top))
        return {kNaN, NcfStatus::unbounded, 0};
    in.top = top;
    // The part within e^-46 of the largest value, and where W's tail turns
    // (a sharp step when df2 is large), a break of the integral.
    int first = -1;
    int last = -1;
    for (int i = 0; i < kGridPoints; ++i) {
        if (values[i] > top - 46) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    const double lo_end = grid[first > 0 ? first - 1 : 0];
    const double hi_end = grid[last + 1 < kGridPoints ? last + 1 : kGridPoints - 1];
    const double step = std::sqrt(in.scale * df2) - in.s;
    double breaks[3];
    int nbreaks = 0;
    breaks[nbreaks++] = lo_end;
    if (step > lo_end && step < hi_end)
        breaks[nbreaks++] = step;
    breaks[nbreaks++] = hi_end;

    double total = 0;
    for (int i = 0; i + 1 < nbreaks; ++i) {
        double a = breaks[i];
        double b = breaks[i + 1];
        double epsabs = 0.0;
        double epsrel = 1e-10;
        int limit = 1000;
        int lenw = 4 * limit;
        int iwork[1000];
        double work[4000];
        double result = 0.0;
        double abserr = 0.0;
        int neval = 0;
        int ier = 0;
        int last_interval = 0;
        Rdqags(ncf_integrand, &in, &a, &b, &epsabs, &epsrel, &result, &abserr, &neval, &ier,
               &limit, &lenw, &last_interval, iwork, work);
        if (in.status != NcfStatus::ok)
            return {kNaN, in.status, 0};
        if (ier != 0 && ier != 2)
            return {kNaN, NcfStatus::integration_failed, ier};
        total = total + result;
    }
    return {log_p ? top + std::log(total) : std::exp(top) * total, NcfStatus::ok, 0};
}

// P(F' <= q) - p at noncentrality e^u, the function whose root is sought.
struct NcfRoot {
    double q;
    double df1;
    double df2;
    double p;
    NcfStatus status;
    int ier;
};

inline double ncf_root_function(double u, NcfRoot &root)
{
    const NcfResult r = noncentral_f_prob(root.q, root.df1, root.df2, std::exp(u), true, false);
    if (r.status != NcfStatus::ok && root.status == NcfStatus::ok) {
        root.status = r.status;
        root.ier = r.ier;
    }
    return r.value - root.p;
}

// Brent's root of f in [ax, bx] from f(ax) = fa and f(bx) = fb of opposite
// signs, as netlib's zeroin and R's R_zeroin2() find it: b the best
// estimate, a the previous one, c such that the root lies between b and c;
// each step inverse quadratic (or, from two points, linear) interpolation,
// accepted when it falls well within [b, c] and is less than half the step
// before last, else bisection, and at least tol_act = 2 eps |b| + tol / 2;
// done when |c - b| / 2 <= tol_act or f(b) = 0. Up to maxit + 1 steps;
// *converged false when they did not suffice. The function's value is
// taken as +-DBL_MAX where it is not finite (NaN as +DBL_MAX), as R's
// uniroot() takes it. A failure of f stops the search.
inline double zeroin(double ax, double bx, double fa, double fb, NcfRoot &root, double tol,
                     int maxit, bool *converged)
{
    *converged = true;
    double a = ax;
    double b = bx;
    double c = a;
    double fc = fa;
    if (fa == 0.0)
        return a;
    if (fb == 0.0)
        return b;
    for (int left = maxit + 1; left > 0; --left) {
        const double prev_step = b - a;
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tol_act = 2 * DBL_EPSILON * std::fabs(b) + tol / 2;
        double new_step = (c - b) / 2;
        if (std::fabs(new_step) <= tol_act || fb == 0.0)
            return b;
        if (std::fabs(prev_step) >= tol_act && std::fabs(fa) > std::fabs(fb)) {
            double p;
            double q;
            const double cb = c - b;
            if (a == c) {
                const double t1 = fb / fa;
                p = cb * t1;
                q = 1.0 - t1;
            } else {
                const double qa = fa / fc;
                const double t1 = fb / fc;
                const double t2 = fb / fa;
                p = t2 * (cb * qa * (qa - t1) - (b - a) * (t1 - 1.0));
                q = (qa - 1.0) * (t1 - 1.0) * (t2 - 1.0);
            }
            if (p > 0.0)
                q = -q;
            else
                p = -p;
            if (p < (0.75 * cb * q - std::fabs(tol_act * q) / 2) &&
                p < std::fabs(prev_step * q / 2))
                new_step = p / q;
        }
        if (std::fabs(new_step) < tol_act)
            new_step = new_step > 0.0 ? tol_act : -tol_act;
        a = b;
        fa = fb;
        b += new_step;
        fb = ncf_root_function(b, root);
        if (root.status != NcfStatus::ok)
            return b;
        if (!std::isfinite(fb))
            fb = fb == -kInf ? -DBL_MAX : DBL_MAX;
        if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
            c = a;
            fc = fa;
        }
    }
    *converged = false;
    return b;
}

// The noncentrality at which P(F' <= q) = p, 0 when the central F already
// has P(F <= q) <= p. P(F' <= q) falls as the noncentrality grows, so the
// root is the one root of a monotone function, found on the log scale of
// the noncentrality (it spans many orders of magnitude) by Brent's method
// to 1e-12, from a bracket grown from the guess that takes the numerator
// at its mean:
//   q df1 W / df2 = lambda + df1 at P(W >= w) = p, W chi-square on df2,
// by steps of 1, 2, 4, ... A root below the smallest normal double is
// taken as 0: the percentage there is 100 to double precision.
inline NcfResult noncentral_f_ncp(double q, double df1, double df2, double p)
{
    if (Rf_pf(q, df1, df2, 1, 0) <= p)
        return {0.0, NcfStatus::ok, 0};
    NcfRoot root{q, df1, df2, p, NcfStatus::ok, 0};
    const double guess = q * df1 / df2 * Rf_qchisq(p, df2, 0, 0) - df1;
    const double u = std::log(std::isnan(guess) ? guess : (guess > 1 ? guess : 1.0));
    const double at = ncf_root_function(u, root);
    if (root.status != NcfStatus::ok)
        return {kNaN, root.status, root.ier};
    double step = 1;
    double lo = u;
    double hi = u;
    double f_lo = at;
    double f_hi = at;
    const double floor_u = std::log(DBL_MIN);
    for (;;) {
        if (std::isnan(f_hi))
            return {kNaN, NcfStatus::undecided, 0};
        if (!(f_hi > 0))
            break;
        lo = hi;
        f_lo = f_hi;
        hi = hi + step;
        step = 2 * step;
        f_hi = ncf_root_function(hi, root);
        if (root.status != NcfStatus::ok)
            return {kNaN, root.status, root.ier};
    }
    for (;;) {
        if (std::isnan(f_lo))
            return {kNaN, NcfStatus::undecided, 0};
        if (!(f_lo <= 0))
            break;
        hi = lo;
        f_hi = f_lo;
        lo = lo - step;
        step = 2 * step;
        if (std::isnan(lo))
            return {kNaN, NcfStatus::undecided, 0};
        if (lo < floor_u)
            return {0.0, NcfStatus::ok, 0};
        f_lo = ncf_root_function(lo, root);
        if (root.status != NcfStatus::ok)
            return {kNaN, root.status, root.ier};
    }
    bool converged = true;
    const double at_root = zeroin(lo, hi, f_lo, f_hi, root, 1e-12, 1000, &converged);
    if (root.status != NcfStatus::ok)
        return {kNaN, root.status, root.ier};
    return {std::exp(at_root), converged ? NcfStatus::ok : NcfStatus::not_converged, 0};
}

} // namespace
} // namespace kestrium

#endif
