// The echo canceller's solvers against a direct solve by Gaussian elimination, and their refusals.
#include "linear_solvers.hpp"

#include <gtest/gtest.h>
#include <random>

namespace velmar::receiver {
namespace {

// x of A x = b by Gaussian elimination with partial pivoting; A row-major n x n.
std::vector<Complex> DirectSolve(std::vector<Complex> a, std::vector<Complex> b) {
    const std::size_t n = b.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < n; ++row) {
            pivot = std::abs(a[row * n + col]) > std::abs(a[pivot * n + col]) ? row : pivot;
        }
        for (std::size_t j = 0; j < n; ++j) {
            std::swap(a[col * n + j], a[pivot * n + j]);
        }
        std::swap(b[col], b[pivot]);
        for (std::size_t row = col + 1; row < n; ++row) {
            const Complex factor = a[row * n + col] / a[col * n + col];
            for (std::size_t j = col; j < n; ++j) {
                a[row * n + j] -= factor * a[col * n + j];
            }
            b[row] -= factor * b[col];
        }
    }
    std::vector<Complex> x(n);
    for (std::size_t i = n; i-- > 0;) {
        Complex sum = b[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            sum -= a[i * n + j] * x[j];
        }
        x[i] = sum / a[i * n + i];
    }
    return x;
}

std::vector<Complex> RandomVector(std::size_t n, std::mt19937_64& random) {
    std::normal_distribution<double> normal;
    std::vector<Complex> v(n);
    for (Complex& value : v) {
        value = Complex(normal(random), normal(random));
    }
    return v;
}

// The first column of a Hermitian positive definite Toeplitz matrix as the fit builds it: the autocorrelation
// of a random complex signal, with a ridge on the diagonal (0 makes it nearly singular for short signals).
std::vector<Complex> AutocorrelationColumn(std::size_t n, std::size_t length, double ridge, std::mt19937_64& random) {
    const std::vector<Complex> x = RandomVector(length, random);
    std::vector<Complex> column(n, 0.0);
    for (std::size_t j = 0; j + n <= length; ++j) {
        for (std::size_t l = 0; l < n; ++l) {
            column[l] += std::conj(x[j]) * x[j + l];
        }
    }
    column[0] += ridge * column[0].real();
    return column;
}

std::vector<Complex> ToeplitzMatrix(const std::vector<Complex>& column) {
    const std::size_t n = column.size();
    std::vector<Complex> a(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            a[i * n + j] = i >= j ? column[i - j] : std::conj(column[j - i]);
        }
    }
    return a;
}

double MaxRelativeError(const std::vector<Complex>& got, const std::vector<Complex>& want) {
    double scale = 0.0;
    double error = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        scale = std::max(scale, std::abs(want[i]));
        error = std::max(error, std::abs(got[i] - want[i]));
    }
    return error / scale;
}

TEST(LinearSolvers, ToeplitzAndHermitianSolvesMatchADirectSolve) {
    std::mt19937_64 random(5);
    struct Case {
        std::size_t n;
        std::size_t length; // of the signal whose autocorrelation makes the matrix
        double ridge;
    };
    // From one unknown to the echo canceller's 257 taps; short signals with little ridge are ill-conditioned.
    const Case cases[] = {{1, 8, 0.0}, {2, 8, 0.0}, {3, 40, 0.0}, {16, 64, 0.03}, {64, 600, 0.0}, {257, 2000, 0.03}};
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n));
        const std::vector<Complex> column = AutocorrelationColumn(c.n, c.length, c.ridge, random);
        const std::vector<Complex> b = RandomVector(c.n, random);
        const std::vector<Complex> matrix = ToeplitzMatrix(column);
        const std::vector<Complex> want = DirectSolve(matrix, b);

        std::vector<Complex> toeplitz;
        ASSERT_TRUE(SolveToeplitz(column, b, toeplitz));
        ASSERT_EQ(toeplitz.size(), c.n);
        EXPECT_LT(MaxRelativeError(toeplitz, want), 1e-9);

        std::vector<Complex> factor = matrix;
        std::vector<Complex> hermitian = b;
        ASSERT_TRUE(SolveHermitian(factor, hermitian, c.n));
        EXPECT_LT(MaxRelativeError(hermitian, want), 1e-9);
    }
}

