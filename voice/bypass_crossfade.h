#pragma once

#include <algorithm>

// The bypass switch of the voice path: crossfades between the processed output and the
// dry voice over 1000 samples whenever bypass is switched, either way. Audio thread.
class BypassCrossfade {
public:
    static constexpr double step = 0.001;   // dry weight per sample: 1000-sample fade

    // The output for processed sample z and dry sample dry with bypass on or off.
    double process(double z, double dry, bool on)
    {
        if (on) {
            if (dryWeight != 1.0)
                dryWeight = std::min(dryWeight + step, 1.0);
            return z * (1.0 - dryWeight) + dry * dryWeight;
        }
        if (dryWeight != 0.0) {
            dryWeight = std::max(dryWeight - step, 0.0);
            return dry * dryWeight + z * (1.0 - dryWeight);
        }
        return z;
    }

    double weight() const { return dryWeight; }   // 0 processed .. 1 dry

private:
    double dryWeight = 0.0;
};
