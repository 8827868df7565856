#include "viewer/media/PlaneShrinker.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define VP_SHRINK_X86 1
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace
{

constexpr int kWeightBits = 6;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kRound = kWeightOne / 2;
constexpr int kRowPad = 16; // room after a row for a vector's loads and stores

int shrinkerStride(int width)
{
    return (width + kRowPad + 63) & ~63;
}

#ifdef VP_SHRINK_X86
bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

bool shrinkerHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Thirty-two samples of a halved row at a time (rows a and b are its two source rows): each
// pair of a row summed by a multiply-add with ones, the two rows added, rounded and packed back
// to bytes; the arithmetic of the plain loop. Returns the samples done.
__attribute__((target("avx2"))) int halveRowAvx2(const uint8_t *a, const uint8_t *b, uint8_t *out, int width)
{
    const __m256i ones = _mm256_set1_epi8(1), two = _mm256_set1_epi16(2);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // A decoded frame is mostly out of the cache by the time it is shown: its rows are asked
        // for well ahead (a hint, which never faults past a row's end).
        _mm_prefetch(reinterpret_cast<const char *>(a + 2 * x + 1024), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(b + 2 * x + 1024), _MM_HINT_T0);
        const auto *pa = reinterpret_cast<const __m256i *>(a + 2 * x);
        const auto *pb = reinterpret_cast<const __m256i *>(b + 2 * x);
        // Samples x..x+15, then x+16..x+31, in 16-bit lanes.
        const __m256i first = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_loadu_si256(pa), ones),
                                               _mm256_maddubs_epi16(_mm256_loadu_si256(pb), ones));
        const __m256i second = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_loadu_si256(pa + 1), ones),
                                                _mm256_maddubs_epi16(_mm256_loadu_si256(pb + 1), ones));
        const __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(first, two), 2),
                                                   _mm256_srli_epi16(_mm256_add_epi16(second, two), 2));
        // Packing works within each half of the register: its quarters hold samples 0-7, 16-23,
        // 8-15 and 24-31.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return x;
}

// The blocks' eight outputs each: the sixteen samples from a block's start, the pairs picked out,
// weighed and rounded. Blocks that cannot take the vector path are left to the caller.
__attribute__((target("ssse3"))) void blendBlocks(const uint8_t *row, const PlaneShrinker::Block *blocks,
                                                  size_t count, uint8_t *out)
{
    const __m128i round = _mm_set1_epi16(kRound);
    for (size_t n = 0; n < count; ++n, out += 8) {
        const PlaneShrinker::Block &b = blocks[n];
        if (!b.vector)
            continue;
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + b.start));
        const __m128i pairs =
            _mm_shuffle_epi8(samples, _mm_load_si128(reinterpret_cast<const __m128i *>(b.pick)));
        const __m128i sums =
            _mm_maddubs_epi16(pairs, _mm_load_si128(reinterpret_cast<const __m128i *>(b.weights)));
        const __m128i rounded = _mm_srli_epi16(_mm_add_epi16(sums, round), kWeightBits);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(rounded, rounded));
    }
}

// Sixteen outputs at a time where a pair of blocks both take the vector path: each block's
// sixteen samples in one half of the register, picked, weighed and rounded as blendBlocks does.
// Blocks of pairs that cannot are done eight outputs at a time, or left to the caller.
__attribute__((target("avx2"))) void blendBlockPairsAvx2(const uint8_t *row,
                                                         const PlaneShrinker::BlockPair *pairs,
                                                         const PlaneShrinker::Block *blocks, size_t count,
                                                         uint8_t *out)
{
    const __m256i round = _mm256_set1_epi16(kRound);
    for (size_t n = 0; n + 1 < count; n += 2, ++pairs) {
        if (!pairs->vector) {
            blendBlocks(row, blocks + n, 2, out + 8 * n);
            continue;
        }
        const __m256i samples = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + pairs->start[0]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + pairs->start[1])), 1);
        const __m256i picked =
            _mm256_shuffle_epi8(samples, _mm256_load_si256(reinterpret_cast<const __m256i *>(pairs->pick)));
        const __m256i sums =
            _mm256_maddubs_epi16(picked, _mm256_load_si256(reinterpret_cast<const __m256i *>(pairs->weights)));
        const __m256i rounded = _mm256_srli_epi16(_mm256_add_epi16(sums, round), kWeightBits);
        // Each half packs its eight outputs into its low eight bytes; those two go out together.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(rounded, rounded), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8 * n), _mm256_castsi256_si128(packed));
    }
    if (count % 2)
        blendBlocks(row, blocks + count - 1, 1, out + 8 * (count - 1));
}

