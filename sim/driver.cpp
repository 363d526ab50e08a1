// The device side of the model: pipe queues, vendor blocks and their answers.
//
// The block's layout and the pipes' names are the wire's (io/wire_facts.h),
// which the library forms its requests by; the control and request codes
// are the simulator's own (sim.h), so that a library that sent other codes
// than the driver knows would fail here.
#include <algorithm>

#include "io/wire_facts.h"
#include "sim/model.h"

namespace qvsim {

using Block = quelvix::VendorRequest;

// A device that is unplugged but still in the map is found too, so callers check `present`
// themselves. The pointer refers to the map's own entry and holds until that entry is erased.
Device* FindDevice(const std::string& path) {
    auto found = model().devices.find(path);
    return found == model().devices.end() ? nullptr : &found->second;
}

std::string DriverPipeName(int32_t pipe) {
    const quelvix::PipeName name = quelvix::FormatPipeName(pipe);
    return std::string(name.text, name.length);
}

void RecordVendorBlock(const Request& request, const void* input, DWORD inputSize) {
    if (request.code != IOCTL_VENDOR_IN && request.code != IOCTL_VENDOR_OUT) return;
    VendorBlock seen{};
    seen.code = request.code;
    seen.inputSize = inputSize;
    seen.outputSize = request.outputSize;
    Block block{};
    quelvix::ReadVendorBlock(input, inputSize, &block);
    seen.param = block.param;
    seen.length = block.length;
    seen.buffer = block.buffer;
    seen.request = block.request;
    // The data is fetched through the block's own buffer field, as the
    // driver does; nothing else tells the model where it lies.
    void* data = block.buffer != 0 ? PlatformResolveAddress(block.buffer) : nullptr;
    if (request.code == IOCTL_VENDOR_OUT && data != nullptr && block.length <= 64) {
        const uint8_t* bytes = (const uint8_t*)data;
        seen.payload.assign(bytes, bytes + block.length);
    }
    seen.bufferIsOutput = data != nullptr && data == request.output;
    model().vendorBlocks.push_back(seen);
}

DWORD DriverPerform(Request& request, std::vector<uint8_t>* data, DWORD* count) {
    Device* device = FindDevice(request.devicePath);
    if (device == nullptr) return ERROR_DEVICE_NOT_CONNECTED;
    if (!device->present) return device->removalError;

    switch (request.op) {
        case Request::Op::Read: {
            std::deque<uint8_t>& queue = device->pipes[request.pipeName];
            const size_t n = std::min<size_t>(queue.size(), request.outputSize);
            data->assign(queue.begin(), queue.begin() + n);
            queue.erase(queue.begin(), queue.begin() + n);
            *count = (DWORD)n;
            return 0;
        }
        case Request::Op::Write: {
            *count = request.inputSize;
            if (!request.loopsBack) return 0;
            const uint8_t* bytes = (const uint8_t*)request.input;
            std::deque<uint8_t>& queue = device->pipes[request.pipeName];
            if (bytes != nullptr) queue.insert(queue.end(), bytes, bytes + request.inputSize);
            ServeWaitingReads(request.devicePath, request.pipeName);
            return 0;
        }
        case Request::Op::Control:
            break;
    }

    *count = 0;
    if (request.code == IOCTL_PIPE_RESET) {
        if (request.pipeName.empty()) return ERROR_INVALID_FUNCTION;
        device->pipes[request.pipeName].clear();
        return 0;
    }
    Block block;
    if (request.code != IOCTL_VENDOR_IN && request.code != IOCTL_VENDOR_OUT) return ERROR_INVALID_FUNCTION;
    if (!request.pipeName.empty() || !quelvix::ReadVendorBlock(request.input, request.inputSize, &block)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (block.buffer == 0 || PlatformResolveAddress(block.buffer) == nullptr) return ERROR_NOACCESS;
    if (request.code == IOCTL_VENDOR_OUT) return 0;

    if (request.output == nullptr || request.outputSize < block.length) return ERROR_INSUFFICIENT_BUFFER;
    if (block.request == VREQ_READ) {
        *data = {device->readAnswer};
    } else if (block.request == VREQ_BUFFER_COUNT) {
        const size_t waiting = std::min<size_t>(device->pipes[DriverPipeName((int32_t)block.param)].size(), 0xFFFF);
        *data = {(uint8_t)waiting, (uint8_t)(waiting >> 8)};
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    *count = (DWORD)data->size();
    return 0;
}

// Takes the lock itself, so it must not be called with the lock held.
void PutPipeData(const std::string& path, int32_t pipe, const std::vector<uint8_t>& bytes) {
    Guard guard(model().lock);
    Device* device = PluggedDevice("PutPipeData", path);
    if (device == nullptr) return;
    const std::string pipeName = DriverPipeName(pipe);
    std::deque<uint8_t>& queue = device->pipes[pipeName];
    queue.insert(queue.end(), bytes.begin(), bytes.end());
    ServeWaitingReads(path, pipeName);
}

// Gives a copy and leaves the queue as it is; looking up with find also avoids creating a pipe
// that nobody has used.
std::vector<uint8_t> PipeData(const std::string& path, int32_t pipe) {
    Guard guard(model().lock);
    Device* device = PluggedDevice("PipeData", path);
    if (device == nullptr) return {};
    auto found = device->pipes.find(DriverPipeName(pipe));
    if (found == device->pipes.end()) return {};
    return std::vector<uint8_t>(found->second.begin(), found->second.end());
}

}  // namespace qvsim
