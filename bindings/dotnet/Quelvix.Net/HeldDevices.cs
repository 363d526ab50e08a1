// The ids this process holds open through Device.Hold. A second
// Multi_OpenDev of a held id would replace the library's handle without
// closing it, and the first handle would stay open until the process ends;
// so a second hold of a held id is refused instead.
using System;
using System.Collections.Generic;

namespace Quelvix
{
    internal static class HeldDevices
    {
        // Each held id and the hold that owns it: the ids of the device
        // list by their place, any other in the dictionary. Guarded by
        // CallRules.HeldTable, like the library's own table.
        private static readonly Holding?[] listed = new Holding?[Facts.MaxDevices];
        private static readonly Dictionary<int, Holding> others = new Dictionary<int, Holding>();

        internal static IDisposable Hold(int id)
        {
            using (CallRules.HeldTable("Multi_OpenDev", id))
            {
                if (Owner(id) != null)
                    throw new InvalidOperationException("Device " + id
                        + " is held already: dispose its hold first.");
                if (NativeMethods.Multi_OpenDev(id) != 0)
                    throw new QuelvixException("Multi_OpenDev", id, null);
                var holding = new Holding(id);
                if ((uint)id < (uint)listed.Length)
                    listed[id] = holding;
                else
                    others.Add(id, holding);
                return holding;
            }
        }

        // Closes every hold, for a reset of simulated devices. The caller
        // keeps every other call of the library out (CallRules.Alone).
        internal static void ReleaseAllWhileAlone()
        {
            for (int id = 0; id < listed.Length; id++)
                if (listed[id] != null)
                {
                    NativeMethods.Multi_CloseDev(id);
                    listed[id] = null;
                }
            foreach (int id in others.Keys)
                NativeMethods.Multi_CloseDev(id);
            others.Clear();
        }

        // Closes the id's handle if this hold still owns it: after a reset
        // released every hold, the id may be held again by a newer one.
        private static void Release(Holding holding)
        {
            using (CallRules.HeldTable("Multi_CloseDev", holding.Id))
            {
                int id = holding.Id;
                if (Owner(id) == holding)
                {
                    if ((uint)id < (uint)listed.Length)
                        listed[id] = null;
                    else
                        others.Remove(id);
                    NativeMethods.Multi_CloseDev(id);
                }
            }
        }

        // Under CallRules.HeldTable: the hold that owns the id, if any.
        private static Holding? Owner(int id)
        {
            if ((uint)id < (uint)listed.Length)
                return listed[id];
            Holding? owner;
            return others.TryGetValue(id, out owner) ? owner : null;
        }

        // One hold; disposing it closes the handle. Without Dispose the
        // device stays held until the process ends.
        private sealed class Holding : IDisposable
        {
            internal readonly int Id;
            internal Holding(int id) { Id = id; }
            public void Dispose() { Release(this); }
        }
    }
}
