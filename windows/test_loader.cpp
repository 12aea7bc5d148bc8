// Loads kestrium.dll the way R for Windows does, by name, finds each
// exported function by its plain name, runs the native cases against the
// scripted stand-in R.dll beside it, and reads back the version record.
// Prints "N passed, N failed" and exits non-zero on any failure.
#include <windows.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../tests/native/cases.h"
#include "../tests/native/scripted_host.h"

namespace {

// Both tallies are changed in check alone. main prints them and derives the exit code from failed,
// so a test that bypasses check has no effect on the outcome.
int passed = 0;
int failed = 0;

// Counts the result and carries on after a failure, so a caller that depends on the checked
// condition has to test it again itself, as the null tests after find do.
void check(bool ok, const char *what, const char *detail = "")
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL: %s %s\n", what, detail);
    }
}

using unary_fn = void (*)(const double *, double *);
using product_fn = void (*)(const double *, const double *, double *);
using rinvwish_fn = void (*)(int, const double *, double *);
using entry_fn = void (*)(const int *, const int *, const int *, const double *,
                          const double *, const double *, double *);

// Looks up one export and returns it as the pointer type the caller names. A missing export is
// counted as a failure here and comes back as a null pointer, which callers must test before
// calling. GetProcAddress knows nothing of parameter types, so nothing but the hand-written alias
// ties Fn to the real signature.
template <class Fn> Fn find(HMODULE dll, const char *name)
{
    FARPROC p = GetProcAddress(dll, name);
    check(p != nullptr, "GetProcAddress", name);
    Fn fn;
    // Copies the pointer's bits rather than casting between unrelated function pointer types. This
    // relies on Fn being a plain function pointer of the same size as FARPROC.
    std::memcpy(&fn, &p, sizeof fn);
    return fn;
}

void kernel_cases(HMODULE dll)
{
    const unary_fn inverse = find<unary_fn>(dll, "inverse");
    const unary_fn transpose = find<unary_fn>(dll, "transpose");
    const product_fn product = find<product_fn>(dll, "product");
    const unary_fn choleski = find<unary_fn>(dll, "choleski");
    // One missing kernel skips the whole table, because the switch below may call any of the four.
    // find has already counted the failure, so nothing more is recorded here.
    if (!inverse || !transpose || !product || !choleski)
        return;
    for (const cases::Kernel &c : cases::kernel) {
        // The kernel gets out + 1 and should fill out[1] to out[4], the four values of a 2 x 2
        // result. The two outer elements keep -1 unless it writes before or past its result.
        double out[6] = {-1, -1, -1, -1, -1, -1};
        switch (c.op) {
        case cases::INVERSE: inverse(c.a, out + 1); break;
        case cases::TRANSPOSE: transpose(c.a, out + 1); break;
        case cases::PRODUCT: product(c.a, c.b, out + 1); break;
        case cases::CHOLESKI: choleski(c.a, out + 1); break;
        }
        bool ok = out[0] == -1 && out[5] == -1;
        for (int i = 0; i < 4; ++i)
            ok = ok && cases::same(out[i + 1], c.want[i]);
        check(ok, "kernel:", c.what);
    }
}

// Tells whether the host log holds exactly these calls in this order. Sizes are compared first,
// which keeps fns[i] in range and makes a missing or extra call at the end a mismatch.
bool log_is(const std::vector<int> &fns)
{
    if (host_log_size() != static_cast<int>(fns.size()))
        return false;
    for (int i = 0; i < host_log_size(); ++i)
        if (host_log_fn(i) != fns[i])
            return false;
    return true;
}