// Thirty-two samples of out = a (64 - weight) + b weight at a time: the two rows' samples
// interleaved and multiplied-and-added with the two weights; the arithmetic of the plain loop.
// Returns the samples done.
__attribute__((target("avx2"))) int blendRowsAvx2(const uint8_t *a, const uint8_t *b, int weight, uint8_t *out,
                                                  int width)
{
    const __m256i weights = _mm256_set1_epi16(int16_t((weight << 8) | (kWeightOne - weight)));
    const __m256i round = _mm256_set1_epi16(kRound);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + x));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + x));
        const __m256i lo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), weights), round), kWeightBits);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), weights), round), kWeightBits);
        // Unpacking and packing both work within each half of the register: the order comes back.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_packus_epi16(lo, hi));
    }
    return x;
}
#endif

// Asks for a row of a decoded frame (mostly out of the cache by the time its picture is made)
// ahead of reading it: a hint, which never faults.
void prefetchRow(const uint8_t *row, int width)
{
#ifdef VP_SHRINK_X86
    for (int x = 0; x < width; x += 64)
        _mm_prefetch(reinterpret_cast<const char *>(row + x), _MM_HINT_T0);
#else
    (void)row;
    (void)width;
#endif
}

// out = a (64 - weight) + b weight, in 64ths, rounded.
void blendRows(const uint8_t *a, const uint8_t *b, int weight, uint8_t *out, int width)
{
    if (weight == 0 || a == b) {
        std::memcpy(out, a, size_t(width));
        return;
    }
    int x = 0;
#ifdef VP_SHRINK_X86
    if (shrinkerHasAvx2())
        x = blendRowsAvx2(a, b, weight, out, width);
#endif
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(int16_t(kWeightOne - weight)), wb = _mm_set1_epi16(int16_t(weight));
    const __m128i round = _mm_set1_epi16(kRound);
    auto half = [&](__m128i va, __m128i vb) {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(va, wa), _mm_mullo_epi16(vb, wb));
        return _mm_srli_epi16(_mm_add_epi16(sum, round), kWeightBits);
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x));
        const __m128i lo = half(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < width; ++x)
        out[x] = uint8_t((a[x] * (kWeightOne - weight) + b[x] * weight + kRound) >> kWeightBits);
}

} // namespace

void PlaneShrinker::halve(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width,
                          int height)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t *a = src + std::ptrdiff_t(2 * y) * srcStride;
        const uint8_t *b = a + srcStride;
        uint8_t *out = dst + std::ptrdiff_t(y) * dstStride;
        int x = 0;
#ifdef VP_SHRINK_X86
        if (shrinkerHasAvx2())
            x = halveRowAvx2(a, b, out, width);
#endif
#ifdef __SSE2__
        // Sixteen samples at a time: the pairs of each row summed in 16-bit lanes, the two rows
        // added, rounded and packed back to bytes; the same arithmetic as the loop below.
        const __m128i low = _mm_set1_epi16(0x00FF);
        const __m128i two = _mm_set1_epi16(2);
        auto pairs = [&](const uint8_t *row) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
            return _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
        };
        for (; x + 16 <= width; x += 16) {
            const __m128i first = _mm_add_epi16(pairs(a + 2 * x), pairs(b + 2 * x));
            const __m128i second = _mm_add_epi16(pairs(a + 2 * x + 16), pairs(b + 2 * x + 16));
            const __m128i packed = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(first, two), 2),
                                                    _mm_srli_epi16(_mm_add_epi16(second, two), 2));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), packed);
        }
