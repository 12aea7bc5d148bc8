// DrawSummaries_C: what the R layer takes from a run's draws, in one pass
// of the library instead of R's vector arithmetic (see summaries.h):
//
//   n        number of draws; n < 1 reads and writes nothing
//   prob     the draws' probabilities Phi(Q); read when what has bit 1
//   effect   the draws' statistics Q; read when what has bit 2, when
//            nranks > 0 or when bins > 0; never written
//   what     bit 1: the moments of prob; bit 2: the moments of the upper
//            tail Phi(-Q), pnorm(Q, lower.tail = FALSE) of the host
//   moments  out: the mean and the sum of squared deviations of prob
//            (moments[0], moments[1]) and of the upper tail (moments[2],
//            moments[3]), as R's sum(x) / n and sum((x - mean)^2)
//   nranks   number of order statistics asked for (0: none)
//   ranks    nranks sorted, distinct ranks within 1..n
//   order    out: sort(effect)[ranks]
//   bins     number of histogram bins (0: no histogram)
//   grid     the histogram's lowest edge and bin width (finite, width > 0)
//   counts   in/out: the bins' counts, the draws of this call added
//   outside  in/out: the draws below the first bin and above the last,
//            which are also counted in those bins
//
// Nothing is drawn: no GetRNGstate()/PutRNGstate() bracket, and the only
// host call is Rf_pnorm5 for the upper tail. The upper tail's
// probabilities are held in a buffer of n doubles for the two passes, and
// the values near the ranks asked for in another (summaries.h).
#include "../kernel/host.h"
#include "exports.h"
#include "summaries.h"

void DrawSummaries_C(const int *n, const double *prob, const double *effect, const int *what,
                     double *moments, const int *nranks, const int *ranks, double *order,
                     const int *bins, const double *grid, double *counts, double *outside)
{
    if (*n < 1)
        return;
    const std::size_t len = static_cast<std::size_t>(*n);
    if ((*what & 1) != 0) {
        const kestrium::Moments m = kestrium::tail_moments(prob, len);
        moments[0] = m.mean;
        moments[1] = m.deviations;
    }
    if ((*what & 2) != 0) {
        const kestrium::Buffer upper(len);
        for (std::size_t i = 0; i < len; ++i)
            upper.get()[i] = Rf_pnorm5(effect[i], 0.0, 1.0, 0, 0);
        const kestrium::Moments m = kestrium::tail_moments(upper.get(), len);
        moments[2] = m.mean;
        moments[3] = m.deviations;
    }
    if (*bins > 0)
        kestrium::add_to_bins(effect, len, *bins, grid[0], grid[1], counts, outside);
    if (*nranks > 0)
        kestrium::select_ranks_bracketed(effect, len, ranks, static_cast<std::size_t>(*nranks),
                                         order);
}
