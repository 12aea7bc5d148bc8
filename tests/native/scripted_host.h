// A scripted stand-in for the eight R functions the library calls.
//
// Variate calls (Rf_rchisq, Rf_rnorm, unif_rand) return the scripted values
// in turn, whichever of them is called, starting again at the first when the
// script runs out (1.0 when it is empty). After host_limit_uniforms(k),
// unif_rand() returns NaN from its (k+1)-th call on, which a rejection step
// always accepts: a fuzzer's script cannot keep a call going for ever. Rf_pnorm5 computes the normal
// distribution function from std::erfc (Rf_pnorm_both each tail of it as Rf_pnorm5 does), and Rf_pchisq the chi-squared one
// for whole degrees of freedom in closed form (NaN for others). Every call is logged with its
// arguments, and the host counts protocol faults: a variate drawn outside a
// GetRNGstate()/PutRNGstate() bracket, a nested GetRNGstate(), or a
// PutRNGstate() with no open bracket.
//
// The control functions have C linkage so that the same host can be built
// into a stand-in R.dll and driven from a Windows test program.
#ifndef KESTRIUM_TESTS_SCRIPTED_HOST_H
#define KESTRIUM_TESTS_SCRIPTED_HOST_H

#if defined(_WIN32) && defined(SCRIPTED_HOST_BUILD)
#define SCRIPTED_HOST_API __declspec(dllexport)
#elif defined(_WIN32)
#define SCRIPTED_HOST_API __declspec(dllimport)
#else
#define SCRIPTED_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum host_fn {
    HOST_GET_RNG_STATE = 0,
    HOST_PUT_RNG_STATE = 1,
    HOST_RCHISQ = 2,
    HOST_RNORM = 3,
    HOST_PNORM = 4,
    HOST_UNIF_RAND = 5,
    HOST_PCHISQ = 6,
    HOST_PNORM_BOTH = 7
};

// Clears the log and the fault count and sets the variates to return.
SCRIPTED_HOST_API void host_reset(const double *variates, int count);

// After `count` scripted uniforms, unif_rand() returns NaN; count < 0 (the
// default, and after host_reset) means no limit.
SCRIPTED_HOST_API void host_limit_uniforms(int count);

SCRIPTED_HOST_API int host_log_size(void);
SCRIPTED_HOST_API int host_log_fn(int i);
SCRIPTED_HOST_API int host_log_argc(int i);
SCRIPTED_HOST_API double host_log_arg(int i, int j);
SCRIPTED_HOST_API int host_faults(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace scripted {

struct Call {
    int fn;
    std::vector<double> args;

    // Bit for bit, so that NaN arguments compare equal to themselves.
    bool operator==(const Call &o) const
    {
        return fn == o.fn && args.size() == o.args.size() &&
               (args.empty() ||
                std::memcmp(args.data(), o.args.data(), args.size() * sizeof(double)) == 0);
    }
};

inline const char *fn_name(int fn)
{
    static const char *const names[] = {"GetRNGstate", "PutRNGstate", "Rf_rchisq", "Rf_rnorm",
                                        "Rf_pnorm5", "unif_rand", "Rf_pchisq",
                                        "Rf_pnorm_both"};
    return fn >= 0 && fn < 8 ? names[fn] : "?";
}

// For test failure messages: "Rf_rchisq(4)".
inline std::ostream &operator<<(std::ostream &os, const Call &c)
{
    os << fn_name(c.fn) << '(';
    for (std::size_t i = 0; i < c.args.size(); ++i)
        os << (i ? ", " : "") << c.args[i];
    return os << ')';
}

inline void reset(std::initializer_list<double> variates)
{
    const std::vector<double> v(variates);
    host_reset(v.data(), static_cast<int>(v.size()));
}

inline void reset(const std::vector<double> &variates)
{
    host_reset(variates.data(), static_cast<int>(variates.size()));
}

inline std::vector<Call> log()
{
    std::vector<Call> calls;
    for (int i = 0; i < host_log_size(); ++i) {
        Call c{host_log_fn(i), {}};
        for (int j = 0; j < host_log_argc(i); ++j)
            c.args.push_back(host_log_arg(i, j));
        calls.push_back(c);
    }
    return calls;
}

// The calls of a log by function, for comparing sequences.
inline std::vector<int> sequence()
{
    std::vector<int> fns;
    for (int i = 0; i < host_log_size(); ++i)
        fns.push_back(host_log_fn(i));
    return fns;
}

} // namespace scripted
#endif

#endif
