#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// The median of a benchmark's repeated figures with their spread (min-max): what the paired
// benchmarks quote, since a shared machine's load varies from run to run.
struct BenchSpread {
    double median = 0, min = 0, max = 0;

    static BenchSpread of(std::vector<double> v)
    {
        if (v.empty())
            return {};
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
    }

    // "WHAT   MEDIAN UNIT  (MIN - MAX)", each figure multiplied by `scale`.
    void print(const char *what, double scale, const char *unit) const
    {
        std::printf("%-46s %9.3f %s  (%.3f - %.3f)\n", what, median * scale, unit, min * scale, max * scale);
    }
};

// The figures of paired runs, pair by pair: the same work on a plain event and on its encrypted
// twin, or another pairing the names say.
struct PairedFigures {
    const char *plainName = "plain";
    const char *encryptedName = "encrypted";
    std::vector<double> plain{}, encrypted{};

    void add(double plainFigure, double encryptedFigure)
    {
        plain.push_back(plainFigure);
        encrypted.push_back(encryptedFigure);
    }
    std::vector<double> ratios() const
    {
        std::vector<double> r;
        for (size_t i = 0; i < plain.size(); ++i)
            r.push_back(plain[i] > 0 ? encrypted[i] / plain[i] : 0);
        return r;
    }
    // Prints both sides and the ratio encrypted/plain pair by pair against the goal (at most
    // `goal`); returns whether the median ratio meets it.
    bool print(const char *what, double scale, const char *unit, double goal) const
    {
        std::printf("%s\n", what);
        const std::string p = std::string("  ") + plainName, e = std::string("  ") + encryptedName;
        BenchSpread::of(plain).print(p.c_str(), scale, unit);
        BenchSpread::of(encrypted).print(e.c_str(), scale, unit);
        const BenchSpread ratio = BenchSpread::of(ratios());
        ratio.print((e + " / " + plainName + ", pair by pair").c_str(), 1, "x");
        const bool met = ratio.median <= goal;
        std::printf("  goal: at most %.2fx: %s\n", goal, met ? "met" : "NOT met");
        return met;
    }
};
