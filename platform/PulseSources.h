// The sources (recording devices) of the PulseAudio server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One source of the server.
struct PulseSource {
    uint32_t index = UINT32_MAX;
    std::string name;         // the server's name, e.g. "alsa_input.usb-..."
    std::string description;  // the name people read; empty when the server gave none
    bool monitor = false;     // the monitor of an output (records what it plays)
    // For a monitor: the output it records, and that output's description
    // (empty when the server gave none).
    uint32_t outputIndex = UINT32_MAX;
    std::string monitorOf;
    bool isDefault = false;  // the server's default source
};

// Whether a source is offered as a sound input: it has a description to
// show.
inline bool IsSoundInput(const PulseSource &s)
{
    return !s.description.empty();
}

// The sound inputs among sources, in the order they are offered: the real
// inputs first, then the monitors of outputs, each in the server's order.
// Wave-input device N is entry N.
std::vector<PulseSource> SoundInputs(const std::vector<PulseSource> &sources);

// Connects once and lists all sources in the server's order, monitors of
// outputs included. 0 or a PA_ERR_* code (no server: a connection error);
// out stays empty on failure. Never starts a server. Thread-safe.
int ListPulseSources(std::vector<PulseSource> &out);