#endif
        for (; x < width; ++x)
            out[x] = uint8_t((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    }
}

PlaneShrinker::Tap PlaneShrinker::tap(int i, int inputs, int outputs)
{
    if (inputs <= 1 || outputs <= 0)
        return {0, 0};
    // Output centre (i + 1/2) of `outputs` on the inputs' scale, less the first input's centre:
    // ((2i + 1) inputs - outputs) / (2 outputs), exactly.
    const int64_t den = 2 * int64_t(outputs);
    const int64_t num = std::max<int64_t>(0, (2 * int64_t(i) + 1) * inputs - outputs);
    int index = int(num / den);
    int weight = int(((num % den) * kWeightOne + den / 2) / den);
    if (weight == kWeightOne) {
        ++index;
        weight = 0;
    }
    if (index >= inputs - 1)
        return {inputs - 1, 0};
    return {index, weight};
}

void PlaneShrinker::prepareColumns(int inputs, int outputs)
{
    if (inputs == m_columnInputs && outputs == m_columnOutputs)
        return;
    m_columnInputs = inputs;
    m_columnOutputs = outputs;
    m_taps.resize(size_t(outputs));
    for (int x = 0; x < outputs; ++x)
        m_taps[size_t(x)] = tap(x, inputs, outputs);
    m_blocks.assign(size_t(outputs / 8), Block{});
    for (size_t n = 0; n < m_blocks.size(); ++n) {
        Block &b = m_blocks[n];
        // At the row's end the load starts early enough to stay within the row.
        b.start = std::max(0, std::min(m_taps[n * 8].index, inputs - 16));
        b.vector = b.start + 16 <= inputs;
        for (size_t k = 0; k < 8 && b.vector; ++k) {
            const Tap &t = m_taps[n * 8 + k];
            const int next = std::min(t.index + 1, inputs - 1);
            b.vector = next - b.start < 16;
            b.pick[2 * k] = uint8_t(t.index - b.start);
            b.pick[2 * k + 1] = uint8_t(next - b.start);
            b.weights[2 * k] = int8_t(kWeightOne - t.weight);
            b.weights[2 * k + 1] = int8_t(t.weight);
        }
    }
    m_plainBlocks.clear();
    for (size_t n = 0; n < m_blocks.size(); ++n)
        if (!m_blocks[n].vector)
            m_plainBlocks.push_back(int(n));
    m_pairs.assign(m_blocks.size() / 2, BlockPair{});
    for (size_t n = 0; n < m_pairs.size(); ++n) {
        BlockPair &p = m_pairs[n];
        const Block &first = m_blocks[2 * n], &second = m_blocks[2 * n + 1];
        p.vector = first.vector && second.vector;
        p.start[0] = first.start;
        p.start[1] = second.start;
        std::memcpy(p.pick, first.pick, 16);
        std::memcpy(p.pick + 16, second.pick, 16);
        std::memcpy(p.weights, first.weights, 16);
        std::memcpy(p.weights + 16, second.weights, 16);
    }
}

void PlaneShrinker::resampleRow(const uint8_t *row, uint8_t *out) const
{
    const int inputs = m_columnInputs, outputs = m_columnOutputs;
    auto plain = [&](int x) {
        const Tap &t = m_taps[size_t(x)];
        const int next = std::min(t.index + 1, inputs - 1);
        out[x] =
            uint8_t((row[t.index] * (kWeightOne - t.weight) + row[next] * t.weight + kRound) >> kWeightBits);
    };
    int x = 0;
#ifdef VP_SHRINK_X86
    if (hasSsse3()) { // every processor with AVX2 has SSSE3
        if (shrinkerHasAvx2())
            blendBlockPairsAvx2(row, m_pairs.data(), m_blocks.data(), m_blocks.size(), out);
        else
            blendBlocks(row, m_blocks.data(), m_blocks.size(), out);
        for (const int n : m_plainBlocks)
            for (int k = 0; k < 8; ++k)
                plain(n * 8 + k);
        x = int(m_blocks.size()) * 8;
    }
#endif
    for (; x < outputs; ++x)
        plain(x);
}

