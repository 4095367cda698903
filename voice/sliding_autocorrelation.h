#pragma once

#include "voice/tract_kernels.h"

// The autocorrelation of the voice object's analysis frames, R[g] = sum_{i<N} f[i] f[i+g]
// for g < lags, of a frame f of N samples (newest first) followed by lags - 1 more.
//
// exact() is the plain kernel call over the whole frame. slid() is for the frames
// assembled while no period is held: there f[i] = e[T - i] for F <= i < N (e the
// corrected signal, T the frame's newest sample, F the crossfade) and the rows
// f[i] f[i+g] for F <= i < N - (lags - 1) are products of raw samples only. Frames come
// every groupRows samples, so row i of one frame is row i + groupRows of the next: the
// raw rows are kept as per-lag partial sums of whole groups of groupRows rows, one group
// per frame (the rows of the groupRows samples that frame added), each summed once, by a
// kernel call, and then only read. A frame's R is the sum of its newest rows up to the
// first whole group (the crossfaded ones among them), its whole groups, and its oldest
// rows (the last part group and the rows that reach into the repeated samples), the
// ends summed afresh. Nothing is ever subtracted, so the groups never drift and no frame
// ever has to be summed in full again; a frame that finds a group missing (the first
// frames after a reset, a change of the lag count) sums that group from its own rows.
// The result differs from exact() only in the order of the additions.
//
// Groups are numbered by the frame that added their samples (frame q's group: the rows
// of the groupRows samples up to its newest one); slid() at frame q takes rows
// [m groupRows, (m + 1) groupRows) from group q - m.
//
// Threads: the audio thread (reset also on the control thread while audio is stopped).
class SlidingAutocorrelation {
public:
    static constexpr int groupRows = 201;   // samples between frames
    static constexpr int maxLags = 56;
    // Groups held: more than a frame of frameCapacity samples spans, plus the newest.
    static constexpr int groupSlots = 32;

    explicit SlidingAutocorrelation(const TractKernels& kernels) : kernels(kernels) {}

    // Forgets every group.
    void reset();

    // r[g] for g < lags over the n rows of f: the kernel call itself.
    void exact(const double* f, int n, int lags, double* r) const
    {
        kernels.autocorrelate(f, n, lags, r);
    }

    // R of frame number `frame` (f as above, length N, crossfade F), whose raw samples
    // f[F .. N-1] are the corrected signal as it arrived. Frames with fewer raw rows than
    // a group beyond the first whole group take exact().
    void slid(long long frame, const double* f, int length, int fade, int lags, double* r);

    // The group of frame number `frame` from the ring: newest[-m] is the sample m steps
    // before that frame's newest one, for m < groupRows + lags - 1. Summed only when not
    // held yet. The voice object notes the groups of the frames a later frame may slide
    // over, so that a run of slid frames finds them ready from its first frame on.
    void noteGroup(long long frame, const double* newest, int lags);

private:
    struct Group {
        long long frame = -1;
        int lags = 0;   // 0: empty
        double sums[maxLags] = {};
    };

    static int slotOf(long long frame)
    {
        const int s = static_cast<int>(frame % groupSlots);
        return s < 0 ? s + groupSlots : s;
    }
    // The group of `frame`, summed from rows (rows[i], i < groupRows + lags - 1) when
    // not held.
    const double* group(long long frame, const double* rows, int lags);

    const TractKernels& kernels;
    Group groups[groupSlots];
    double scratch[groupRows + maxLags] = {};
};