void sampler_cases(HMODULE dll)
{
    const rinvwish_fn rinvwish = find<rinvwish_fn>(dll, "rinvwish");
    if (!rinvwish)
        return;
    const double identity[4] = {1, 0, 0, 1};
    const double variates[3] = {4, 1, 9};
    // The variates are handed out in call order: 4 for the first chi-squared, 1 for the normal, 9
    // for the second chi-squared. The triangular factor then has diagonal 2 and 3 and off-diagonal
    // 1, its product is (4, 2; 2, 10) with determinant 36, and the inverse is (10, -2; -2, 4) /
    // 36, the values wanted below.
    host_reset(variates, 3);
    double out[4];
    rinvwish(5, identity, out);
    check(cases::same(out[0], 10.0 / 36) && cases::same(out[1], -2.0 / 36) &&
              cases::same(out[2], -2.0 / 36) && cases::same(out[3], 4.0 / 36),
          "rinvwish:", "Bartlett draw with a unit factor");
    check(log_is({HOST_GET_RNG_STATE, HOST_RCHISQ, HOST_RNORM, HOST_RCHISQ, HOST_PUT_RNG_STATE}),
          "rinvwish:", "one bracket around three variates");
    // The first index is a position in the log and the second an argument. Entry 0 is the state
    // fetch, so the chi-squared calls sit at 1 and 3 with the normal between them at 2.
    check(host_log_arg(1, 0) == 5.0 && host_log_arg(3, 0) == 4.0, "rinvwish:",
          "chi-squared asked for df, then df - 1");
    check(host_log_arg(2, 0) == 0.0 && host_log_arg(2, 1) == 1.0, "rinvwish:",
          "standard normal");
}

// Runs one entry point over the shared worked cases. The numeric results wanted are the same
// whichever entry is named, while one_draw gives the exact host calls for a single simulation,
// since the entries place their brackets and the Phi call differently.
void entry_cases(HMODULE dll, const char *name, const std::vector<int> &one_draw)
{
    const entry_fn entry = find<entry_fn>(dll, name);
    if (!entry)
        return;
    for (const cases::Entry &c : cases::entry) {
        // One simulation uses five variates: chi-squared, normal and chi-squared for the
        // covariance, then two normals. The reset also starts a fresh log, so the comparison below
        // sees this call alone.
        host_reset(c.variates, 5);
        const int nsim = 1;
        // With nsim = 1 only the middle element may change. The -1 on either side shows a write
        // outside the result, and no probability can equal -1 by chance.
        double prob[3] = {-1, -1, -1};
        entry(&c.n, &nsim, &c.standardized, c.score, c.mean, c.scale, prob + 1);
        check(prob[0] == -1 && prob[2] == -1 && cases::same(prob[1], cases::phi(c.want_q)),
              name, c.what);
        check(log_is(one_draw), name, "host calls in order");
        check(host_faults() == 0, name, "brackets");
    }
    // With nsim = 0 the entry has to return before touching the host at all: even an empty fetch
    // and store of the generator state would make the log size nonzero.
    host_reset(nullptr, 0);
    const int zero = 0;
    double untouched = -1;
    entry(&cases::entry[0].n, &zero, &cases::entry[0].standardized, cases::entry[0].score,
          cases::entry[0].mean, cases::entry[0].scale, &untouched);
    check(host_log_size() == 0 && untouched == -1, name, "nsim = 0 does nothing");
}

using draws_fn = void (*)(const int *, const int *, const int *, const double *,
                         const double *, const double *, const int *, double *, double *);

// The calibrated prior's worked case: the first proposal (rho = -0.894, kept
// with probability 0.447) is rejected by u = 0.9, the second (rho = 0) kept.
void calibrated_cases(HMODULE dll)
{
    const entry_fn calibrated = find<entry_fn>(dll, "DiffBayesCalibrated_C");
    const draws_fn draws = find<draws_fn>(dll, "DiffBayesDraws_C");
    if (!calibrated || !draws)
        return;
    // Four variates go to each proposal and the last two are the final normals. With a unit
    // factor, 4, 2, 1 give the product (4, 4; 4, 5), whose inverse has correlation -4 / sqrt(20) =
    // -0.894 and keep probability sqrt(1 - 0.8) = 0.447. The second set, 4, 0, 1, has no
    // off-diagonal term, so its 0.5 is below a keep probability of 1.
    const double variates[10] = {4, 2, 1, 0.9, 4, 0, 1, 0.5, 2, -1};
    // The retry stays inside the same bracket, and the two normals are drawn once, after a
    // proposal has been kept. A version that drew them per proposal would shift the later variates
    // and fail here.
    const std::vector<int> one_draw = {HOST_GET_RNG_STATE, HOST_RCHISQ, HOST_RNORM, HOST_RCHISQ,
                                       HOST_UNIF_RAND, HOST_RCHISQ, HOST_RNORM, HOST_RCHISQ,
                                       HOST_UNIF_RAND, HOST_RNORM, HOST_RNORM, HOST_PNORM,
                                       HOST_PUT_RNG_STATE};
    const int nsim = 1;
    // The wanted Q is the one entry_cases uses for the same rows, so the rejected proposal must
    // leave no trace in the result.
    for (const cases::Entry *c : {&cases::entry[0], &cases::entry[1]}) {
        host_reset(variates, 10);
        double prob = -1;
        calibrated(&c->n, &nsim, &c->standardized, c->score, c->mean, c->scale, &prob);
        check(cases::same(prob, cases::phi(c->want_q)), "DiffBayesCalibrated_C", c->what);
        check(log_is(one_draw) && host_faults() == 0, "DiffBayesCalibrated_C",
              "host calls in order");

        // Rewinds to the first variate so that the second entry point sees the same ten values.
        // With prior 1 it should reach the same Q, returned as effect, with Phi(Q) as prob.
        host_reset(variates, 10);
        const int prior = 1;
        double effect = -1;
        prob = -1;
        draws(&c->n, &nsim, &c->standardized, c->score, c->mean, c->scale, &prior, &prob,
              &effect);
        check(cases::same(prob, cases::phi(c->want_q)) && cases::same(effect, c->want_q),
              "DiffBayesDraws_C", c->what);
    }
}

