#include "SimulatorPort.h"

#include "SimDevice.h"

#include <memory>
#include <mutex>

namespace {

std::mutex g_mutex;
std::unique_ptr<TSimDevice> g_device; // lives until the program ends

} // namespace

bool IsSimulatorPort(const std::string &port)
{
    return port == kSimulatorPort;
}

TSimDevice *SimulatorDevice(bool create)
{
    std::lock_guard lock(g_mutex);
    if (!g_device && create)
        g_device = std::make_unique<TSimDevice>();
    return g_device.get();
}

std::string DevicePath(const std::string &port)
{
    if (!IsSimulatorPort(port))
        return port;
    const TSimDevice *device = SimulatorDevice();
    return device->isOpen() ? device->devicePath() : port;
}

std::vector<std::string> WithSimulator(std::vector<std::string> ports)
{
    ports.emplace_back(kSimulatorPort);
    return ports;
}
