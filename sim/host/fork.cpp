// The simulator in a child of fork(). The child has only the thread that
// forked: the driver thread is not there, nor any thread that waited on one
// of the model's condition variables. So, around every fork, the model's
// lock is held (no other thread is inside the model when the address space
// is copied), and the child then forgets the driver thread, whose object
// still looks joinable (the next completion due starts a thread of the
// child's own), and gives every condition variable a fresh state, without
// the waiters that are not in the child.
#include <pthread.h>

#include <new>

#include "sim/model.h"

namespace qvsim {
namespace {

void Fresh(const EventObject& object) {
    // Constructed in place, not destroyed first: destroying a condition
    // variable waits for its waiters, which the child does not have.
    if (object != nullptr) new (&object->changed) std::condition_variable();
}

void BeforeFork() { model().lock.lock(); }

void InParent() { model().lock.unlock(); }

void InChild() {
    Model& m = model();
    // Neither joined nor detached: the thread is the parent's.
    new (&m.driverThread) std::thread();
    new (&m.timersChanged) std::condition_variable();
    for (auto& event : m.events) Fresh(event.second);
    for (auto& file : m.files) Fresh(file.second.signal);
    for (auto& request : m.inFlight) {
        Fresh(request.second->eventObject);
        Fresh(request.second->fileSignal);
    }
    m.lock.unlock();
}

}  // namespace

void WatchForks() { pthread_atfork(BeforeFork, InParent, InChild); }

}  // namespace qvsim
