// The library's device list: which interface class it looks for, and the
// ids of the devices found.
using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;
using System.Threading;

namespace Quelvix
{
    /// <summary>The library's device list: the interface class it looks for, and the ids
    /// of the devices found. <see cref="Refresh()"/> and <see cref="SetClass(Guid)"/> run alone:
    /// they wait for the calls under way on other threads to end, and
    /// hold new ones back until they are done; behind a transfer that waits without limit
    /// they do not wait but throw <see cref="RefreshBlockedException"/>.</summary>
    public static class DeviceList
    {
        /// <summary>The interface class the library looks for until
        /// <see cref="SetClass(Guid)"/> chooses another.</summary>
        public static readonly Guid DefaultClass = new Guid(Facts.DefaultClass);

        private static readonly ReadOnlyCollection<int> none = Array.AsReadOnly(new int[0]);

        /// <summary>Brings the list up to date and gives the ids of the listed devices,
        /// in ascending order; empty when no device of the class is present or none of
        /// them opens. A device keeps its id for as long as it stays present; devices
        /// that went away are dropped. Waits for the calls under way to end, without a
        /// bound.</summary>
        /// <exception cref="RefreshBlockedException">A transfer that waits without limit is
        /// under way (<see cref="RefreshBlockedException.Blocker"/> names it); nothing was
        /// changed.</exception>
        public static IReadOnlyList<int> Refresh() => Refresh(Timeout.InfiniteTimeSpan);

        /// <summary>As <see cref="Refresh()"/>, waiting at most <paramref name="wait"/> for the
        /// calls under way to end.</summary>
        /// <param name="wait">The bound on the wait; <see cref="Timeout.InfiniteTimeSpan"/>: none.</param>
        /// <exception cref="RefreshBlockedException">A transfer that waits without limit is
        /// under way, or a call was still under way when <paramref name="wait"/> had passed
        /// (<see cref="RefreshBlockedException.Blocker"/> names it); nothing was changed, and
        /// the calls held back meanwhile go ahead.</exception>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="wait"/> is negative
        /// and not <see cref="Timeout.InfiniteTimeSpan"/>.</exception>
        public static IReadOnlyList<int> Refresh(TimeSpan wait)
        {
            using (CallRules.Alone("Multi_Init", wait))
                return RefreshWhileAlone();
        }

        /// <summary>Chooses the interface class for the next <see cref="Refresh()"/>. A listed
        /// device of the former class stays listed for as long as it opens. Waits for the
        /// calls under way to end, without a bound.</summary>
        /// <exception cref="RefreshBlockedException">As for <see cref="Refresh()"/>; the class
        /// is as it was.</exception>
        public static void SetClass(Guid interfaceClass) => SetClass(interfaceClass, Timeout.InfiniteTimeSpan);

        /// <summary>As <see cref="SetClass(Guid)"/>, waiting at most <paramref name="wait"/> for
        /// the calls under way to end.</summary>
        /// <param name="interfaceClass">The interface class.</param>
        /// <param name="wait">The bound on the wait; <see cref="Timeout.InfiniteTimeSpan"/>: none.</param>
        /// <exception cref="RefreshBlockedException">As for <see cref="Refresh(TimeSpan)"/>;
        /// the class is as it was.</exception>
        /// <exception cref="ArgumentOutOfRangeException">As for <see cref="Refresh(TimeSpan)"/>.</exception>
        public static void SetClass(Guid interfaceClass, TimeSpan wait)
        {
            using (CallRules.Alone("Multi_SetGuid", wait))
                SetClassWhileAlone(interfaceClass);
        }

        // Refresh and SetClass for a caller that runs alone already.
        internal static unsafe IReadOnlyList<int> RefreshWhileAlone()
        {
            int* ids = stackalloc int[NativeMethods.DeviceSlots];
            int count = 0;
            if (NativeMethods.Multi_Init(ids, &count) != 0)
                return none;
            // The list given last, when the ids are the same: it cannot be
            // changed, so every caller may have it.
            int[] last = lastIds;
            if (last.Length == count)
            {
                int same = 0;
                while (same < count && last[same] == ids[same])
                    same++;
                if (same == count)
                    return lastList;
            }
            var copy = new int[count];
            for (int i = 0; i < count; i++)
                copy[i] = ids[i];
            lastIds = copy;
            return lastList = Array.AsReadOnly(copy);
        }

        // The ids given last and their list, written while alone.
        private static int[] lastIds = new int[0];
        private static ReadOnlyCollection<int> lastList = none;

        internal static void SetClassWhileAlone(Guid interfaceClass)
        {
            // The words of the class set last, kept: a program sets one or
            // two classes, again and again.
            Words? known = lastClass;
            if (known == null || known.Class != interfaceClass)
                lastClass = known = new Words(interfaceClass, GuidWords.Of(interfaceClass));
            uint[] words = known.Of;
            NativeMethods.Multi_SetGuid(words[0], words[1], words[2], words[3]);
        }

        private static Words? lastClass;

        private sealed class Words
        {
            internal readonly Guid Class;
            internal readonly uint[] Of;
            internal Words(Guid interfaceClass, uint[] words) { Class = interfaceClass; Of = words; }
        }
    }
}
