// The scripted host: see scripted_host.h.
#define SCRIPTED_HOST_BUILD
#include "scripted_host.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include <R_ext/Random.h>
#include <Rmath.h>

#if defined(_WIN32)
#define R_API __declspec(dllexport)
#else
#define R_API
#endif

namespace {

struct Entry {
    int fn;
    int argc;
    double args[5];
};

struct Host {
    std::vector<double> script;
    std::size_t next = 0;
    std::vector<Entry> log;
    int faults = 0;
    bool open = false;
    int uniforms_left = -1; // < 0: no limit
};

Host &host()
{
    static Host h;
    return h;
}

void record(int fn, std::initializer_list<double> args)
{
    Entry e{fn, 0, {0, 0, 0, 0, 0}};
    for (double a : args)
        e.args[e.argc++] = a;
    host().log.push_back(e);
}

double next_variate()
{
    Host &h = host();
    if (!h.open)
        ++h.faults;
    if (h.script.empty())
        return 1.0;
    if (h.next == h.script.size())
        h.next = 0;
    return h.script[h.next++];
}

} // namespace

extern "C" {

void host_reset(const double *variates, int count)
{
    Host &h = host();
    h.script.assign(variates, variates + (count > 0 ? count : 0));
    h.next = 0;
    h.log.clear();
    h.faults = 0;
    h.open = false;
    h.uniforms_left = -1;
}

void host_limit_uniforms(int count) { host().uniforms_left = count; }

int host_log_size(void) { return static_cast<int>(host().log.size()); }
int host_log_fn(int i) { return host().log[static_cast<std::size_t>(i)].fn; }
int host_log_argc(int i) { return host().log[static_cast<std::size_t>(i)].argc; }
double host_log_arg(int i, int j)
{
    return host().log[static_cast<std::size_t>(i)].args[j];
}
int host_faults(void) { return host().faults; }

R_API void GetRNGstate(void)
{
    record(HOST_GET_RNG_STATE, {});
    if (host().open)
        ++host().faults;
    host().open = true;
}

R_API void PutRNGstate(void)
{
    record(HOST_PUT_RNG_STATE, {});
    if (!host().open)
        ++host().faults;
    host().open = false;
}

R_API double Rf_rchisq(double df)
{
    record(HOST_RCHISQ, {df});
    return next_variate();
}

R_API double Rf_rnorm(double mu, double sigma)
{
    record(HOST_RNORM, {mu, sigma});
    return next_variate();
}

R_API double unif_rand(void)
{
    record(HOST_UNIF_RAND, {});
    Host &h = host();
    if (h.uniforms_left == 0) {
        if (!h.open)
            ++h.faults;
        return std::nan("");
    }
    if (h.uniforms_left > 0)
        --h.uniforms_left;
    return next_variate();
}

// Phi((x - mu) / sigma), or its upper tail or logarithm as asked.
R_API double Rf_pnorm5(double x, double mu, double sigma, int lower_tail,
                       int log_p)
{
    record(HOST_PNORM, {x, mu, sigma, static_cast<double>(lower_tail),
                        static_cast<double>(log_p)});
    const double u = (x - mu) / sigma;
    const double p = 0.5 * std::erfc((lower_tail ? -u : u) / std::sqrt(2.0));
    return log_p ? std::log(p) : p;
}

// Both tails of the standard normal at x: lower Phi(x) and upper 1 - Phi(x),
// each as Rf_pnorm5 gives it, or their logarithms; i_tail is logged, and
// both are written whatever it asks.
R_API void Rf_pnorm_both(double x, double *cum, double *ccum, int i_tail, int log_p)
{
    record(HOST_PNORM_BOTH, {x, static_cast<double>(i_tail), static_cast<double>(log_p)});
    const double lower = 0.5 * std::erfc(-x / std::sqrt(2.0));
    const double upper = 0.5 * std::erfc(x / std::sqrt(2.0));
    *cum = log_p ? std::log(lower) : lower;
    *ccum = log_p ? std::log(upper) : upper;
}

// The chi-squared(df) distribution function for df = 1, 2, 3, ..., from
// the closed forms of its upper tail at x > 0 with h = x / 2:
//   df even: exp(-h) (1 + h + h^2 / 2! + ... + h^(df/2 - 1) / (df/2 - 1)!)
//   df odd:  erfc(sqrt(h)) + exp(-h) (h^(1/2) / G(3/2) + ... + h^(df/2 - 1) / G(df/2)),
// G the gamma function, each term taken through logarithms. NaN for any
// other df, or a NaN x.
R_API double Rf_pchisq(double x, double df, int lower_tail, int log_p)
{
    record(HOST_PCHISQ, {x, df, static_cast<double>(lower_tail), static_cast<double>(log_p)});
    double upper;
    if (std::isnan(x) || !(df >= 1 && df <= 1e6) || df != std::floor(df)) {
        upper = std::nan("");
    } else if (x <= 0) {
        upper = 1.0;
    } else if (std::isinf(x)) {
        upper = 0.0;
    } else {
        const double h = x / 2;
        const int whole = static_cast<int>(df);
        const bool odd = whole % 2 == 1;
        upper = odd ? std::erfc(std::sqrt(h)) : 0.0;
        for (int i = 0; i < whole / 2; ++i) {
            const double power = odd ? i + 0.5 : i;
            upper += std::exp(power * std::log(h) - h - std::lgamma(power + 1));
        }
    }
    const double p = lower_tail ? 1.0 - upper : upper;
    return log_p ? std::log(p) : p;
}

} // extern "C"