using posterior_fn = void (*)(const int *, const double *, const int *, const int *,
                             const double *, const double *, const double *, const double *,
                             double *, double *);
using deficit_fn = void (*)(const double *, const int *, const double *, const double *,
                           const double *, const double *, double *, double *);

// The general two-task entry on the worked cases of each prior: Q and Phi(Q),
// and per proposal chi2(df), N, chi2(df - 1) and (priors 1, 2) a uniform,
// then z1, z2 and Phi in one bracket.
void posterior_cases(HMODULE dll)
{
    const posterior_fn posterior = find<posterior_fn>(dll, "DiffBayesPosterior_C");
    if (!posterior)
        return;
    const int nsim = 1;
    for (const cases::Posterior &c : cases::posterior) {
        host_reset(c.variates, c.count);
        // prob and effect each have a guard element on both sides of the single result, so a write
        // outside either array is caught separately.
        double prob[3] = {-1, -1, -1};
        double effect[3] = {-1, -1, -1};
        posterior(&c.prior, &c.df, &nsim, &c.standardized, c.score, c.centre, c.scale,
                  &c.divisor, prob + 1, effect + 1);
        check(prob[0] == -1 && prob[2] == -1 && effect[0] == -1 && effect[2] == -1 &&
                  cases::same(prob[1], cases::phi(c.want_q)) && cases::same(effect[1], c.want_q),
              "DiffBayesPosterior_C", c.what);
        // The wanted log is built from the case. Two proposals under a prior other than 0 give 1 +
        // 2 * 4 + 4 = 13 calls; one proposal under prior 0 gives 1 + 3 + 4 = 8.
        std::vector<int> want = {HOST_GET_RNG_STATE};
        for (int k = 0; k < c.proposals; ++k) {
            want.insert(want.end(), {HOST_RCHISQ, HOST_RNORM, HOST_RCHISQ});
            if (c.prior != 0)
                want.push_back(HOST_UNIF_RAND);
        }
        want.insert(want.end(), {HOST_RNORM, HOST_RNORM, HOST_PNORM, HOST_PUT_RNG_STATE});
        check(log_is(want) && host_faults() == 0, "DiffBayesPosterior_C", "host calls in order");
        // Positions 1 and 3 belong to the first proposal. They are the same for every prior,
        // because the uniform comes after the second chi-squared.
        check(host_log_arg(1, 0) == c.df && host_log_arg(3, 0) == c.df - 1,
              "DiffBayesPosterior_C", "chi-squared asked for df, then df - 1");
    }
    host_reset(nullptr, 0);
    const int zero = 0;
    const cases::Posterior &c = cases::posterior[0];
    // One variable can stand for both outputs because neither may be written when nsim is 0.
    double untouched = -1;
    posterior(&c.prior, &c.df, &zero, &c.standardized, c.score, c.centre, c.scale, &c.divisor,
              &untouched, &untouched);
    check(host_log_size() == 0 && untouched == -1, "DiffBayesPosterior_C", "nsim = 0 does nothing");
}

