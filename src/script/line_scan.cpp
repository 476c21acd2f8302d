#include "script/line_scan.h"

#include "script/utf8.h"

#include <algorithm>

#if defined(__x86_64__) || defined(_M_X64)
#define VELMORA_X86_64 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define VELMORA_AVX2
#else
#define VELMORA_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace velmora::line_scan {

namespace {

// Records the line start after the break at data[i] ('\n' or '\r'): a CR
// directly followed by LF ends its line at the LF instead.
inline void record_break(const unsigned char* data, size_t i, size_t size, offsets& starts)
{
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
        return;
    starts.push_back(qsizetype(i + 1));
}

// Reads the characters from p up to stop, recording the line breaks among
// them; the last one may end after stop. Gives where reading stopped, or null
// at a byte that starts no character.
inline const unsigned char* read_characters(const unsigned char* data, size_t size, const unsigned char* p,
                                            const unsigned char* stop, offsets& starts)
{
    const unsigned char* const end = data + size;
    while (p < stop) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c == '\n' || c == '\r')
                record_break(data, size_t(p - data), size, starts);
            ++p;
            continue;
        }
        int length = 0;
        utf8::decode(p, end, &length);
        if (length == 0)
            return nullptr;
        p += length;
    }
    return p;
}

#ifdef VELMORA_X86_64
// Line breaks in the 16 bytes at data[at], as bits.
inline unsigned break_bits_16(const unsigned char* data, size_t at)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')),
                                                   _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')))));
}

inline void record_breaks(const unsigned char* data, size_t at, unsigned bits, size_t size, offsets& starts)
{
    while (bits) {
#if defined(_MSC_VER) && !defined(__clang__)
        unsigned long bit = 0;
        _BitScanForward(&bit, bits);
#else
        const unsigned bit = unsigned(__builtin_ctz(bits));
#endif
        record_break(data, at + bit, size, starts);
        bits &= bits - 1;
    }
}

bool has_avx2()
{
#if defined(_MSC_VER) && !defined(__clang__)
    int info[4] = {};
    __cpuid(info, 1);
    const bool os_saves_ymm = (info[2] & (1 << 27)) && (info[2] & (1 << 28)) && (_xgetbv(0) & 6) == 6;
    if (!os_saves_ymm)
        return false;
    __cpuidex(info, 7, 0);
    return (info[1] & (1 << 5)) != 0;
#else
    return __builtin_cpu_supports("avx2");
#endif
}

// The check of 32 bytes at a time by table look-ups on the high and low
// halves of each byte and of the byte before it (the well-known method of
// Keiser and Lemire): every fault of UTF-8 shows as a pair of bytes that no
// well-formed text has, or as a continuation byte missing or in excess after
// a lead byte two or three places back. Each error bit stands for one kind of
// fault; a pair is wrong when all three tables agree on a bit.
constexpr char too_short = 1 << 0;  // lead byte or ASCII after a lead byte
constexpr char too_long = 1 << 1;   // continuation after ASCII
constexpr char overlong_3 = 1 << 2; // E0 80..9F
constexpr char too_large = 1 << 3;  // past U+10FFFF
constexpr char surrogate = 1 << 4;  // ED A0..BF
constexpr char overlong_2 = 1 << 5; // C0, C1
constexpr char too_large_1000 = 1 << 6;
constexpr char overlong_4 = 1 << 6; // F0 80..8F
constexpr char two_conts = char(1 << 7);
constexpr char carry = too_short | too_long | two_conts;

VELMORA_AVX2 inline __m256i table(char a0, char a1, char a2, char a3, char a4, char a5, char a6, char a7,
                                 char a8, char a9, char a10, char a11, char a12, char a13, char a14, char a15)
{
    return _mm256_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a0, a1, a2,
                            a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
}

// The input moved on by n bytes, with the last n bytes of the previous block in front.
template <int n>
VELMORA_AVX2 inline __m256i previous(__m256i input, __m256i before)
{
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(before, input, 0x21), 16 - n);
}