bool PlaneShrinker::shrink(const uint8_t *src, int srcStride, int srcWidth, int srcHeight, uint8_t *dst,
                           int dstStride, int dstWidth, int dstHeight)
{
    if (!dst || !begin(src, srcStride, srcWidth, srcHeight, dstWidth, dstHeight))
        return false;
    rows(0, dstHeight, dst, dstStride);
    return true;
}

bool PlaneShrinker::begin(const uint8_t *src, int srcStride, int srcWidth, int srcHeight, int dstWidth,
                          int dstHeight)
{
    if (!src || dstWidth <= 0 || dstHeight <= 0 || srcWidth < dstWidth || srcHeight < dstHeight)
        return false;
    m_plane = src;
    m_stride = srcStride;
    int width = srcWidth, height = srcHeight;
    // Whole halvings of the plane while it is at least four times the size asked.
    if (width >= 4 * dstWidth && height >= 4 * dstHeight) {
        const int halvedStride = shrinkerStride(width / 2);
        m_halved.resize(size_t(halvedStride) * size_t(height / 2));
        halve(src, srcStride, m_halved.data(), halvedStride, width / 2, height / 2);
        m_plane = m_halved.data();
        m_stride = halvedStride;
        width /= 2;
        height /= 2;
        while (width >= 4 * dstWidth && height >= 4 * dstHeight) {
            halve(m_halved.data(), m_stride, m_halved.data(), m_stride, width / 2, height / 2);
            width /= 2;
            height /= 2;
        }
    }
    // The last halving, if any, row pair by row pair as the bilinear step asks for its rows.
    m_halving = width >= 2 * dstWidth && height >= 2 * dstHeight;
    const int columns = m_halving ? width / 2 : width;
    m_planeRows = m_halving ? height / 2 : height;
    m_outputRows = dstHeight;
    prepareColumns(columns, dstWidth);
    if (m_halving)
        m_rowPair.resize(size_t(shrinkerStride(columns)));
    for (auto &r : m_rows)
        r.resize(size_t(shrinkerStride(dstWidth)));
    m_rowOf[0] = m_rowOf[1] = -1;
    return true;
}

const uint8_t *PlaneShrinker::resampled(int i, int keep)
{
    for (int s = 0; s < 2; ++s)
        if (m_rowOf[s] == i)
            return m_rows[s].data();
    const int slot = m_rowOf[0] == keep ? 1 : 0;
    const uint8_t *row = m_plane + std::ptrdiff_t(i) * m_stride;
    if (m_halving) {
        halve(m_plane + std::ptrdiff_t(2 * i) * m_stride, m_stride, m_rowPair.data(), 0, m_columnInputs, 1);
        row = m_rowPair.data();
    } else if (i + 2 < m_planeRows) {
        prefetchRow(row + 2 * std::ptrdiff_t(m_stride), m_columnInputs);
    }
    resampleRow(row, m_rows[slot].data());
    m_rowOf[slot] = i;
    return m_rows[slot].data();
}

void PlaneShrinker::rows(int first, int count, uint8_t *dst, int dstStride)
{
    const int rows = m_planeRows;
    for (int y = first; y < first + count && y < m_outputRows; ++y) {
        const Tap t = tap(y, rows, m_outputRows);
        const int next = std::min(t.index + 1, rows - 1);
        const uint8_t *a = resampled(t.index, next);
        const uint8_t *b = t.weight ? resampled(next, t.index) : a;
        blendRows(a, b, t.weight, dst + std::ptrdiff_t(y - first) * dstStride, m_columnOutputs);
    }
}
