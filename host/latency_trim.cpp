/*
 * Holds one figure, the frames to drop, and notices a new delay by comparing the plug-in's change
 * counter with the last one seen. The constructor sets the figure; afterBlock may replace it
 * before leadingFrames uses it for that block's output.
 */
#include "host/latency_trim.h"

#include <algorithm>

namespace tmhost {

LatencyTrim::LatencyTrim(VstInstance& plugin, bool keep, std::vector<std::string>& warnings)
    : plugin(plugin), keep(keep), warnings(warnings)
{
    trimmed = static_cast<size_t>(readNow());
}

int LatencyTrim::readNow()
{
    // The counter is stored before the query, so a change announced during latencySamples still
    // shows at the next afterBlock.
    ioChangesSeen = plugin.ioChanges();
    if (keep)
        return 0;
    std::string warning;
    const int latency = plugin.latencySamples(warning);
    if (!warning.empty() && std::find(warnings.begin(), warnings.end(), warning) == warnings.end())
        warnings.push_back(warning);
    return latency;
}

void LatencyTrim::afterBlock(size_t processed, size_t written)
{
    if (keep || plugin.ioChanges() == ioChangesSeen)
        return;
    const size_t now = static_cast<size_t>(readNow());
    if (now == trimmed)
        return;
    if (written == 0 && now >= processed) {
        trimmed = now;
        return;
    }
    warnings.push_back("the plug-in changed its delay to " + std::to_string(now) + (now == 1 ? " sample" : " samples") +
                        " after the output had begun; " + std::to_string(trimmed) + " trimmed");
}

size_t LatencyTrim::leadingFrames(size_t processed, size_t n) const
{
    // With 700 trimmed and blocks of 512, the answers are 512, then 188, then 0.
    return processed < trimmed ? std::min(n, trimmed - processed) : 0;
}

}  // namespace tmhost
