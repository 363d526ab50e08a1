// How a replay compares what the application asks with what was recorded,
// and the exception for a difference it found.
using System;
using System.Collections.Generic;

namespace Quelvix.Testing
{
    /// <summary>The comparisons a replay makes of each request that comes with the recorded
    /// one, per device and pipe in order (<see cref="SimulatedDevices.Replay(string, ReplayMatch, double)"/>).
    /// <see cref="All"/> is a strict replay, <see cref="None"/> a loose one; any other set
    /// makes only those, as in <c>ReplayMatch.WriteLength | ReplayMatch.ReadLength</c>: a test of
    /// an application that now sends other bytes of the same lengths.</summary>
    [Flags]
    public enum ReplayMatch
    {
        /// <summary>No comparison: the recorded reads and answers are fed whatever comes.</summary>
        None = 0,
        /// <summary>The bytes of each write.</summary>
        WriteBytes = KitMethods.MatchWriteBytes,
        /// <summary>The length of each write.</summary>
        WriteLength = KitMethods.MatchWriteLength,
        /// <summary>A vendor request's direction, request code, parameter, length and out data.</summary>
        VendorFields = KitMethods.MatchVendorFields,
        /// <summary>The length each read asks for.</summary>
        ReadLength = KitMethods.MatchReadLength,
        /// <summary>Every comparison: a strict replay.</summary>
        All = WriteBytes | WriteLength | VendorFields | ReadLength,
    }

    /// <summary>A replay found that the code under test asked what the recording does not hold,
    /// or never asked what it holds: thrown by <see cref="SimulatedDevices.Dispose"/>, after
    /// everything was released, so that a test that never looks at
    /// <see cref="SimulatedDevices.Leftovers"/> fails all the same. The message names the
    /// recording's line, what was recorded and what came.</summary>
    public sealed class ReplayDifferenceException : Exception
    {
        internal ReplayDifferenceException(IReadOnlyList<string> differences, IReadOnlyList<string> others)
            : base(Headline(differences, others))
        {
            Differences = differences;
        }

        /// <summary>The replay's first difference (or its first recorded request that never
        /// came), as <see cref="SimulatedDevices.ReplayDifferences"/> gave it.</summary>
        public IReadOnlyList<string> Differences { get; }

        // The difference first, then whatever else was left in use (the
        // difference is among the leftovers too).
        private static string Headline(IReadOnlyList<string> differences, IReadOnlyList<string> others)
        {
            string text = "The replay differs from the recording: " + string.Join("\n  ", differences);
            if (others.Count > 0)
                text += "\nand the code under test left in use:\n  " + string.Join("\n  ", others);
            return text;
        }
    }
}
