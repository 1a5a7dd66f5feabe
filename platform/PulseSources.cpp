#include "platform/PulseSources.h"

#include "platform/PulseConnection.h"

int ListPulseSources(std::vector<PulseSource> &out)
{
    PulseConnection conn;
    int err = conn.Connect("Kestrova device list");
    if (err != PA_OK)
        return err;
    return conn.ListSources(out);
}
