// Time-outs: a TimeSpan in, the library's 32-bit count of milliseconds out.
using System;
using System.Threading;

namespace Quelvix
{
    internal static class Milliseconds
    {
        // The library's INFINITE: wait without limit.
        internal const uint Infinite = Facts.Infinite;

        // The longest finite wait: one below INFINITE.
        internal const uint Longest = Infinite - 1;

        // Whole milliseconds pass unchanged. A fraction of a millisecond
        // counts as a whole one, so that a wait is never shorter than asked
        // and a short time-out never becomes "do not wait".
        internal static uint From(TimeSpan timeout, string parameterName)
        {
            if (timeout == Timeout.InfiniteTimeSpan)
                return Infinite;
            if (timeout < TimeSpan.Zero)
                throw new ArgumentOutOfRangeException(parameterName, timeout,
                    "A time-out cannot be negative; Timeout.InfiniteTimeSpan waits without limit.");
            long whole = timeout.Ticks / TimeSpan.TicksPerMillisecond;
            if (timeout.Ticks % TimeSpan.TicksPerMillisecond != 0)
                whole += 1;
            if (whole > Longest)
                throw new ArgumentOutOfRangeException(parameterName, timeout,
                    "A time-out can be at most " + Longest
                    + " ms (about 49.7 days); Timeout.InfiniteTimeSpan waits without limit.");
            return (uint)whole;
        }
    }
}
