// Recording the library's requests into a file (docs/recording.md), for a
// replay as simulated devices.
using System;
using System.Threading;

namespace Quelvix.Testing
{
    /// <summary>What a <see cref="Recording"/> does with a file that is at its path
    /// already.</summary>
    public enum RecordMode
    {
        /// <summary>The new recording replaces it.</summary>
        Replace = KitMethods.RecordReplace,
        /// <summary>It is refused with an <see cref="System.IO.IOException"/>: a recording
        /// never overwrites one.</summary>
        New = KitMethods.RecordNew,
        /// <summary>This run is added at the end of the recording it holds: its devices
        /// keep their numbers, and the new events' times follow the old run's. A file that
        /// is no recording is refused with an <see cref="System.IO.InvalidDataException"/>;
        /// without a file, as <see cref="New"/>.</summary>
        Append = KitMethods.RecordAppend,
    }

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
        public Recording(string path) : this(path, RecordMode.Replace)
        {
        }

        /// <summary>Starts recording into the file at <paramref name="path"/>, which
        /// <paramref name="mode"/> replaces, refuses or goes on. <paramref name="redact"/>:
        /// null, or rules such as <c>"serials,pipe:3,vendor"</c> (the serial numbers of the
        /// device paths; the data of a pipe; the vendor requests' data), applied to each
        /// request before it is written, so that the file never holds what they take. A
        /// start that fails changes no file.</summary>
        /// <exception cref="System.IO.IOException">The file cannot be created or read, or
        /// (<see cref="RecordMode.New"/>) it is there.</exception>
        /// <exception cref="System.IO.InvalidDataException">(<see cref="RecordMode.Append"/>)
        /// the file is no recording that this process can go on.</exception>
        /// <exception cref="ArgumentException">The rules are malformed, or the mode is none
        /// of <see cref="RecordMode"/>'s.</exception>
        /// <exception cref="InvalidOperationException">A recording runs already.</exception>
        public Recording(string path, RecordMode mode, string? redact = null)
        {
            KitCalls.CheckPath(path);
            if (mode != RecordMode.Replace && mode != RecordMode.New && mode != RecordMode.Append)
                throw new ArgumentOutOfRangeException(nameof(mode), mode, "The mode is Replace, New or Append.");
            if (redact != null && redact.IndexOf('\0') >= 0)
                throw new ArgumentException("Redaction rules cannot hold a NUL character.", nameof(redact));
            using (CallRules.Alone("qvkit_record_start_with", Timeout.InfiniteTimeSpan))
                KitCalls.Check(KitMethods.qvkit_record_start_with(WindowsAttachment.LoadedLibrary(), path, (int)mode,
                                                                  redact));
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