VELMORA_AVX2 inline __m256i high_nibbles(__m256i v)
{
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

VELMORA_AVX2 bool find_line_starts_avx2(const unsigned char* data, size_t size, offsets& starts)
{
    const __m256i byte_1_high_table =
        table(too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long, two_conts,
              two_conts, two_conts, two_conts, too_short | overlong_2, too_short,
              too_short | overlong_3 | surrogate, too_short | too_large | too_large_1000 | overlong_4);
    const __m256i byte_1_low_table = table(
        carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry, carry | too_large,
        carry | too_large | too_large_1000, carry | too_large | too_large_1000,
        carry | too_large | too_large_1000, carry | too_large | too_large_1000,
        carry | too_large | too_large_1000, carry | too_large | too_large_1000,
        carry | too_large | too_large_1000, carry | too_large | too_large_1000,
        carry | too_large | too_large_1000 | surrogate, carry | too_large | too_large_1000,
        carry | too_large | too_large_1000);
    const __m256i byte_2_high_table = table(
        too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
        too_long | overlong_2 | two_conts | overlong_3 | too_large_1000 | overlong_4,
        too_long | overlong_2 | two_conts | overlong_3 | too_large,
        too_long | overlong_2 | two_conts | surrogate | too_large,
        too_long | overlong_2 | two_conts | surrogate | too_large, too_short, too_short, too_short, too_short);
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    const __m256i line_feed = _mm256_set1_epi8('\n');
    const __m256i carriage_return = _mm256_set1_epi8('\r');
    // 111_____ and 1111____ two and three places back: a continuation must follow.
    const __m256i third_byte_bias = _mm256_set1_epi8(char(0xE0 - 0x80));
    const __m256i fourth_byte_bias = _mm256_set1_epi8(char(0xF0 - 0x80));
    const __m256i high_bit = _mm256_set1_epi8(char(0x80));

    const size_t blocks_end = size - size % 32;
    __m256i before = _mm256_setzero_si256();
    __m256i error = _mm256_setzero_si256();
    for (size_t at = 0; at < blocks_end; at += 32) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        auto breaks = unsigned(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(input, line_feed), _mm256_cmpeq_epi8(input, carriage_return))));
        record_breaks(data, at, breaks, size, starts);
        if (_mm256_movemask_epi8(_mm256_or_si256(input, before)) == 0) {
            before = input; // ASCII after ASCII
            continue;
        }
        const __m256i prev1 = previous<1>(input, before);
        const __m256i special = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(byte_1_high_table, high_nibbles(prev1)),
                             _mm256_shuffle_epi8(byte_1_low_table, _mm256_and_si256(prev1, low_nibble))),
            _mm256_shuffle_epi8(byte_2_high_table, high_nibbles(input)));
        const __m256i must_continue = _mm256_and_si256(
            _mm256_or_si256(_mm256_subs_epu8(previous<2>(input, before), third_byte_bias),
                            _mm256_subs_epu8(previous<3>(input, before), fourth_byte_bias)),
            high_bit);
        error = _mm256_or_si256(error, _mm256_xor_si256(must_continue, special));
        before = input;
    }
    if (!_mm256_testz_si256(error, error))
        return false;

    // The blocks checked every pair of bytes inside them. A character that
    // starts in the last block may end after it or be cut short: the plain
    // reading goes on from the start of the last character in the blocks.
    size_t from = blocks_end;
    if (from > 0) {
        from = blocks_end - 1;
        while (from > 0 && blocks_end - from < 4 && utf8::is_continuation(data[from]))
            --from;
    }
    while (!starts.empty() && size_t(starts.back()) > from)
        starts.pop_back();
    return find_line_starts_plain(data, from, size, starts);
}
#endif

} // namespace

bool find_line_starts_plain(const unsigned char* data, size_t from, size_t size, offsets& starts)
{
    const unsigned char* const end = data + size;
    const unsigned char* p = data + from;
#ifdef VELMORA_X86_64
    // Plain ASCII goes sixteen bytes at a time.
    for (;;) {
        while (p + 16 <= end) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(block) != 0)
                break;
            record_breaks(data, size_t(p - data), break_bits_16(data, size_t(p - data)), size, starts);
            p += 16;
        }
        if (p == end)
            return true;
        // One character at a time through the next sixteen bytes.
        p = read_characters(data, size, p, std::min(end, p + 16), starts);
        if (!p)
            return false;
        if (p >= end)
            return true;
    }
#else
    return read_characters(data, size, p, end, starts) != nullptr;
#endif
}

bool vectorised()
{
#ifdef VELMORA_X86_64
    static const bool avx2 = has_avx2();
    return avx2;
#else
    return false;
#endif
}

bool find_line_starts(const unsigned char* data, size_t size, offsets& starts)
{
#ifdef VELMORA_X86_64
    if (vectorised())
        return find_line_starts_avx2(data, size, starts);
#endif
    return find_line_starts_plain(data, 0, size, starts);
}

} // namespace velmora::line_scan
