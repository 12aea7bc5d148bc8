// NoncentralF_Call: for R's .Call(), the profile test's noncentral F
// (noncentral_f.h) on (df1, df2) at q:
//
//   what        scalar integer: 0 for the noncentrality at which P(F' <= q)
//               = x (0 where the central F has P(F <= q) <= x), 1 for
//               P(F' <= q) at noncentrality x (P(F' > q) when lower_tail
//               is 0; its log when log_p is 1)
//   q, df1, df2, x
//               scalar doubles
//   lower_tail, log_p
//               scalar integers (read for what = 1)
//
// The value is a scalar double. A failure of the computation is R's error
// (or, when Brent's method runs out of steps, a warning), raised here after
// the computation has returned, with the message the R layer gave: the
// integral's failure as "The noncentral F's probability failed: <QUADPACK's
// message>.", a non-finite integrand as integrate()'s "non-finite function
// value". Nothing is checked: the R layer (noncentral_f_ncp(),
// noncentral_f_prob()) passes scalars of these types, with df1, df2 > 0 and
// for what = 0 q < Inf and 0 < x <= 1.
#include <R.h>
#include <Rinternals.h>

#include "exports.h"
#include "noncentral_f.h"

namespace {

// integrate()'s message for dqags's ier.
const char *quadpack_message(int ier)
{
    switch (ier) {
    case 0:
        return "OK";
    case 1:
        return "maximum number of subdivisions reached";
    case 2:
        return "roundoff error was detected";
    case 3:
        return "extremely bad integrand behaviour";
    case 4:
        return "roundoff error is detected in the extrapolation table";
    case 5:
        return "the integral is probably divergent";
    default:
        return "the input is invalid";
    }
}

// R's error (or warning) for a result's status; returns its value when ok.
double raise_status(const kestrium::NcfResult &r)
{
    using kestrium::NcfStatus;
    switch (r.status) {
    case NcfStatus::ok:
        break;
    case NcfStatus::nonfinite_integrand:
        Rf_errorcall(R_NilValue, "non-finite function value");
    case NcfStatus::integration_failed:
        // integrate() itself stops on invalid input, whatever stop.on.error.
        if (r.ier == 6)
            Rf_errorcall(R_NilValue, "%s", quadpack_message(r.ier));
        Rf_errorcall(R_NilValue, "The noncentral F's probability failed: %s.",
                     quadpack_message(r.ier));
    case NcfStatus::undecided:
        Rf_errorcall(R_NilValue, "missing value where TRUE/FALSE needed");
    case NcfStatus::unbounded:
        Rf_errorcall(R_NilValue,
                     "The noncentral F's probability failed: the integrand's log has no finite "
                     "largest value.");
    case NcfStatus::grid_from:
        Rf_errorcall(R_NilValue, "'from' must be a finite number");
    case NcfStatus::grid_to:
        Rf_errorcall(R_NilValue, "'to' must be a finite number");
    case NcfStatus::not_converged:
        Rf_warningcall(R_NilValue, "_NOT_ converged in 1000 iterations");
        break;
    }
    return r.value;
}

} // namespace

extern "C" KESTRIUM_EXPORT SEXP NoncentralF_Call(SEXP what, SEXP q, SEXP df1, SEXP df2, SEXP x,
                                                 SEXP lower_tail, SEXP log_p)
{
    const double at = REAL(q)[0];
    const double d1 = REAL(df1)[0];
    const double d2 = REAL(df2)[0];
    const double given = REAL(x)[0];
    const kestrium::NcfResult r =
        INTEGER(what)[0] == 0
            ? kestrium::noncentral_f_ncp(at, d1, d2, given)
            : kestrium::noncentral_f_prob(at, d1, d2, given, INTEGER(lower_tail)[0] == 1,
                                          INTEGER(log_p)[0] == 1);
    const double value = raise_status(r);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 1));
    REAL(out)[0] = value;
    UNPROTECT(1);
    return out;
}
