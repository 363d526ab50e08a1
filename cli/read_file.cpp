// The whole-or-nothing file of read -o: a new file beside FILE, renamed
// over it once every byte is there and on the disk.
#include "cli/read_file.h"

#include <errno.h>
#include <string.h>

#include "cli/build_variant.h"

namespace qvcli {

namespace {

// A new, empty file beside `target`, with a short name of its own
// (quelvix-<process id>.part, with a count while that name is taken), so
// that any name FILE can have leaves room for it; its name in `created`.
FILE* CreateBeside(const std::string& target, const std::string& shown, std::string& created, int& error) {
    const std::string stem = FolderOf(target) + "quelvix-" + std::to_string(ProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = stem + (attempt != 0 ? "-" + std::to_string(attempt) : "") + ".part";
        FILE* file = CreateTemporary(created, target, shown + " is as it was");
        if (file != nullptr) return file;
        if (errno != EEXIST) break;
    }
    error = errno;
    created.clear();
    return nullptr;
}

}  // namespace

int OpenDestination(const Context& c, ReadDestination& d) {
    const std::string& name = c.invocation.output;
    d.file.name = name;
    FileTarget target;
    std::string reason;
    if (!FindTarget(name, target, reason)) {
        Complain(c.io.err, "cannot create %s: %s", name.c_str(), reason.c_str());
        return EXIT_LOCAL_FILE;
    }
    d.target = target.path;
    if (!target.replaceable) {
        d.file.file = fopen(name.c_str(), "wb");
        if (d.file.file != nullptr) return EXIT_DONE;
        Complain(c.io.err, "cannot create %s: %s", name.c_str(), strerror(errno));
        return EXIT_LOCAL_FILE;
    }
    // A file this user may not write is not replaced either, as a shell's redirect refuses it.
    if (target.exists && !MayWrite(target.path, reason)) {
        Complain(c.io.err, "cannot write %s: %s", name.c_str(), reason.c_str());
        return EXIT_LOCAL_FILE;
    }
    int error = 0;
    d.file.file = CreateBeside(target.path, name, d.created, error);
    if (d.file.file != nullptr) return EXIT_DONE;
    // A folder that refuses this user a new file may still let the file be written.
    if (target.exists && (error == EACCES || error == EPERM)) {
        d.inPlace = true;
        return EXIT_DONE;
    }
    // Through a link, the folder that refused the new file is the link's
    // target's, which the message names.
    const std::string folder = FolderOf(target.path);
    if (target.path != name && !folder.empty())
        Complain(c.io.err, "cannot create %s, a link to %s: %s: %s", name.c_str(), target.path.c_str(), folder.c_str(),
                 strerror(error));
    else
        Complain(c.io.err, "cannot create %s: %s", name.c_str(), strerror(error));
    return EXIT_LOCAL_FILE;
}

bool CloseDestination(const Context& c, ReadDestination& d, const uint8_t* bytes, const TransferRun& run) {
    const char* name = c.invocation.output.c_str();
    const std::string lost = "the " + std::to_string(run.done) + " bytes read from the device are lost";
    if (d.inPlace) {
        if (run.failed) {
            if (run.done != 0)
                Complain(c.io.err, "%s is as it was; %s: its folder takes no new file to keep them in", name,
                         lost.c_str());
            return true;
        }
        d.file.file = fopen(d.target.c_str(), "wb");
        if (d.file.file == nullptr) {
            Complain(c.io.err, "cannot write %s: %s; %s", name, strerror(errno), lost.c_str());
            return false;
        }
    }
    // The bytes read before a failure have left the device: they are written too.
    Write(d.file, bytes, run.done);
    d.file.lost = lost;
    if (d.created.empty()) return Deliver(c.io.err, d.file, true);

    errno = 0;
    if (d.file.error == 0 && !SyncToDisk(d.file.file)) d.file.error = errno != 0 ? errno : EIO;
    KeepAfterClose(d.file.file);
    const bool delivered = Deliver(c.io.err, d.file, true);
    if (!delivered || (run.failed && run.done == 0)) {
        remove(d.created.c_str());
        KeepOnInterrupt();
        if (!delivered) Complain(c.io.err, "%s is as it was", name);
        return delivered;
    }
    std::string error;
    if (!run.failed && RenameOver(d.created, d.target, error)) return true;
    // The bytes of a read that failed: in the new file with --keep-partial,
    // else removed with it, so that no file is left beside FILE that nobody
    // asked for. The bytes of a whole read that could not replace FILE are
    // kept and named whatever the flags: they have left the device and that
    // file is now their only copy.
    const std::string what = run.failed ? std::string(name) + " is as it was; the " + std::to_string(run.done) +
                                              " bytes read before the failure"
                                        : std::string("cannot replace ") + name + ": " + error + "; the " +
                                              std::to_string(run.done) + " bytes read";
    if (c.invocation.keepPartial || !run.failed) {
        KeepOnInterrupt();
        Complain(c.io.err, "%s are in %s", what.c_str(), d.created.c_str());
    } else {
        // Removed before an interrupt stops removing it, so that none can come between.
        remove(d.created.c_str());
        KeepOnInterrupt();
        Complain(c.io.err, "%s are lost (--keep-partial keeps them in a file beside it)", what.c_str());
    }
    // A failed read says so with its own exit code; a file not replaced is not written.
    return run.failed;
}

}  // namespace qvcli
