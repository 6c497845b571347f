// Bjontegaard deltas between two rate-distortion curves: the mean difference
// in bits at equal PSNR (delta rate, in per cent) and in PSNR at equal bits
// (delta PSNR, in dB), each over the range where both curves lie.
//
// Each curve is interpolated piecewise cubic (monotone Hermite, Fritsch and
// Carlson), log10 of the rate against PSNR and PSNR against log10 of the
// rate, and the difference is integrated over the overlap.  A point that
// costs more bits than another of the curve without a higher PSNR is left out
// first, so that both directions of the curve are functions.
#pragma once

#include <algorithm>
#include <cmath>
#include <istream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kaz::bench {

struct RdPoint {
    double rate = 0;  // bits per pixel (any unit: only ratios count)
    double psnr = 0;  // dB
};

namespace bd_detail {

// A monotone piecewise cubic through (x[i], y[i]), x strictly rising.
class Pchip {
public:
    Pchip(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)), d_(x_.size()) {
        const std::size_t n = x_.size();
        if (n == 1) return;
        std::vector<double> h(n - 1), delta(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            h[i] = x_[i + 1] - x_[i];
            delta[i] = (y_[i + 1] - y_[i]) / h[i];
        }
        if (n == 2) {
            d_[0] = d_[1] = delta[0];
            return;
        }
        for (std::size_t i = 1; i + 1 < n; ++i) {
            if (delta[i - 1] * delta[i] <= 0) {
                d_[i] = 0;
            } else {
                const double w1 = 2 * h[i] + h[i - 1], w2 = h[i] + 2 * h[i - 1];
                d_[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
            }
        }
        d_[0] = end_slope(h[0], h[1], delta[0], delta[1]);
        d_[n - 1] = end_slope(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
    }

    double operator()(double x) const {
        if (x_.size() == 1) return y_[0];
        std::size_t i = std::upper_bound(x_.begin(), x_.end(), x) - x_.begin();
        i = std::clamp<std::size_t>(i, 1, x_.size() - 1) - 1;
        const double h = x_[i + 1] - x_[i], t = (x - x_[i]) / h;
        const double t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * y_[i] + (t3 - 2 * t2 + t) * h * d_[i] + (-2 * t3 + 3 * t2) * y_[i + 1] +
               (t3 - t2) * h * d_[i + 1];
    }

    // The integral from a to b (within the points' range), by Simpson's rule
    // on a fine grid: exact enough for cubics of a few pieces.
    double integral(double a, double b) const {
        constexpr int steps = 2000;
        const double h = (b - a) / steps;
        double sum = (*this)(a) + (*this)(b);
        for (int k = 1; k < steps; ++k) sum += (k % 2 ? 4 : 2) * (*this)(a + k * h);
        return sum * h / 3;
    }

private:
    static double end_slope(double h0, double h1, double d0, double d1) {
        double d = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (d * d0 <= 0) return 0;
        if (d0 * d1 <= 0 && std::abs(d) > std::abs(3 * d0)) return 3 * d0;
        return d;
    }

    std::vector<double> x_, y_, d_;
};

// The points that no cheaper point matches in PSNR, by rising rate.
inline std::vector<RdPoint> front(std::vector<RdPoint> points) {
    std::sort(points.begin(), points.end(), [](const RdPoint& a, const RdPoint& b) {
        return a.rate < b.rate || (a.rate == b.rate && a.psnr > b.psnr);
    });
    std::vector<RdPoint> kept;
    for (const RdPoint& p : points)
        if (p.rate > 0 && (kept.empty() || p.psnr > kept.back().psnr)) kept.push_back(p);
    return kept;
}

}  // namespace bd_detail

struct BdDelta {
    double rate_percent = 0;  // test against reference at equal PSNR; negative: fewer bits
    double psnr_db = 0;       // at equal rate; positive: better
    double psnr_low = 0, psnr_high = 0;  // the PSNR overlap the rate delta is taken over
    double rate_low = 0, rate_high = 0;  // the rate overlap of the PSNR delta
};

// Empty when either curve has fewer than two useful points or the curves do
// not overlap in both PSNR and rate.
inline std::optional<BdDelta> bd_delta(const std::vector<RdPoint>& reference, const std::vector<RdPoint>& test) {
    const auto a = bd_detail::front(reference), b = bd_detail::front(test);
    if (a.size() < 2 || b.size() < 2) return std::nullopt;
    std::vector<double> a_rate, a_psnr, b_rate, b_psnr;
    for (const RdPoint& p : a) {
        a_rate.push_back(std::log10(p.rate));
        a_psnr.push_back(p.psnr);
    }
    for (const RdPoint& p : b) {
        b_rate.push_back(std::log10(p.rate));
        b_psnr.push_back(p.psnr);
    }
    BdDelta d;
    d.psnr_low = std::max(a_psnr.front(), b_psnr.front());
    d.psnr_high = std::min(a_psnr.back(), b_psnr.back());
    const double rate_low = std::max(a_rate.front(), b_rate.front());
    const double rate_high = std::min(a_rate.back(), b_rate.back());
    if (d.psnr_high <= d.psnr_low || rate_high <= rate_low) return std::nullopt;
    d.rate_low = std::pow(10, rate_low);
    d.rate_high = std::pow(10, rate_high);

    const bd_detail::Pchip a_log_rate(a_psnr, a_rate), b_log_rate(b_psnr, b_rate);
    const double log_ratio = (b_log_rate.integral(d.psnr_low, d.psnr_high) -
                              a_log_rate.integral(d.psnr_low, d.psnr_high)) /
                             (d.psnr_high - d.psnr_low);
    d.rate_percent = (std::pow(10, log_ratio) - 1) * 100;

    const bd_detail::Pchip a_quality(a_rate, a_psnr), b_quality(b_rate, b_psnr);
    d.psnr_db = (b_quality.integral(rate_low, rate_high) - a_quality.integral(rate_low, rate_high)) /
                (rate_high - rate_low);
    return d;
}

// The points of a table of "content curve setting bits/pixel PSNR" lines,
// as rd_curves.sh writes it; lines of any other form are passed over.
struct RdTable {
    std::vector<std::string> contents;  // in the order they first appear
    std::map<std::string, std::map<std::string, std::vector<RdPoint>>> curves;  // content -> curve -> points
};

inline RdTable read_rd_table(std::istream& in) {
    RdTable table;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string content, curve, setting;
        RdPoint p;
        if (!(row >> content >> curve >> setting >> p.rate >> p.psnr)) continue;
        if (!table.curves.count(content)) table.contents.push_back(content);
        table.curves[content][curve].push_back(p);
    }
    return table;
}

}  // namespace kaz::bench
