#pragma once

#include <cstdint>
#include <vector>

// Shrinks planes of 8-bit samples (a decoded frame's luma or chroma) for pictures shown while a
// camera plays, fast enough for every frame of six cameras: libswscale shrinks on its generic
// filter path, which costs a third of what decoding the frame costs (its vector code gathers
// samples, which is slow on many processors), and more the smaller the tile.
//
// The filter: whole halvings (the rounded mean of each 2 x 2 block) while the plane is at least
// twice the size asked in both directions, then a bilinear step for what remains (less than
// halving, so every source sample still counts), with sample centres mapped onto sample centres;
// weights in 64ths. The last halving and the bilinear step run row by row, so the source is read
// once. Results are the same on every processor (a vector path where SSSE3 is present, plain
// code otherwise; wider vectors where AVX2 is present).
//
// One instance per thread and plane kind (its tables follow the last sizes used); not thread-safe.
class PlaneShrinker
{
  public:
    // Writes src (srcWidth x srcHeight samples, rows srcStride bytes apart) shrunk to dstWidth x
    // dstHeight into dst. False, writing nothing, when the target is empty or larger than the
    // source in either direction. Writes only the dstWidth samples of each row; reads only the
    // source's own samples.
    bool shrink(const uint8_t *src, int srcStride, int srcWidth, int srcHeight, uint8_t *dst, int dstStride,
                int dstWidth, int dstHeight);

    // The same in bands, so a caller can use each band while it is in the cache: begin() takes
    // the plane (false, as shrink(), for sizes it refuses) and makes its whole halvings; rows()
    // then writes output rows [first, first + count) with row `first` at dst, the bands in order
    // from the top. The source stays the caller's until the last band is written.
    bool begin(const uint8_t *src, int srcStride, int srcWidth, int srcHeight, int dstWidth, int dstHeight);
    void rows(int first, int count, uint8_t *dst, int dstStride);

    // Halves a plane: each output sample is the rounded mean of its 2 x 2 source samples. dst is
    // width x height; src holds twice that in each direction. dst may be src itself (same stride):
    // each row is written after its two sources are read.
    static void halve(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height);

    // Where output sample i of `outputs` takes its value from, `inputs` samples mapped centre to
    // centre: the sample at `index` and the next (the last one repeated at the end), weighted
    // (64 - weight) : weight.
    struct Tap {
        int index;
        int weight; // 0..64
    };
    static Tap tap(int i, int inputs, int outputs);

    // Eight outputs of a row at a time: a load of sixteen samples from `start`, the pairs each
    // output blends picked out of it, and their weights (at the row's end the load starts early
    // enough to end on its last sample). `vector` is false where the pairs span more than sixteen
    // samples or the row has fewer.
    struct Block {
        alignas(16) uint8_t pick[16] = {};
        alignas(16) int8_t weights[16] = {};
        int start = 0;
        bool vector = false;
    };
    // Two blocks side by side, sixteen outputs at a time where both take the vector path.
    struct BlockPair {
        alignas(32) uint8_t pick[32] = {};
        alignas(32) int8_t weights[32] = {};
        int start[2] = {};
        bool vector = false;
    };

  private:
    void prepareColumns(int inputs, int outputs);
    void resampleRow(const uint8_t *row, uint8_t *out) const;
    // Row i of the (halved) plane resampled to the output's width, kept in a slot other than
    // the one holding row `keep`.
    const uint8_t *resampled(int i, int keep);

    // The plane rows() reads, set by begin(): after the whole halvings, before the last one.
    const uint8_t *m_plane = nullptr;
    int m_stride = 0;
    bool m_halving = false; // the last halving is made row pair by row pair
    int m_planeRows = 0;    // rows of the plane the bilinear step reads (after the last halving)
    int m_outputRows = 0;

    int m_columnInputs = 0, m_columnOutputs = 0;
    std::vector<Tap> m_taps;        // one per output column
    std::vector<Block> m_blocks;    // one per eight output columns
    std::vector<BlockPair> m_pairs; // one per two blocks
    std::vector<int> m_plainBlocks; // the blocks that cannot take the vector path
    std::vector<uint8_t> m_halved;  // whole halvings, one after the other
    std::vector<uint8_t> m_rowPair; // the last halving of one row pair
    std::vector<uint8_t> m_rows[2]; // two resampled rows, for the rows m_rowOf names
    int m_rowOf[2] = {-1, -1};
};
