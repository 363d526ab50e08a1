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
        // Each held id and the hold that owns it. Guarded by
        // CallRules.HeldTable, like the library's own table.
        private static readonly Dictionary<int, Holding> held = new Dictionary<int, Holding>();

        internal static IDisposable Hold(int id)
        {
            using (CallRules.HeldTable("Multi_OpenDev", id))
            {
                if (held.ContainsKey(id))
                    throw new InvalidOperationException("Device " + id
                        + " is held already: dispose its hold first.");
                if (NativeMethods.Multi_OpenDev(id) != 0)
                    throw new QuelvixException("Multi_OpenDev", id, null);
                var holding = new Holding(id);
                held.Add(id, holding);
                return holding;
            }
        }

        // Closes every hold, for a reset of simulated devices. The caller
        // keeps every other call of the library out (CallRules.Alone).
        internal static void ReleaseAllWhileAlone()
        {
            foreach (int id in held.Keys)
                NativeMethods.Multi_CloseDev(id);
            held.Clear();
        }

        // Closes the id's handle if this hold still owns it: after a reset
        // released every hold, the id may be held again by a newer one.
        private static void Release(Holding holding)
        {
            using (CallRules.HeldTable("Multi_CloseDev", holding.Id))
            {
                Holding owner;
                if (held.TryGetValue(holding.Id, out owner) && owner == holding)
                {
                    held.Remove(holding.Id);
                    NativeMethods.Multi_CloseDev(holding.Id);
                }
            }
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
