// The chunk loop, its progress line and its summary.
#include "cli/transfer.h"

#include <chrono>

namespace qvcli {

namespace {

using Clock = std::chrono::steady_clock;

std::string Rate(double bytesPerSecond) {
    const char* units[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    int unit = 0;
    // The bound on `unit` keeps the index inside the four names, so larger rates stay in GiB/s.
    // 1536 becomes "1.5 KiB/s".
    while (bytesPerSecond >= 1024 && unit < 3) {
        bytesPerSecond /= 1024;
        ++unit;
    }
    char text[32];
    snprintf(text, sizeof text, "%.1f %s", bytesPerSecond, units[unit]);
    return text;
}

// The progress line, rewritten in place with a carriage return and padded
// over its longer predecessor (no terminal control codes: any console shows
// it); at once, then at most ten times a second, and always at the end.
class ProgressLine {
  public:
    // `last_` starts a second in the past so that the first Update passes the 100 ms limit. It is
    // computed from `start_`, which must therefore stay declared before it.
    ProgressLine(FILE* err, bool shown, const char* verb, uint32_t total)
        : err_(err), shown_(shown), verb_(verb), total_(total), start_(Clock::now()),
          last_(start_ - std::chrono::seconds(1)) {}

    void Update(uint32_t done) {
        if (!shown_) return;
        const Clock::time_point now = Clock::now();
        // The final count skips the limit, or a fast last chunk would leave the line short of
        // 100%.
        if (done != total_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? done / seconds : 0;
        char left[32] = "--:-- left";
        if (rate > 0) {
            // Reached only with a rate above 0, which keeps the division valid. With 262144 of
            // 1048576 bytes done in 2 s, the rate is 131072 and 786432 / 131072 gives "0:06 left".
            const unsigned long remaining = static_cast<unsigned long>((total_ - done) / rate + 0.5);
            snprintf(left, sizeof left, "%lu:%02lu left", remaining / 60, remaining % 60);
        }
        char line[160];
        const int length = snprintf(line, sizeof line, "%s %u of %u bytes (%u%%), %s, %s", verb_, done, total_,
                                    total_ ? static_cast<unsigned>(100.0 * done / total_) : 100u,
                                    Rate(rate).c_str(), left);
        // The empty string is padded to the missing width: after a line of 60 characters, one of
        // 55 is followed by 5 blanks. `width_` keeps the longest length, which Erase also blanks
        // out.
        fprintf(err_, "\r%s%*s", line, width_ > length ? width_ - length : 0, "");
        if (length > width_) width_ = length;
        fflush(err_);
    }

    void Erase() {
        if (shown_ && width_ > 0) fprintf(err_, "\r%*s\r", width_, "");
    }

  private:
    FILE* err_;
    bool shown_;
    const char* verb_;
    uint32_t total_;
    Clock::time_point start_, last_;
    int width_ = 0;
};

}  // namespace

TransferRun Transfer(uint32_t total, uint32_t chunk, bool untilIdle, FILE* err, bool progress, const char* verb,
                     const MoveFunction& move) {
    TransferRun run;
    ProgressLine line(err, progress, verb, total);
    const Clock::time_point start = Clock::now();
    // The test comes last so that a total of 0 still makes its one call.
    do {
        const uint32_t remaining = total - run.done;
        // For a total of 100 and a chunk of 32, the calls ask for 32, 32, 32 and 4.
        const uint32_t ask = chunk != 0 && chunk < remaining ? chunk : remaining;
        const int32_t count = move(run.done, ask);
        ++run.transfers;
        if (count < 0) {
            // A failure on the very first call is a failure even with `untilIdle`, since nothing
            // has moved yet.
            if (untilIdle && run.done != 0) run.idle = true;
            else run.failed = true;
            break;
        }
        // Capping at `ask` also keeps `done` from passing `total`; otherwise the unsigned `total -
        // run.done` would wrap to a huge request.
        const uint32_t moved = static_cast<uint32_t>(count) < ask ? static_cast<uint32_t>(count) : ask;
        run.done += moved;
        line.Update(run.done);
        if (moved < ask) break;
    } while (run.done < total);
    line.Erase();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

std::string TransferDetails(const TransferRun& run, uint32_t chunk) {
    char text[128];
    const bool brief = run.seconds < 1;
    // Under a second the time is shown in milliseconds with three decimals, so 0.0123 s reads
    // "12.300 ms" and 2.5 s reads "2.50 s". A measured time of 0 gives a rate of 0 instead of a
    // division by zero.
    snprintf(text, sizeof text, " in %u transfer%s of up to %u bytes, %.*f %s, %s", run.transfers,
             run.transfers == 1 ? "" : "s", chunk, brief ? 3 : 2, brief ? run.seconds * 1000 : run.seconds,
             brief ? "ms" : "s", Rate(run.seconds > 0 ? run.done / run.seconds : 0).c_str());
    return std::string(text) + (run.idle ? ", the last of which failed or timed out (--until-idle)" : "");
}

}  // namespace qvcli
