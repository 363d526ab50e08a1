// The device-behaviour seam (behaviour.h): the table in use, and the
// simulator's scripted devices as the default table.
#include "sim/model.h"

namespace qvsim {
namespace {

// A listing lists the plugged interfaces, in the order they were plugged.
DWORD ScriptedList(void*, std::vector<Member>* members) {
    *members = model().interfaces;
    return 0;
}

// An open fails for a device unplugged, and as RefuseOpens says.
DWORD ScriptedOpen(void*, const std::string& path, const std::string&) {
    Device& device = model().devices[path];
    if (!device.present) return ERROR_FILE_NOT_FOUND;
    if (device.refuseTimes == 0) return 0;
    if (device.refuseTimes > 0) --device.refuseTimes;
    return device.refuseError;
}

// A request on an unplugged device fails with its removal error; else the
// next script of its pipe or control code decides; else the loopback
// device does: a read of an empty pipe waits for data, everything else
// completes at once with the device's own work.
void ScriptedRequest(void*, const RequestView& request, RequestEnd* end) {
    Device* device = FindDevice(request.devicePath);
    if (!device->present) {
        end->outcome = Outcome::Fails(device->removalError);
        return;
    }
    std::deque<Outcome>& script = request.op == RequestView::Op::Control ? device->controlScripts[request.code]
                                                                         : device->pipeScripts[request.pipeName];
    if (!script.empty()) {
        end->outcome = script.front();
        end->decided = true;
        script.pop_front();
        return;
    }
    if (request.op == RequestView::Op::Read && device->pipes[request.pipeName].empty()) {
        end->outcome = Outcome::PendsUntilCancel();
        end->waitsForData = true;
    }
}

// The scripted devices leave nothing behind of their own: what they hold
// is counted by the simulator itself.
void ScriptedLeftovers(void*, std::vector<std::string>*) {}
void ScriptedRelease(void*) {}

const DeviceBehaviour scripted = {nullptr, ScriptedList, ScriptedOpen, ScriptedRequest, ScriptedLeftovers,
                                  ScriptedRelease};

}  // namespace

const DeviceBehaviour& ScriptedBehaviour() { return scripted; }

const DeviceBehaviour& Behaviour() {
    const DeviceBehaviour* current = model().behaviour;
    return current != nullptr ? *current : scripted;
}

void ReleaseBehaviour() {
    Model& m = model();
    const DeviceBehaviour* current = m.behaviour;
    m.behaviour = nullptr;
    if (current != nullptr) current->Release(current->context);
}

void SetDeviceBehaviour(const DeviceBehaviour* behaviour) {
    Guard guard(model().lock);
    ReleaseBehaviour();
    model().behaviour = behaviour;
}

void NoteViolation(const std::string& text) { model().violations.push_back(text); }

}  // namespace qvsim
