// The linear solvers of the echo canceller's least-squares fits.
#pragma once

#include "tuning.hpp"

#include <cstddef>
#include <vector>

namespace velmar::receiver {

// Solves A x = b for a Hermitian positive definite A (row-major, n x n) by Cholesky, in place: `a` becomes its
// factor and `b` the solution. False if A is not positive definite.
bool SolveHermitian(std::vector<Complex>& a, std::vector<Complex>& b, std::size_t n);

// Solves T x = b for a Hermitian positive definite Toeplitz T whose first column is `column` (T[i][j] =
// column[i - j] below the diagonal, its conjugate above) by Levinson's recursion, in n^2 steps. False if the
// recursion breaks down or the solution is not finite.
bool SolveToeplitz(const std::vector<Complex>& column, const std::vector<Complex>& b, std::vector<Complex>& x);

// The normal equations of a least-squares fit of a channel's taps (the rebuilt signal's autocorrelation as a
// Toeplitz column and its correlation with the received values), grown as more received values are taken in.
struct NormalEquations {
    std::vector<Complex> autocorrelation;
    std::vector<Complex> cross;
};

// Takes the received values [from, to) into the sums of a fit with as many taps as `normal` holds: received[n] =
// sum over taps m of h[m] sent[n + shift - m]. The autocorrelation is anchored at each value's newest regressor and
// looks back, so `sent` must be final only up to to + shift.
void Accumulate(NormalEquations& normal, const std::vector<Complex>& received, const std::vector<Complex>& sent,
                std::size_t shift, std::size_t from, std::size_t to);

// The taps, the autocorrelation regularised by `ridge` of its energy (against the empty parts of the band).
bool SolveNormal(const NormalEquations& normal, double ridge, std::vector<Complex>& taps);

} // namespace velmar::receiver
