// The tests' own desktop portal backends (tests/program/wayland/fake-*-backend.py)
// behind the real portal in a Wayland test session: each answers on the
// session bus as org.kestrova.test.<Name> at /org/kestrova/test.
#pragma once

#include <string>
#include <vector>

#include "support/Process.h"

// Calls a method of the backend with its arguments as busctl takes them;
// the answer as busctl prints it ("u 1\n", "s \"...\"\n").
inline std::string CallTestBackend(const std::string &name, const std::vector<std::string> &call)
{
    const std::string service = "org.kestrova.test." + name;
    std::vector<std::string> cmd{"busctl", "--user", "call", service, "/org/kestrova/test", service};
    cmd.insert(cmd.end(), call.begin(), call.end());
    std::string out;
    RunCommand(cmd, &out);
    return out;
}
