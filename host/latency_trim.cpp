/*
 * Works out how many leading output frames to drop, re-reading the plug-in's delay when its change
 * count moves and freezing the figure once output has been written.
 */
#include "host/latency_trim.h"

#include <algorithm>

namespace tmhost {

LatencyTrim::LatencyTrim(VstInstance& plugin, bool keep, std::vector<std::string>& warnings)
    : plugin_(plugin), keep_(keep), warnings_(warnings)
{
    frames_ = static_cast<size_t>(readNow());
}

int LatencyTrim::readNow()
{
    // Taken before the delay is queried, so a change raised during the query still shows in the
    // next afterBlock.
    ioChangesSeen_ = plugin_.ioChanges();
    if (keep_)
        return 0;
    std::string warning;
    const int latency = plugin_.latencySamples(warning);
    if (!warning.empty() && std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end())
        warnings_.push_back(warning);
    return latency;
}

void LatencyTrim::afterBlock(size_t processed, size_t written)
{
    if (keep_ || plugin_.ioChanges() == ioChangesSeen_)
        return;
    const size_t now = static_cast<size_t>(readNow());
    if (now == frames_)
        return;
    // A delay below `processed` cannot be taken over: frames beyond it have already been dropped.
    if (written == 0 && now >= processed) {
        frames_ = now;
        return;
    }
    warnings_.push_back("the plug-in changed its delay to " + std::to_string(now) + (now == 1 ? " sample" : " samples") +
                        " after the output had begun; " + std::to_string(frames_) + " trimmed");
}

size_t LatencyTrim::leadingFrames(size_t processed, size_t n) const
{
    // With a delay of 700 and blocks of 512 this gives 512, then 188, then 0.
    return processed < frames_ ? std::min(n, frames_ - processed) : 0;
}

}  // namespace tmhost