TEST(LinearSolvers, HermitianSolveOfAnyPositiveDefiniteMatrix) {
    // Not Toeplitz: the second fit's matrix is the autocorrelation at the chosen taps only, B^H B in general.
    std::mt19937_64 random(6);
    for (const std::size_t n : {1u, 5u, 23u}) {
        const std::vector<Complex> rows = RandomVector(2 * n * n, random); // B, 2n x n
        std::vector<Complex> a(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                for (std::size_t k = 0; k < 2 * n; ++k) {
                    a[i * n + j] += std::conj(rows[k * n + i]) * rows[k * n + j];
                }
            }
        }
        const std::vector<Complex> b = RandomVector(n, random);
        const std::vector<Complex> want = DirectSolve(a, b);
        std::vector<Complex> x = b;
        ASSERT_TRUE(SolveHermitian(a, x, n));
        EXPECT_LT(MaxRelativeError(x, want), 1e-9) << "n " << n;
    }
}

TEST(LinearSolvers, NormalEquationsGrownPieceByPieceRecoverAChannel) {
    // The decisions with feedback take in a few received values after every symbol: the sums grown so must be
    // those taken at once, and solve to the channel that made the received values (no noise, a light ridge; the
    // Toeplitz form leaves out the ends of the range, about taps / values of the result).
    std::mt19937_64 random(7);
    constexpr std::size_t kTaps = 12;
    constexpr std::size_t kShift = 20; // sent index of tap 0 at received index 0
    const std::vector<Complex> sent = RandomVector(600, random);
    const std::vector<Complex> channel = RandomVector(kTaps, random);
    std::vector<Complex> received(560, 0.0);
    for (std::size_t n = 0; n < received.size(); ++n) {
        for (std::size_t m = 0; m < kTaps; ++m) {
            received[n] += channel[m] * sent[n + kShift - m];
        }
    }
    NormalEquations atOnce{std::vector<Complex>(kTaps, 0.0), std::vector<Complex>(kTaps, 0.0)};
    Accumulate(atOnce, received, sent, kShift, 10, 550);
    NormalEquations grown{std::vector<Complex>(kTaps, 0.0), std::vector<Complex>(kTaps, 0.0)};
    for (std::size_t from = 10; from < 550; from += 37) {
        Accumulate(grown, received, sent, kShift, from, std::min<std::size_t>(from + 37, 550));
    }
    EXPECT_LT(MaxRelativeError(grown.autocorrelation, atOnce.autocorrelation), 1e-12);
    EXPECT_LT(MaxRelativeError(grown.cross, atOnce.cross), 1e-12);
    std::vector<Complex> taps;
    ASSERT_TRUE(SolveNormal(grown, 1e-6, taps));
    EXPECT_LT(MaxRelativeError(taps, channel), 0.05);
}

TEST(LinearSolvers, RefuseWhatIsNotPositiveDefinite) {
    const std::vector<Complex> b = {1.0, 2.0, 3.0};
    std::vector<Complex> x;
    // A zero, negative or undefined diagonal; an indefinite Hermitian matrix and a zero one.
    EXPECT_FALSE(SolveToeplitz({0.0, 0.0, 0.0}, b, x));
    EXPECT_FALSE(SolveToeplitz({-1.0, 0.1, 0.0}, b, x));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(SolveToeplitz({Complex(nan, 0.0), 0.0, 0.0}, b, x));
    std::vector<Complex> indefinite = {1.0, 2.0, 0.0, 2.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    std::vector<Complex> y = b;
    EXPECT_FALSE(SolveHermitian(indefinite, y, 3));
    std::vector<Complex> zero(9, 0.0);
    y = b;
    EXPECT_FALSE(SolveHermitian(zero, y, 3));
}

} // namespace
} // namespace velmar::receiver
