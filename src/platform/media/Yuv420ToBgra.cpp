#include "platform/media/Yuv420ToBgra.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#define VP_YUV_X86 1
#include <immintrin.h>
#endif

namespace
{

// libswscale's rounding of a 16.16 value scaled up to a 16-bit coefficient.
int16_t roundToInt16(int64_t value)
{
    return int16_t((value + (1 << 15)) >> 16);
}

// The high half of a signed 16 x 16-bit product, as the vector instruction makes it.
int mulHigh(int a, int b)
{
    return (a * b) >> 16;
}

int saturate16(int value)
{
    return std::clamp(value, -32768, 32767);
}

uint8_t clampByte(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

#ifdef VP_YUV_X86
bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// One channel of a lane's sixteen pixels (the luma terms of the even and the odd ones, the
// chroma term each pair shares) saturated to bytes: the even pixels' eight, then the odd ones'.
__attribute__((target("avx2"))) inline __m256i channelAvx2(__m256i even, __m256i odd, __m256i chroma)
{
    return _mm256_packus_epi16(_mm256_adds_epi16(even, chroma), _mm256_adds_epi16(odd, chroma));
}

// Thirty-two pixels at a time, sixteen chroma pairs: the arithmetic of the plain loop, lane by
// lane. Returns the pixels done.
__attribute__((target("avx2"))) int convertAvx2(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                                int width, uint8_t *out, const int16_t coeffs[6])
{
    const __m256i alpha = _mm256_set1_epi8(char(0xFF)), lowBytes = _mm256_set1_epi16(0x00FF);
    const __m256i chromaOffset = _mm256_set1_epi16(128 << 3), yOffset = _mm256_set1_epi16(coeffs[0]);
    const __m256i yCoeff = _mm256_set1_epi16(coeffs[1]), vr = _mm256_set1_epi16(coeffs[2]),
                  ub = _mm256_set1_epi16(coeffs[3]), ug = _mm256_set1_epi16(coeffs[4]),
                  vg = _mm256_set1_epi16(coeffs[5]);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // Lane i holds chroma pair i and the luma of pixels 2i and 2i + 1.
        const __m256i cu = _mm256_subs_epi16(
            _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x / 2))), 3),
            chromaOffset);
        const __m256i cv = _mm256_subs_epi16(
            _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x / 2))), 3),
            chromaOffset);
        const __m256i blue = _mm256_mulhi_epi16(cu, ub), red = _mm256_mulhi_epi16(cv, vr);
        const __m256i green = _mm256_adds_epi16(_mm256_mulhi_epi16(cu, ug), _mm256_mulhi_epi16(cv, vg));
        const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + x));
        const __m256i even = _mm256_mulhi_epi16(
            _mm256_sub_epi16(_mm256_slli_epi16(_mm256_and_si256(y8, lowBytes), 3), yOffset), yCoeff);
        const __m256i odd = _mm256_mulhi_epi16(
            _mm256_sub_epi16(_mm256_slli_epi16(_mm256_srli_epi16(y8, 8), 3), yOffset), yCoeff);
        const __m256i b = channelAvx2(even, odd, blue), g = channelAvx2(even, odd, green),
                      r = channelAvx2(even, odd, red);
        // Interleaving works within each half of the register (pixels 0-15 and 16-31): the
        // even pixels' BGRA and the odd ones', then the two interleaved back into pixel order in
        // quarters of each half, put in order by the last step.
        const __m256i bgEven = _mm256_unpacklo_epi8(b, g), bgOdd = _mm256_unpackhi_epi8(b, g);
        const __m256i raEven = _mm256_unpacklo_epi8(r, alpha), raOdd = _mm256_unpackhi_epi8(r, alpha);
        const __m256i even0 = _mm256_unpacklo_epi16(bgEven, raEven), even1 = _mm256_unpackhi_epi16(bgEven, raEven);
        const __m256i odd0 = _mm256_unpacklo_epi16(bgOdd, raOdd), odd1 = _mm256_unpackhi_epi16(bgOdd, raOdd);
        const __m256i p0 = _mm256_unpacklo_epi32(even0, odd0), p1 = _mm256_unpackhi_epi32(even0, odd0);
        const __m256i p2 = _mm256_unpacklo_epi32(even1, odd1), p3 = _mm256_unpackhi_epi32(even1, odd1);
        auto *o = reinterpret_cast<__m256i *>(out + std::ptrdiff_t(x) * 4);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    return x;
}
#endif

} // namespace

