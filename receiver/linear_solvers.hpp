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

} // namespace velmar::receiver