// Covers the entry whose score, centre and scale are single numbers passed by address. Two
// variates are enough for a draw: one chi-squared and one normal, with no second chi-squared as in
// the two-task entries.
void deficit_cases(HMODULE dll)
{
    const deficit_fn deficit = find<deficit_fn>(dll, "DeficitBayes_C");
    if (!deficit)
        return;
    const int nsim = 1;
    for (const cases::Deficit &c : cases::deficit) {
        host_reset(c.variates, 2);
        double prob[3] = {-1, -1, -1};
        double effect[3] = {-1, -1, -1};
        deficit(&c.df, &nsim, &c.score, &c.centre, &c.scale, &c.divisor, prob + 1, effect + 1);
        check(prob[0] == -1 && prob[2] == -1 && effect[0] == -1 && effect[2] == -1 &&
                  cases::same(prob[1], cases::phi(c.want_q)) && cases::same(effect[1], c.want_q),
              "DeficitBayes_C", c.what);
        check(log_is({HOST_GET_RNG_STATE, HOST_RCHISQ, HOST_RNORM, HOST_PNORM, HOST_PUT_RNG_STATE}) &&
                  host_faults() == 0 && host_log_arg(1, 0) == c.df,
              "DeficitBayes_C", "chi2(df), N(0,1) and Phi in one bracket");
    }
    host_reset(nullptr, 0);
    const int zero = 0;
    const cases::Deficit &c = cases::deficit[0];
    double untouched = -1;
    deficit(&c.df, &zero, &c.score, &c.centre, &c.scale, &c.divisor, &untouched, &untouched);
    check(host_log_size() == 0 && untouched == -1, "DeficitBayes_C", "nsim = 0 does nothing");
}

using profile_fn = void (*)(const int *, const double *, const int *, const int *,
                           const double *, const double *, const double *, const double *,
                           double *, double *, double *);

// The profile entry on the worked cases for k = 1, 2, 3, with and without
// the new control: delta^2 and its chi-squared(k) upper tail, the new
// control's scores, and the host calls
//   GetRNGstate  (chi2(df - j)  N ... for each column j)  z  [w]  pchisq  PutRNGstate.
void profile_cases(HMODULE dll)
{
    const profile_fn profile = find<profile_fn>(dll, "ProfileBayes_C");
    if (!profile)
        return;
    const int nsim = 1;
    for (const cases::Profile &c : cases::profile) {
        // Both settings start from the same variates. The extra k normals come after all the
        // others, so delta^2 and its tail probability must agree between the two runs.
        for (const int predictive : {0, 1}) {
            host_reset(c.variates, c.count);
            double prob[3] = {-1, -1, -1};
            double effect[3] = {-1, -1, -1};
            // Room for up to three scores with a guard on each side; a case with k above 3 would
            // need a larger array.
            double predicted[5] = {-1, -1, -1, -1, -1};
            profile(&c.k, &c.df, &nsim, &predictive, c.score, c.centre, c.scale, &c.divisor,
                    prob + 1, effect + 1, predicted + 1);
            // The upper guard for predicted moves with the number of scores written. For k = 2
            // with the new control, elements 1 and 2 are filled and element 3 must still be -1;
            // without it the guard is element 1, and the loop below requires all k slots to be
            // untouched.
            bool ok = prob[0] == -1 && prob[2] == -1 && effect[0] == -1 && effect[2] == -1 &&
                      cases::same(effect[1], c.want_delta2) &&
                      cases::close_to(prob[1], cases::chisq_upper(c.want_delta2, c.k)) &&
                      predicted[0] == -1 && predicted[(predictive ? c.k : 0) + 1] == -1;
            for (int j = 0; j < c.k; ++j)
                ok = ok && (predictive ? cases::same(predicted[j + 1], c.want_predicted[j])
                                       : predicted[j + 1] == -1);
            check(ok, "ProfileBayes_C", c.what);
            // Column j contributes one chi-squared and k - 1 - j normals. For k = 3 that is 3 + 2
            // + 1 = 6 calls, then 3 normals or, with the new control, 6, which makes 12 or 15
            // calls in all once the bracket and the tail call are counted.
            std::vector<int> want = {HOST_GET_RNG_STATE};
            for (int j = 0; j < c.k; ++j) {
                want.push_back(HOST_RCHISQ);
                for (int i = j + 1; i < c.k; ++i)
                    want.push_back(HOST_RNORM);
            }
            for (int j = 0; j < (predictive ? 2 : 1) * c.k; ++j)
                want.push_back(HOST_RNORM);
            want.insert(want.end(), {HOST_PCHISQ, HOST_PUT_RNG_STATE});
            check(log_is(want) && host_faults() == 0, "ProfileBayes_C", "host calls in order");
            // The state store is the last log entry, so the tail call is at size - 2 whatever k
            // and predictive are. Its argument 1 is the degrees of freedom.
            check(host_log_arg(1, 0) == c.df && host_log_arg(host_log_size() - 2, 1) == c.k,
                  "ProfileBayes_C", "chi-squared asked for df, the tail for k");
        }
    }
    host_reset(nullptr, 0);
    const int zero = 0;
    // The new control is switched on here so that all three outputs are candidates for writing;
    // nsim = 0 must still leave them alone.
    const int predictive = 1;
    const cases::Profile &c = cases::profile[2];
    double untouched = -1;
    profile(&c.k, &c.df, &zero, &predictive, c.score, c.centre, c.scale, &c.divisor, &untouched,
            &untouched, &untouched);
    check(host_log_size() == 0 && untouched == -1, "ProfileBayes_C", "nsim = 0 does nothing");
}

