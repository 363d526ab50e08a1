// The library's device list: which interface class it looks for, and the
// ids of the devices found.
using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;

namespace Quelvix
{
    /// <summary>The library's device list: the interface class it looks for, and the ids
    /// of the devices found. Refresh and SetClass wait for calls under way on other
    /// threads to end, and hold new ones back until they are done.</summary>
    public static class DeviceList
    {
        /// <summary>The interface class the library looks for until
        /// <see cref="SetClass"/> chooses another.</summary>
        public static readonly Guid DefaultClass = new Guid("77F49320-16EF-11D2-AD51-006097B514DD");

        private static readonly ReadOnlyCollection<int> none = Array.AsReadOnly(new int[0]);

        /// <summary>Brings the list up to date and gives the ids of the listed devices,
        /// in ascending order; empty when no device of the class is present or none of
        /// them opens. A device keeps its id for as long as it stays present; devices
        /// that went away are dropped.</summary>
        public static IReadOnlyList<int> Refresh()
        {
            using (CallRules.Alone())
                return RefreshWhileAlone();
        }

        /// <summary>Chooses the interface class for the next <see cref="Refresh"/>. A listed
        /// device of the former class stays listed for as long as it opens.</summary>
        public static void SetClass(Guid interfaceClass)
        {
            using (CallRules.Alone())
                SetClassWhileAlone(interfaceClass);
        }

        // Refresh and SetClass for a caller that runs alone already.
        internal static unsafe IReadOnlyList<int> RefreshWhileAlone()
        {
            int* ids = stackalloc int[NativeMethods.DeviceSlots];
            int count = 0;
            if (NativeMethods.Multi_Init(ids, &count) != 0)
                return none;
            var copy = new int[count];
            for (int i = 0; i < count; i++)
                copy[i] = ids[i];
            return Array.AsReadOnly(copy);
        }

        internal static void SetClassWhileAlone(Guid interfaceClass)
        {
            uint[] words = GuidWords.Of(interfaceClass);
            NativeMethods.Multi_SetGuid(words[0], words[1], words[2], words[3]);
        }
    }
}
