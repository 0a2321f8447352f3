// The linear solvers: Cholesky for a Hermitian matrix, Levinson's recursion for a Hermitian Toeplitz one.
#include "linear_solvers.hpp"

#include <cmath>

namespace velmar::receiver {

// Factors A = L L^H with L lower triangular, written over the lower triangle of `a` in column
// order; the strict upper triangle is never read or written. For a = [4] and b = [8]: root 2, y =
// 8 / 2 = 4, x = 4 / 2 = 2.
bool SolveHermitian(std::vector<Complex>& a, std::vector<Complex>& b, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        // Only the real part of the diagonal is used, as a Hermitian matrix's diagonal is real.
        double diagonal = a[j * n + j].real();
        for (std::size_t k = 0; k < j; ++k) {
            diagonal -= std::norm(a[j * n + k]);
        }
        // Written negated so that a NaN pivot fails too, as well as a zero or negative one.
        if (!(diagonal > 0.0)) {
            return false;
        }
        const double root = std::sqrt(diagonal);
        a[j * n + j] = root;
        // L[i][j] = (A[i][j] - sum over k < j of L[i][k] conj(L[j][k])) / L[j][j], which reads
        // only columns already finished.
        for (std::size_t i = j + 1; i < n; ++i) {
            Complex sum = a[i * n + j];
            for (std::size_t k = 0; k < j; ++k) {
                sum -= a[i * n + k] * std::conj(a[j * n + k]);
            }
            a[i * n + j] = sum / root;
        }
    }
    for (std::size_t i = 0; i < n; ++i) { // L y = b
        Complex sum = b[i];
        for (std::size_t k = 0; k < i; ++k) {
            sum -= a[i * n + k] * b[k];
        }
        b[i] = sum / a[i * n + i].real();
    }
    // The unsigned countdown i-- > 0 visits n - 1 down to 0 without wrapping. conj(a[k * n + i])
    // is (L^H)[i][k], read from the lower triangle.
    for (std::size_t i = n; i-- > 0;) { // L^H x = y
        Complex sum = b[i];
        for (std::size_t k = i + 1; k < n; ++k) {
            sum -= std::conj(a[k * n + i]) * b[k];
        }
        b[i] = sum / a[i * n + i].real();
    }
    return true;
}

// Takes n from column.size(), so b must hold at least n values. s is the solution of the leading m
// x m system, and g and h are the forward and backward vectors of the same order, all 1-based.
// Each pass extends all three from order m to m + 1.
bool SolveToeplitz(const std::vector<Complex>& column, const std::vector<Complex>& b, std::vector<Complex>& x) {
    const std::size_t n = column.size();
    // r(d) = T[i][i - d] for d from -(n - 1) to n - 1.
    auto r = [&](std::ptrdiff_t d) {
        return d >= 0 ? column[static_cast<std::size_t>(d)] : std::conj(column[static_cast<std::size_t>(-d)]);
    };
    // Negated so that a NaN also fails.
    if (!(column[0].real() > 0.0)) {
        return false;
    }
    std::vector<Complex> g(n + 1);
    std::vector<Complex> h(n + 1);
    std::vector<Complex> y(n + 1); // 1-based below
    for (std::size_t i = 0; i < n; ++i) {
        y[i + 1] = b[i];
    }
    std::vector<Complex> s(n + 1);
    s[1] = y[1] / r(0);
    if (n > 1) {
        g[1] = r(-1) / r(0);
        h[1] = r(1) / r(0);
    }
    for (std::size_t m = 1; m < n; ++m) {
        const std::size_t m1 = m + 1;
        Complex sxn = -y[m1];
        Complex sd = -r(0);
        for (std::size_t j = 1; j <= m; ++j) {
            const Complex rj = r(static_cast<std::ptrdiff_t>(m1 - j));
            sxn += rj * s[j];
            sd += rj * g[m - j + 1];
        }
        // sd is the denominator of the new solution element; if it is zero, the recursion cannot
        // divide and gives up.
        if (!(std::norm(sd) > 0.0)) {
            return false;
        }
        s[m1] = sxn / sd;
        for (std::size_t j = 1; j <= m; ++j) {
            s[j] -= s[m1] * g[m - j + 1];
        }
        // At full order only s is needed, so g and h are not extended past it.
        if (m1 == n) {
            break;
        }
        Complex sgn = -r(-static_cast<std::ptrdiff_t>(m1));
        Complex shn = -r(static_cast<std::ptrdiff_t>(m1));
        Complex sgd = -r(0);
        for (std::size_t j = 1; j <= m; ++j) {
            sgn += r(static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(m1)) * g[j];
            shn += r(static_cast<std::ptrdiff_t>(m1 - j)) * h[j];
            sgd += r(static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(m1)) * h[m - j + 1];
        }
        if (!(std::norm(sgd) > 0.0)) {
            return false;
        }
        g[m1] = sgn / sgd;
        h[m1] = shn / sd;
        // Updates g and h in place from both ends towards the middle, reading all four old values
        // before writing any. For m = 3, m2 = 2 pairs (1, 3) and then (2, 2); the middle pair
        // writes the same element twice with equal values.
        std::size_t k = m;
        const std::size_t m2 = (m + 1) >> 1;
        const Complex pp = g[m1];
        const Complex qq = h[m1];
        for (std::size_t j = 1; j <= m2; ++j, --k) {
            const Complex pt1 = g[j];
            const Complex pt2 = g[k];
            const Complex qt1 = h[j];
            const Complex qt2 = h[k];
            g[j] = pt1 - pp * qt2;
            g[k] = pt2 - pp * qt1;
            h[j] = qt1 - qq * pt2;
            h[k] = qt2 - qq * pt1;
        }
    }
    // Drops the unused 0th slot. The finiteness check catches overflow that the zero-denominator
    // tests let through.
    x.assign(s.begin() + 1, s.end());
    for (const Complex& value : x) {
        if (!std::isfinite(value.real()) || !std::isfinite(value.imag())) {
            return false;
        }
    }
    return true;
}

// Each received n pairs with the regressor at j = n + shift and the taps - 1 values before it. So
// n + shift must be at least taps - 1 and below sent.size(), and `autocorrelation` must hold at
// least as many entries as `cross`. autocorrelation[l] sums conj(sent[j - l]) sent[j], the first
// column T[l][0] of the normal matrix.
void Accumulate(NormalEquations& normal, const std::vector<Complex>& received, const std::vector<Complex>& sent,
                std::size_t shift, std::size_t from, std::size_t to) {
    const std::size_t taps = normal.cross.size();
    for (std::size_t n = from; n < to; ++n) {
        const std::size_t j = n + shift;
        const Complex xj = sent[j];
        const Complex yn = received[n];
        for (std::size_t l = 0; l < taps; ++l) {
            const Complex xl = std::conj(sent[j - l]);
            normal.autocorrelation[l] += xl * xj;
            normal.cross[l] += xl * yn;
        }
    }
}

bool SolveNormal(const NormalEquations& normal, double ridge, std::vector<Complex>& taps) {
    std::vector<Complex> column = normal.autocorrelation;
    // Scales the diagonal by 1 + ridge, then adds kTiny on top: at ridge 0.01 a diagonal of 100
    // becomes 101 plus kTiny.
    column[0] += ridge * column[0].real() + kTiny;
    return SolveToeplitz(column, normal.cross, taps);
}

} // namespace velmar::receiver