using contrast_fn = void (*)(const int *, const double *, const int *, const int *, const int *,
                            const double *, const double *, const double *, const double *,
                            const double *, double *, double *);

// The own-mean deviations entry on its worked case (cases.h): each task's t
// and its probability on its side, and the host calls
//   GetRNGstate  (chi2(df - j)  N ... for each column j)  z  pnorm^k  PutRNGstate.
void contrast_cases(HMODULE dll)
{
    const contrast_fn contrast = find<contrast_fn>(dll, "ContrastBayes_C");
    if (!contrast)
        return;
    // The data are borrowed from the third profile case, and the fixed 3s and the 9 below depend
    // on its k being 3. Changing that row means revisiting this function.
    const cases::Profile &p = cases::profile[2];
    const int nsim = 1;
    for (const cases::Contrast &c : cases::contrast) {
        // Nine variates cover one simulation: three chi-squared and three normals for the
        // triangular factor, then three normals for z.
        host_reset(p.variates, 9);
        double prob[5] = {-1, -1, -1, -1, -1};
        double stat[5] = {-1, -1, -1, -1, -1};
        contrast(&p.k, &p.df, &nsim, &c.standardized, cases::contrast_lower, p.score, p.centre,
                 p.scale, &p.divisor, cases::contrast_unit, prob + 1, stat + 1);
        bool ok = prob[0] == -1 && prob[4] == -1 && stat[0] == -1 && stat[4] == -1;
        for (int j = 0; j < 3; ++j) {
            // The side chosen for each task decides the sign: a lower-side task wants Phi(t), an
            // upper-side one Phi(-t). A t of 1.5 on the upper side gives Phi(-1.5), about 0.067.
            // The returned t is used, so prob is checked for agreement with stat while stat is
            // checked against the worked value.
            const double t = cases::contrast_lower[j] ? stat[j + 1] : -stat[j + 1];
            ok = ok && cases::agrees(stat[j + 1], c.want[j]) &&
                 cases::close_to(prob[j + 1], cases::phi(t));
        }
        check(ok, "ContrastBayes_C", c.what);
        // The whole log has 14 entries: the bracket's two, six for the factor, three normals and
        // three Phi calls, which come after all the normals.
        std::vector<int> want = {HOST_GET_RNG_STATE};
        for (int j = 0; j < 3; ++j) {
            want.push_back(HOST_RCHISQ);
            for (int i = j + 1; i < 3; ++i)
                want.push_back(HOST_RNORM);
        }
        want.insert(want.end(), {HOST_RNORM, HOST_RNORM, HOST_RNORM, HOST_PNORM, HOST_PNORM,
                                 HOST_PNORM, HOST_PUT_RNG_STATE});
        check(log_is(want) && host_faults() == 0, "ContrastBayes_C", "host calls in order");
    }
    host_reset(nullptr, 0);
    const int zero = 0;
    const int standardized = 1;
    double untouched = -1;
    contrast(&p.k, &p.df, &zero, &standardized, cases::contrast_lower, p.score, p.centre, p.scale,
             &p.divisor, cases::contrast_unit, &untouched, &untouched);
    check(host_log_size() == 0 && untouched == -1, "ContrastBayes_C", "nsim = 0 does nothing");
}

