/*
 * Fetches the server's sources over a connection that lives for one call, and picks and orders
 * those offered as inputs.
 */
#include "platform/PulseSources.h"

#include <algorithm>
#include <iterator>

#include "platform/PulseConnection.h"

std::vector<PulseSource> SoundInputs(const std::vector<PulseSource> &sources)
{
    std::vector<PulseSource> inputs;
    std::copy_if(sources.begin(), sources.end(), std::back_inserter(inputs), IsSoundInput);
    // The partition must be stable: device numbers are positions in this list.
    std::stable_partition(inputs.begin(), inputs.end(), [](const PulseSource &s) { return !s.monitor; });
    return inputs;
}

int ListPulseSources(std::vector<PulseSource> &out)
{
    PulseConnection conn;
    int err = conn.Connect("Kestrova device list");
    if (err != PA_OK)
        return err;
    return conn.ListSources(out);
}