Yuv420ToBgra::Yuv420ToBgra(bool fullRange)
{
    // libswscale's own table for its default colour space (BT.601), in 16.16; limited-range
    // luma is stretched by 255/219 from 16, full-range chroma narrowed by 224/255.
    const int *table = sws_getCoefficients(SWS_CS_DEFAULT);
    int64_t crv = table[0], cbu = table[1], cgu = -table[2], cgv = -table[3];
    int64_t cy = 1 << 16, oy = 0;
    if (fullRange) {
        crv = crv * 224 / 255;
        cbu = cbu * 224 / 255;
        cgu = cgu * 224 / 255;
        cgv = cgv * 224 / 255;
    } else {
        cy = cy * 255 / 219;
        oy = int64_t(16) << 16;
    }
    m_yCoeff = roundToInt16(cy * (1 << 13));
    m_vrCoeff = roundToInt16(crv * (1 << 13));
    m_ubCoeff = roundToInt16(cbu * (1 << 13));
    m_vgCoeff = roundToInt16(cgv * (1 << 13));
    m_ugCoeff = roundToInt16(cgu * (1 << 13));
    m_yOffset = roundToInt16(oy * (1 << 3));
}

void Yuv420ToBgra::convert(const uint8_t *const planes[3], const int strides[3], int width, int rows,
                           uint8_t *dst, int dstStride) const
{
    for (int r = 0; r < rows; ++r)
        convertRow(planes[0] + std::ptrdiff_t(r) * strides[0], planes[1] + std::ptrdiff_t(r / 2) * strides[1],
                   planes[2] + std::ptrdiff_t(r / 2) * strides[2], width,
                   dst + std::ptrdiff_t(r) * dstStride);
}

void Yuv420ToBgra::convertRow(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width,
                              uint8_t *out) const
{
    int x = 0;
#ifdef VP_YUV_X86
    if (hasAvx2()) {
        const int16_t coeffs[6] = {m_yOffset, m_yCoeff, m_vrCoeff, m_ubCoeff, m_ugCoeff, m_vgCoeff};
        x = convertAvx2(y, u, v, width, out, coeffs);
    }
#endif
#ifdef __SSE2__
    // Sixteen pixels at a time, eight chroma pairs: the arithmetic of the loop below, lane by lane.
    const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi8(char(0xFF));
    const __m128i chromaOffset = _mm_set1_epi16(128 << 3), yOffset = _mm_set1_epi16(m_yOffset);
    const __m128i yCoeff = _mm_set1_epi16(m_yCoeff), vr = _mm_set1_epi16(m_vrCoeff),
                  ub = _mm_set1_epi16(m_ubCoeff), ug = _mm_set1_epi16(m_ugCoeff),
                  vg = _mm_set1_epi16(m_vgCoeff);
    for (; x + 16 <= width; x += 16) {
        const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + x / 2));
        const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + x / 2));
        const __m128i cu = _mm_subs_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(u8, zero), 3), chromaOffset);
        const __m128i cv = _mm_subs_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(v8, zero), 3), chromaOffset);
        const __m128i blue = _mm_mulhi_epi16(cu, ub), red = _mm_mulhi_epi16(cv, vr);
        const __m128i green = _mm_adds_epi16(_mm_mulhi_epi16(cu, ug), _mm_mulhi_epi16(cv, vg));
        // The luma of the even and the odd pixels, each beside its pair's chroma.
        const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x));
        const __m128i even = _mm_and_si128(y8, _mm_set1_epi16(0x00FF)), odd = _mm_srli_epi16(y8, 8);
        const __m128i ye = _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(even, 3), yOffset), yCoeff);
        const __m128i yo = _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(odd, 3), yOffset), yCoeff);
        // Bytes of the even pixels, then the odd ones, interleaved back into pixel order.
        const auto channel = [zero](__m128i ye, __m128i yo, __m128i c) {
            const __m128i evens = _mm_packus_epi16(_mm_adds_epi16(ye, c), zero);
            const __m128i odds = _mm_packus_epi16(_mm_adds_epi16(yo, c), zero);
            return _mm_unpacklo_epi8(evens, odds);
        };
        const __m128i b = channel(ye, yo, blue), g = channel(ye, yo, green), r = channel(ye, yo, red);
        const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
        const __m128i raLow = _mm_unpacklo_epi8(r, alpha), raHigh = _mm_unpackhi_epi8(r, alpha);
        auto *o = reinterpret_cast<__m128i *>(out + std::ptrdiff_t(x) * 4);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLow, raLow));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLow, raLow));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
    }
#endif
    for (; x < width; ++x) {
        const int cu = saturate16((u[x / 2] << 3) - (128 << 3)),
                  cv = saturate16((v[x / 2] << 3) - (128 << 3));
        const int luma = mulHigh((y[x] << 3) - m_yOffset, m_yCoeff);
        const int green = saturate16(mulHigh(cu, m_ugCoeff) + mulHigh(cv, m_vgCoeff));
        uint8_t *p = out + std::ptrdiff_t(x) * 4;
        p[0] = clampByte(saturate16(luma + mulHigh(cu, m_ubCoeff)));
        p[1] = clampByte(saturate16(luma + green));
        p[2] = clampByte(saturate16(luma + mulHigh(cv, m_vrCoeff)));
        p[3] = 255;
    }
}