using summaries_fn = void (*)(const int *, const double *, const double *, const int *, double *,
                              const int *, const int *, double *, const int *, const double *,
                              double *, double *);

// The summaries entry: sums in long double as R's (1 + 1024 terms of 2^-60
// is 1 + 2^-50, which a double sum loses; a sum that passes the largest
// double and comes back is finite), the order statistics of a sort, the
// histogram, and only Phi of the upper tail asked of the host.
void summaries_cases(HMODULE dll)
{
    const summaries_fn summaries = find<summaries_fn>(dll, "DrawSummaries_C");
    if (!summaries)
        return;
    // A count of 0 turns off the order statistics and the histogram, which lets a lone int or
    // double stand in for their arrays in the first two calls.
    const int none = 0;
    double unused = 0;
    double moments[4] = {0, 0, 0, 0};
    std::vector<double> small(1025, std::ldexp(1.0, -60));
    // The 1 goes first on purpose. Each later 2^-60 is far below the spacing of doubles at 1, so
    // adding them one at a time in double would leave the sum at 1; added before the 1 they would
    // build up to 2^-50 and hide the difference.
    small[0] = 1.0;
    int n = static_cast<int>(small.size());
    // With 1 as the fourth argument the draws come from the second argument, and with 2 they come
    // from the third. The other pointer then refers to a single double although n is larger, so it
    // must not be read as an array.
    const int lower = 1;
    summaries(&n, small.data(), &unused, &lower, moments, &none, &none, &unused, &none, &unused,
              &unused, &unused);
    check(moments[0] == (1.0 + std::ldexp(1.0, -50)) / 1025.0, "DrawSummaries_C",
          "long-double sum");
    // In double the first addition gives infinity, and subtracting DBL_MAX leaves it there. With
    // the wider range the sum returns to DBL_MAX, so the mean is DBL_MAX / 3.
    const double wide[3] = {DBL_MAX, DBL_MAX, -DBL_MAX};
    n = 3;
    summaries(&n, wide, &unused, &lower, moments, &none, &none, &unused, &none, &unused, &unused,
              &unused);
    check(moments[0] == DBL_MAX / 3.0, "DrawSummaries_C", "a sum beyond the largest double");

    // Sorted, these are -1, -1, 0.5, 2, 3, 7, and the ranks count from 1, so ranks 1, 2 and 5 pick
    // -1, -1 and 3. The array is passed as non-const, so its order after the call should not be
    // relied on.
    double effect[6] = {2.0, -1.0, 0.5, 3.0, -1.0, 7.0};
    const int ranks[3] = {1, 2, 5};
    const int nranks = 3;
    const int both = 2;
    const int bins = 2;
    // The grid is a start and a bin width, giving [0, 2) and [2, 4). Values outside are added to
    // the nearest end bin and also counted in outside: the first bin holds 0.5 and both -1s, the
    // second holds 2, 3 and 7, with two below and one above. The 2.0 shows that a value on an edge
    // goes to the upper bin.
    const double grid[2] = {0.0, 2.0};
    double order[3] = {0, 0, 0};
    double counts[2] = {0, 0};
    double outside[2] = {0, 0};
    n = 6;
    host_reset(nullptr, 0);
    summaries(&n, &unused, effect, &both, moments, &nranks, ranks, order, &bins, grid, counts,
              outside);
    check(order[0] == -1.0 && order[1] == -1.0 && order[2] == 3.0, "DrawSummaries_C",
          "order statistics");
    check(counts[0] == 3 && counts[1] == 3 && outside[0] == 2 && outside[1] == 1,
          "DrawSummaries_C", "histogram");
    // Six log entries match the six effects, leaving no room for a generator bracket. The first
    // call receives 2.0, the first effect as supplied, so Phi must be taken before any sorting
    // moves the values.
    check(host_log_size() == 6 && host_log_fn(0) == HOST_PNORM && host_log_arg(0, 0) == 2.0 &&
              host_log_arg(0, 3) == 0 && host_faults() == 0,
          "DrawSummaries_C", "Phi of the upper tail, and no bracket");
}

