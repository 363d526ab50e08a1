// The library's thread rules, kept here so that callers need not:
//   - Multi_Init and Multi_SetGuid run alone: no other call of the library
//     runs at the same time;
//   - every other call may run beside any other, on any thread, except that
//     calls of Multi_OpenDev and Multi_CloseDev never overlap one another.
// A call enters one of the scopes below and leaves it when it returns.
using System;
using System.Threading;

namespace Quelvix
{
    internal static class CallRules
    {
        // Readers: transfers, vendor requests, hold and release. The writer:
        // a refresh or a change of class. A waiting writer keeps new readers
        // out, so a refresh is not starved by a stream of transfers.
        private static readonly ReaderWriterLockSlim table =
            new ReaderWriterLockSlim(LockRecursionPolicy.NoRecursion);

        // The library's table of held handles, which Multi_OpenDev and
        // Multi_CloseDev write without a lock of their own.
        private static readonly object heldTable = new object();

        // For Multi_Init and Multi_SetGuid, and for whatever must see no
        // call of the library under way (a reset of simulated devices).
        internal static Scope Alone()
        {
            table.EnterWriteLock();
            return new Scope(ScopeKind.Alone);
        }

        // For the transfers and the vendor requests.
        internal static Scope Shared()
        {
            table.EnterReadLock();
            return new Scope(ScopeKind.Shared);
        }

        // For Multi_OpenDev and Multi_CloseDev: beside transfers, apart from
        // each other.
        internal static Scope HeldTable()
        {
            table.EnterReadLock();
            Monitor.Enter(heldTable);
            return new Scope(ScopeKind.HeldTable);
        }

        internal enum ScopeKind { Alone, Shared, HeldTable }

        // Leaves its scope once, on the thread that entered it. A struct, so
        // that `using (CallRules.Shared())` allocates nothing.
        internal struct Scope : IDisposable
        {
            private readonly ScopeKind kind;
            internal Scope(ScopeKind kind) { this.kind = kind; }

            public void Dispose()
            {
                switch (kind)
                {
                    case ScopeKind.Alone:
                        table.ExitWriteLock();
                        break;
                    case ScopeKind.Shared:
                        table.ExitReadLock();
                        break;
                    case ScopeKind.HeldTable:
                        Monitor.Exit(heldTable);
                        table.ExitReadLock();
                        break;
                }
            }
        }
    }
}
