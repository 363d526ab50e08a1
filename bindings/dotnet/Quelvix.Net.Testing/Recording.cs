// Recording the library's requests into a file (docs/recording.md), for a
// replay as simulated devices.
using System;
using System.Threading;

namespace Quelvix.Testing
{
    /// <summary>Records every request the library makes (listings, opens, transfers with
    /// their bytes and endings, vendor requests, pipe resets) into a file, from its creation
    /// to its disposal: <c>using (new Recording("station.qvrec")) { ... }</c>. The requests
    /// go where they went before, unchanged: to the real devices, or to simulated ones.
    /// A recording that cannot be written never fails or slows a call of the library: it
    /// stops at the first failed write, and <see cref="Dispose"/> says why. One at a time
    /// per process; create and dispose it while no call of the library runs on another
    /// thread (it waits for them).</summary>
    public sealed class Recording : IDisposable
    {
        private bool stopped;

        /// <summary>Starts recording into a new file at <paramref name="path"/> (one that is
        /// there is replaced).</summary>
        /// <exception cref="System.IO.IOException">The file cannot be created.</exception>
        /// <exception cref="InvalidOperationException">A recording runs already.</exception>
        public Recording(string path)
        {
            KitCalls.CheckPath(path);
            using (CallRules.Alone("qvkit_record_start", Timeout.InfiniteTimeSpan))
                KitCalls.Check(KitMethods.qvkit_record_start(WindowsAttachment.LoadedLibrary(), path));
        }

        /// <summary>Stops the recording and writes the rest of it; the library's calls go
        /// where they went before it started. Requests still in flight are left out.</summary>
        /// <exception cref="System.IO.IOException">The file could not be written whole (a full
        /// disk, say): the message gives the reason. The library's calls were not affected,
        /// and what was written before the failure stays.</exception>
        public void Dispose()
        {
            if (stopped)
                return;
            stopped = true;
            using (CallRules.Alone("qvkit_record_stop", Timeout.InfiniteTimeSpan))
                KitCalls.Check(KitMethods.qvkit_record_stop());
        }
    }
}