void version_record(HMODULE dll)
{
    // The path is taken from the loaded module, so the record read is that of the file under test
    // and not of another copy with the same name.
    char path[MAX_PATH];
    GetModuleFileNameA(dll, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    check(size > 0, "version record:", "present");
    // Without a record there is no block to query, so the remaining checks are skipped and count
    // as neither passed nor failed.
    if (size == 0)
        return;
    std::vector<char> info(size);
    check(GetFileVersionInfoA(path, 0, size, info.data()) != 0, "version record:", "readable");

    // The strings are compared byte for byte, including the unmatched quote marks around the
    // package name.
    const struct {
        const char *key;
        const char *want;
    } strings[] = {
        {"FileDescription", "DLL for R package `kestrium'"},
        {"FileVersion", "0.1"},
        {"Compiled under R Version", "2.7.2 (2008-08-25)"},
    };
    for (const auto &s : strings) {
        char query[128];
        // The eight hex digits select the language and code page block of the string table;
        // strings stored under a different block would not be found.
        std::snprintf(query, sizeof query, "\\StringFileInfo\\040904E4\\%s", s.key);
        void *value = nullptr;
        UINT len = 0;
        const bool found = VerQueryValueA(info.data(), query, &value, &len) != 0;
        // found is tested first so that strcmp does not receive the null that value starts with.
        // On success value points into info, which therefore has to outlive the loop.
        check(found && std::strcmp(static_cast<const char *>(value), s.want) == 0,
              "version record:", s.key);
    }

    // The root query returns the fixed binary part of the record. If it fails, fixed stays null
    // and the test on ffi stops the check before it is dereferenced.
    void *fixed = nullptr;
    UINT len = 0;
    VerQueryValueA(info.data(), "\\", &fixed, &len);
    const VS_FIXEDFILEINFO *ffi = static_cast<const VS_FIXEDFILEINFO *>(fixed);
    // The major number is in the high word and the minor in the low word, so MAKELONG(1, 0), low
    // word first, means 0.1. The second pair of numbers must be 0.0.
    check(ffi && ffi->dwFileVersionMS == MAKELONG(1, 0) && ffi->dwFileVersionLS == 0,
          "version record:", "numeric file version 0.1");
}

} // namespace

int main()
{
    HMODULE dll = LoadLibraryA("kestrium.dll");
    check(dll != nullptr, "LoadLibrary", "kestrium.dll");
    // A failed load has already been counted, so the run skips every case, still prints its
    // summary and exits with 1.
    if (dll) {
        kernel_cases(dll);
        sampler_cases(dll);
        // This entry closes the bracket after the covariance draw, opens another for the two
        // normals, and calls Phi once that one is closed.
        entry_cases(dll, "DiffBayes_C",
                    {HOST_GET_RNG_STATE, HOST_RCHISQ, HOST_RNORM, HOST_RCHISQ, HOST_PUT_RNG_STATE,
                     HOST_GET_RNG_STATE, HOST_RNORM, HOST_RNORM, HOST_PUT_RNG_STATE, HOST_PNORM});
        // The same variates and results are expected here, but with one bracket around the whole
        // simulation and Phi called inside it.
        entry_cases(dll, "DiffBayesBatch_C",
                    {HOST_GET_RNG_STATE, HOST_RCHISQ, HOST_RNORM, HOST_RCHISQ, HOST_RNORM,
                     HOST_RNORM, HOST_PNORM, HOST_PUT_RNG_STATE});
        calibrated_cases(dll);
        posterior_cases(dll);
        deficit_cases(dll);
        profile_cases(dll);
        contrast_cases(dll);
        summaries_cases(dll);
        version_record(dll);
    }
    // The pointer size tells which build ran. A process can load only a DLL of its own bitness, so
    // the 32-bit and 64-bit libraries each need their own build of this program.
    std::printf("windows loader (%d-bit): %d passed, %d failed\n",
                static_cast<int>(sizeof(void *) * 8), passed, failed);
    return failed == 0 ? 0 : 1;
}
